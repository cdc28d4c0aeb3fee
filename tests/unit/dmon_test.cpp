/*
 * Drives the file watching module from script actors against real files. A test starts the watch
 * in script, changes files from C++, then polls until the create of a marker file turns up and
 * compares the changes that came before it. Other tests call unwatch before they poll, which needs
 * no waiting because changes made before it are already queued. The watch and its queue belong to
 * the process and not to an actor, so the fixture stops the one and empties the other after each
 * test.
 */
#include <gtest/gtest.h>
#include <physfs.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include "support/actor_context.h"
#include "support/file_support.h"
#include "support/script_test.h"
#include "jsffi/registry.h"
#include "qjs_dmon.h"
#include "watch/watch.h"

namespace fs = std::filesystem;

namespace {

using clock_type = std::chrono::steady_clock;
// An upper bound for a failing test; the wait loops end as soon as the awaited change arrives.
const auto EVENT_DEADLINE = std::chrono::seconds(10);

// Every test actor holds the module, the messages of the exceptions it was
// told of, and take(marker): one poll, then, once the marker's create has
// come, the changes before it, a line each.
const char *const PRELUDE = R"(
var dmon = use_embed('dmon');
var reported = [];
var seen = [];
function describe(c) { return c.action + ' ' + c.file + (c.old ? ' <- ' + c.old : ''); }
function collect(c) { seen.push(c); }
function take(marker) {
  dmon.poll(collect);
  var at = seen.findIndex(c => c.action == 'create' && c.file == marker);
  if (at < 0) return '?';
  var before = seen.slice(0, at).map(describe);
  seen = seen.slice(at + 1);
  return before.join('\n');
}
'ready'
)";

// An actor, freed as the runtime frees one: module state first.
struct test_actor {
  actor_context ac;

  // The handler collects messages in the script's reported array, so the prelude has to run first.
  // The e && e.message form copes with a thrown null or undefined.
  test_actor() {
    EXPECT_EQ(ac.run(PRELUDE), "ready");
    ac.a.core.exception_handler = ac.eval("(function (e) { reported.push(String(e && e.message)); })");
  }
  // Unloading comes first, while the context and the handler are still alive. The field is then
  // set to undefined so that ac, which is destroyed after this body, does not hold a value already
  // freed.
  ~test_actor() {
    ffi_unload(ac.ctx);
    JS_FreeValue(ac.ctx, ac.a.core.exception_handler);
    ac.a.core.exception_handler = JS_UNDEFINED;
  }
  std::string run(const std::string &src) { return ac.run(src.c_str()); }
};

// Empty text gives an empty list, which is how settle says that nothing came before the marker.
std::vector<std::string> lines(const std::string &text) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Markers are never reused: touching an existing file reports nothing.
int next_marker = 0;

// Makes a marker file in the working directory and polls through the actor
// until its create comes; gives what came before it. Changes arrive in
// order, so everything the test did before comes first.
std::vector<std::string> settle(test_actor &t) {
  // The path is relative, so the working directory must be the watched one and the watch must
  // already be running. Otherwise the marker is never reported and the test fails at the deadline.
  std::string marker = ".settle" + std::to_string(next_marker++);
  touch(marker);
  auto deadline = clock_type::now() + EVENT_DEADLINE;
  for (;;) {
    // A question mark means the marker has not come yet. Changes polled so far stay in the actor's
    // seen array, so nothing is lost between rounds.
    std::string got = t.run("take('" + marker + "')");
    if (got != "?") return lines(got);
    if (clock_type::now() > deadline) {
      ADD_FAILURE() << "no report of " << marker;
      return {};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Each test works in fresh folders of the build's scratch folder: `tree`,
// which becomes the working directory the module watches, and `outside`.
struct Dmon : ::testing::Test {
  fs::path start_dir, scratch, tree, outside;

  // The process id and the serial number keep test processes and the tests within one process out
  // of each other's folders. The tree is made canonical because a change's root is compared with
  // it as text, and a symbolic link in the build path would make the two differ.
  void SetUp() override {
    static int serial = 0;
    start_dir = fs::current_path();
    scratch = fs::path(VANTREL_BINARY_DIR) / "tests" / "scratch" /
              ("dmon-" + std::to_string(getpid()) + "-" + std::to_string(serial++));
    tree = scratch / "tree";
    outside = scratch / "outside";
    fs::create_directories(tree);
    fs::create_directories(outside);
    fs::current_path(tree);
    tree = fs::canonical(tree);
  }

  void TearDown() override {
    // A test may end with the watch running or with changes queued. The watch is stopped first so
    // that nothing more is added, then a poll without a function drops what is left. This call
    // also has to work when no watch is running, as many tests have stopped theirs.
    dmon_stop_watch();
    test_actor cleaner;
    cleaner.run("dmon.poll()");
    // Leaves the scratch folder before it is removed, and gives the next SetUp a directory that
    // still exists to record as its start.
    fs::current_path(start_dir);
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
  }
};

// What setup does comes before the watch and must not be reported; what act does comes after it
// and must be. With any_order set, the reports are sorted before the comparison, so expected has
// to be written in sorted order.
struct change_case {
  const char *name;
  void (*setup)(const fs::path &tree, const fs::path &outside);
  void (*act)(const fs::path &tree, const fs::path &outside);
  std::vector<std::string> expected;
  bool any_order;
};

void nothing(const fs::path &, const fs::path &) {}

std::vector<change_case> change_cases() {
  // These serve the expected texts only. The lambdas below cannot capture them, because only a
  // lambda without captures converts to the plain function pointers in change_case, so they build
  // the names again.
  std::string d200 = long_name('d', 200), f150 = long_name('f', 150), g150 = long_name('g', 150);
  return {
      {"create", nothing, [](auto &t, auto &) { touch(t / "a.txt"); }, {"create a.txt"}, false},
      {"modify", [](auto &t, auto &) { put(t / "a.txt", "x"); }, [](auto &t, auto &) { append(t / "a.txt", "y"); },
       {"modify a.txt"}, false},
      {"delete", [](auto &t, auto &) { touch(t / "a.txt"); }, [](auto &t, auto &) { fs::remove(t / "a.txt"); },
       {"delete a.txt"}, false},
      {"rename", [](auto &t, auto &) { touch(t / "a.txt"); },
       [](auto &t, auto &) { fs::rename(t / "a.txt", t / "b.txt"); }, {"move b.txt <- a.txt"}, false},
      {"move out", [](auto &t, auto &) { touch(t / "a.txt"); },
       [](auto &t, auto &o) { fs::rename(t / "a.txt", o / "a.txt"); }, {"delete a.txt"}, false},
      {"move in", [](auto &, auto &o) { touch(o / "a.txt"); },
       [](auto &t, auto &o) { fs::rename(o / "a.txt", t / "a.txt"); }, {"create a.txt"}, false},
      {"new subdirectory written at once", nothing,
       [](auto &t, auto &) {
         // No pause is made between creating a directory and filling it, so files may appear
         // before the watcher has turned to the new directory. Each entry must still be reported
         // exactly once, in whatever order.
         fs::create_directory(t / "sub");
         touch(t / "sub/a.txt");
         fs::create_directory(t / "sub/deep");
         touch(t / "sub/deep/b.txt");
       },
       {"create sub", "create sub/a.txt", "create sub/deep", "create sub/deep/b.txt"}, true},
      {"directory moved in",
       [](auto &, auto &o) {
         // These entries exist before the directory is moved in, yet each must be reported as a
         // create, just like z, which is added after the move.
         fs::create_directories(o / "d/e");
         touch(o / "d/x");
         touch(o / "d/e/y");
       },
       [](auto &t, auto &o) {
         fs::rename(o / "d", t / "d");
         touch(t / "d/e/z");
       },
       {"create d", "create d/e", "create d/e/y", "create d/e/z", "create d/x"}, true},
      {"directory moved out",
       [](auto &t, auto &) {
         fs::create_directory(t / "sub");
         touch(t / "sub/x");
       },
       [](auto &t, auto &o) {
         fs::rename(t / "sub", o / "sub");
         // Writes to the file at its new place, outside the tree. The only report is the delete of
         // sub: nothing for x itself, neither for leaving nor for this write.
         append(o / "sub/x", "1");
       },
       {"delete sub"}, false},
      {"link loop", [](auto &t, auto &) { fs::create_directory_symlink(".", t / "loop"); },
       [](auto &t, auto &) { touch(t / "a.txt"); }, {"create a.txt"}, false},
      {"path over 300 bytes", [](auto &t, auto &) { fs::create_directory(t / long_name('d', 200)); },
       [](auto &t, auto &) {
         // The file is created and then renamed at once under a long path, so both the new and the
         // old name of a move have to come through whole.
         touch(t / long_name('d', 200) / long_name('f', 150));
         fs::rename(t / long_name('d', 200) / long_name('f', 150), t / long_name('d', 200) / long_name('g', 150));
       },
       {"create " + d200 + "/" + f150, "move " + d200 + "/" + g150 + " <- " + d200 + "/" + f150}, false},
      {"multi-byte name past 255 bytes", [](auto &t, auto &) { fs::create_directory(t / long_name('d', 200)); },
       [](auto &t, auto &) { touch(t / long_name('d', 200) / accented_name()); },
       {"create " + d200 + "/" + accented_name()}, false},
  };
}

TEST_F(Dmon, ReportsEachKindOfChange) {
  for (const change_case &c : change_cases()) {
    SCOPED_TRACE(c.name);
    // Each case gets its own folder and makes it the working directory, so file names are reported
    // relative to it and one case's files stay out of the next.
    fs::path t = tree / c.name, o = outside / c.name;
    fs::create_directories(t);
    fs::create_directories(o);
    fs::current_path(t);
    c.setup(t, o);
    test_actor a;
    ASSERT_EQ(a.run("dmon.watch()"), "undefined");
    c.act(t, o);
    std::vector<std::string> got = settle(a);
    EXPECT_EQ(c.any_order ? sorted(got) : got, c.expected);
    EXPECT_EQ(a.run("reported.join()"), "");
    // Without this the watch in the next round would throw, as only one can run.
    EXPECT_EQ(a.run("dmon.unwatch()"), "undefined");
  }
}

TEST_F(Dmon, AChangeIsARecordOfFourTexts) {
  test_actor a;
  a.run("dmon.watch()");
  touch("a.txt");
  fs::rename("a.txt", "b.txt");
  // Uses up the first create and move, so the strict callback added next sees just the second
  // pair.
  settle(a);
  // The function must be strict: in sloppy mode an undefined this would become the global object
  // and the check on this_values could not tell the difference.
  a.run("var changes = []; var this_values = [];"
        "function strict_collect(c) { 'use strict'; changes.push(c); this_values.push(this); }");
  touch("c.txt");
  fs::rename("c.txt", "d.txt");
  // Polls until exactly two changes have come. The marker method is not used here because it would
  // hand the changes to collect instead of strict_collect.
  for (auto deadline = clock_type::now() + EVENT_DEADLINE;
       a.run("dmon.poll(strict_collect); changes.length") != "2" && clock_type::now() < deadline;)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(a.run("JSON.stringify(changes.map(c => Object.keys(c)))"),
            R"([["action","root","file","old"],["action","root","file","old"]])");
  EXPECT_EQ(a.run("changes.map(c => [c.action, c.file, JSON.stringify(c.old)].join(' ')).join(', ')"),
            "create c.txt \"\", move d.txt \"c.txt\"");
  EXPECT_EQ(a.run("changes.every(c => c.root === changes[0].root) && changes[0].root"), tree.string() + "/");
  EXPECT_EQ(a.run("this_values.map(v => typeof v).join()"), "undefined,undefined");
}

TEST_F(Dmon, PollWithNothingQueuedCallsNothing) {
  test_actor a;
  a.run("dmon.watch()");
  // Waits for a marker and consumes it, so the queue is known to be empty before calls are
  // counted.
  settle(a);
  EXPECT_EQ(a.run("var calls = 0; dmon.poll(() => calls++); calls"), "0");
  a.run("dmon.unwatch()");
  // Polling is allowed with no watch running, and calls still stands at 0 from the line before.
  EXPECT_EQ(a.run("dmon.poll(() => calls++); calls"), "0");
}

TEST_F(Dmon, PollWithoutAFunctionDropsTheQueuedChanges) {
  test_actor a;
  int n = 0;
  for (const char *not_a_function : {"", "undefined", "null", "5", "'collect'", "{}"}) {
    SCOPED_TRACE(not_a_function);
    a.run("dmon.watch()");
    // A fresh name each round, since touching an existing file reports nothing and the poll would
    // then have no change to drop.
    touch("f" + std::to_string(n++));
    // Stopping before the poll makes sure the change is already queued, so the poll without a
    // function really has something to discard.
    a.run("dmon.unwatch()");
    EXPECT_EQ(a.run(std::string("dmon.poll(") + not_a_function + ")"), "undefined");
    EXPECT_EQ(a.run("seen = []; dmon.poll(collect); seen.length"), "0");
  }
}

TEST_F(Dmon, ChangesBeforeUnwatchStillArriveNoneAfter) {
  // Made before the watch, so the later append is reported as a modify and not as a create.
  put("kept.txt", "x");
  test_actor a;
  a.run("dmon.watch()");
  touch("a.txt");
  append("kept.txt", "y");
  EXPECT_EQ(a.run("dmon.unwatch()"), "undefined");
  touch("b.txt");
  append("kept.txt", "z");
  fs::remove("a.txt");
  EXPECT_EQ(a.run("dmon.poll(collect); seen.map(describe).join()"), "create a.txt,modify kept.txt");
  a.run("seen = []");
  // A new watch reports nothing of what happened in between.
  a.run("dmon.watch()");
  // The marker comes first in the new watch, although b.txt was created, kept.txt written and
  // a.txt removed while no watch ran.
  EXPECT_EQ(settle(a), std::vector<std::string>{});
}

TEST_F(Dmon, WatchTwiceOrUnwatchTwiceThrows) {
  test_actor a;
  EXPECT_EQ(a.run("dmon.unwatch()"), "ReferenceError: Not watching a directory.");
  EXPECT_EQ(a.run("dmon.watch()"), "undefined");
  EXPECT_EQ(a.run("dmon.watch()"), "ReferenceError: Already watching a directory.");
  EXPECT_EQ(a.run("dmon.unwatch()"), "undefined");
  EXPECT_EQ(a.run("dmon.unwatch()"), "ReferenceError: Not watching a directory.");
  // The first call inside the try succeeds and the second throws, so the class of the error is
  // checked as well as its text. The watch is left running for the cleanup to stop.
  EXPECT_EQ(a.run("try { dmon.watch(); dmon.watch() } catch (e) { e instanceof ReferenceError }"), "true");
}

TEST_F(Dmon, ACallbackThatThrowsIsReportedAndEveryChangeStillArrives) {
  test_actor a;
  a.run("dmon.watch()");
  for (const char *f : {"a", "b", "c"}) touch(f);
  a.run("dmon.unwatch()");
  // Each change is passed on although the callback threw for the one before, and poll itself
  // returns normally. The errors go to the actor's exception handler instead, in the order of the
  // changes.
  EXPECT_EQ(a.run("var calls = [];"
                  "dmon.poll(c => { calls.push(c.file); throw new Error('bad ' + c.file); }); calls.join()"),
            "a,b,c");
  EXPECT_EQ(a.run("reported.join()"), "bad a,bad b,bad c");
  // A later poll must not throw an error left over from the earlier callbacks.
  EXPECT_EQ(a.run("var e = 'none'; try { dmon.poll(collect) } catch (x) { e = x.message } e"), "none");
  a.run("dmon.watch()");
  touch("d");
  EXPECT_EQ(settle(a), std::vector<std::string>{"create d"});
}

TEST_F(Dmon, ASecondActorSharesTheOneWatchAndQueue) {
  test_actor first, second;
  EXPECT_EQ(first.run("dmon.watch()"), "undefined");
  // Each use_embed call gives a new module object, so the shared watch cannot live in that object.
  EXPECT_EQ(second.run("typeof dmon.poll + ' ' + (dmon !== use_embed('dmon'))"), "function true");
  EXPECT_EQ(second.run("dmon.watch()"), "ReferenceError: Already watching a directory.");
  touch("x");
  EXPECT_EQ(settle(second), std::vector<std::string>{"create x"});
  // A change goes to one poll only: the second actor has already taken x and the marker.
  EXPECT_EQ(first.run("dmon.poll(collect); seen.length"), "0");
  // Any actor may stop the watch, not just the one that started it.
  EXPECT_EQ(second.run("dmon.unwatch()"), "undefined");
  EXPECT_EQ(first.run("dmon.unwatch()"), "ReferenceError: Not watching a directory.");
}

TEST_F(Dmon, AnActorFreedWhileWatchingStopsTheWatch) {
  // The watch runs on one thread of its own, so the thread count shows whether it is running
  // without asking the module.
  size_t before = threads();
  auto watching = std::make_unique<test_actor>();
  watching->run("dmon.watch()");
  EXPECT_EQ(threads(), before + 1);
  touch("a.txt");
  watching.reset();
  // The thread must be gone by the time the actor's destructor returns.
  EXPECT_EQ(threads(), before);
  test_actor next;
  // The queue outlives the actor that started the watch, so another actor receives the change
  // without a watch of its own.
  EXPECT_EQ(next.run("var kept = []; dmon.poll(c => kept.push(describe(c))); kept.join()"), "create a.txt");
  EXPECT_EQ(next.run("dmon.watch()"), "undefined");
  // An actor that did not start the watch leaves it running when freed.
  { test_actor bystander; }
  touch("b.txt");
  EXPECT_EQ(settle(next), std::vector<std::string>{"create b.txt"});
}

TEST_F(Dmon, ProcessExitStopsTheWatch) {
  size_t before = threads();
  test_actor a;
  a.run("dmon.watch()");
  EXPECT_EQ(threads(), before + 1);
  // Ends the watch while the actor is still alive, and the actor then sees it as stopped.
  ffi_exit();
  EXPECT_EQ(threads(), before);
  EXPECT_EQ(a.run("dmon.unwatch()"), "ReferenceError: Not watching a directory.");
}

TEST_F(Dmon, LostChangesAreLoggedOnce) {
  // With room for two, six files at once overflow the queue. The poll between the batches makes
  // room again, so the second batch can overflow too, yet the message must appear once for the
  // whole watch.
  dmon_set_queue_limit(2);
  test_actor a;
  testing::internal::CaptureStderr();
  a.run("dmon.watch()");
  for (int i = 0; i < 6; i++) touch("f" + std::to_string(i));
  a.run("dmon.poll(collect)");
  for (int i = 6; i < 12; i++) touch("f" + std::to_string(i));
  a.run("dmon.unwatch()");
  std::string logged = testing::internal::GetCapturedStderr();
  // Restored before the checks, so that a failure here cannot leave later tests with a queue of
  // two.
  dmon_set_queue_limit(WATCH_QUEUE_LIMIT);
  EXPECT_EQ(logged, "dmon: the change queue is full: some changes were lost\n");
  a.run("dmon.poll(collect)");
  // The count varies because the first poll does not wait for the watcher. If it finds nothing,
  // only f0 and f1 fit in the end, which gives 2; if it finds two, two more fit afterwards, which
  // gives 4.
  EXPECT_EQ(a.run("seen.length >= 2 && seen.length <= 4"), "true") << "two at each poll at most";
  EXPECT_EQ(a.run("seen.slice(0, 2).map(describe).join()"), "create f0,create f1");
}

TEST_F(Dmon, AWatchThatCannotStartThrowsNothing) {
  fs::create_directory("gone");
  fs::current_path("gone");
  // Needs the full path, because the working directory is the very folder being removed.
  fs::remove(tree / "gone");
  test_actor a;
  testing::internal::CaptureStderr();
  EXPECT_EQ(a.run("dmon.watch()"), "undefined");
  std::string logged = testing::internal::GetCapturedStderr();
  // Only the start of the message is compared, as the rest is the system's own error text. The
  // script sees no exception, and the failed watch does not count as running.
  EXPECT_EQ(logged.rfind("dmon: cannot resolve .: ", 0), 0u) << logged;
  EXPECT_EQ(a.run("dmon.unwatch()"), "ReferenceError: Not watching a directory.");
}

TEST_F(Dmon, TheScriptModuleDocumentsEachFunctionAndReturnsTheModule) {
  actor_context ac;
  // The documentation symbol has to exist before the module script runs, because the functions'
  // texts are stored under it.
  ASSERT_EQ(ac.run("vantrel.DOC = Symbol('+documentation+'); var native = use_embed('dmon'); 1"), "1");
  std::string wrapped = module_function("dmon", module_section(read_source("scripts/modules/dmon.js")));
  JSValue fn = JS_Eval(ac.ctx, wrapped.c_str(), wrapped.size(), "dmon.js", JS_EVAL_TYPE_GLOBAL | JS_EVAL_FLAG_STRICT);
  ASSERT_TRUE(JS_IsFunction(ac.ctx, fn));
  JSValue native = get_global(ac.ctx, "native");
  // The native module is passed as this, and the script must hand back that same object with the
  // texts added to its functions. Both references are released only after the call has used them.
  set_global(ac.ctx, "wrapped", JS_Call(ac.ctx, fn, native, 0, nullptr));
  JS_FreeValue(ac.ctx, native);
  JS_FreeValue(ac.ctx, fn);
  EXPECT_EQ(ac.run("wrapped === native"), "true");
  EXPECT_EQ(ac.run("['watch', 'unwatch', 'poll'].map(k => [k, native[k].length,"
                   " native[k][vantrel.DOC].includes(':return:')].join(' ')).join()"),
            "watch 0 true,unwatch 0 true,poll 1 true");
  EXPECT_EQ(ac.run("native.poll[vantrel.DOC].includes(':param callback:')"), "true");
}

// Actor contexts have no promises, which module evaluation needs.
TEST_F(Dmon, TheEngineModuleExportsTheModuleAsDefault) {
  // Built on a plain runtime instead of an actor. The import stores the module in a global so that
  // the second, ordinary script can reach it.
  JSRuntime *rt = JS_NewRuntime();
  JSContext *ctx = JS_NewContext(rt);
  ASSERT_NE(js_init_module_dmon(ctx, "dmon_module"), nullptr);
  const char *code = "import d from 'dmon_module'; globalThis.exported = d;";
  JSValue r = JS_Eval(ctx, code, strlen(code), "<module>", JS_EVAL_TYPE_MODULE);
  EXPECT_FALSE(JS_IsException(r)) << exception_text(ctx);
  JS_FreeValue(ctx, r);
  const char *check = "Object.keys(exported).join() + ' ' + exported.watch() + ' ' + exported.unwatch()";
  JSValue keys = JS_Eval(ctx, check, strlen(check), "<test>", JS_EVAL_TYPE_GLOBAL);
  EXPECT_EQ(script_text(ctx, keys), "watch,unwatch,poll undefined undefined");
  JS_FreeValue(ctx, keys);
  // Values are released before their context, and the context before its runtime, as the engine
  // requires.
  JS_FreeContext(ctx);
  JS_FreeRuntime(rt);
}

size_t count_of(const std::string &text, const std::string &line) {
  // The search resumes one character after each match, so overlapping matches count too: "aa"
  // occurs twice in "aaa".
  size_t n = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) n++;
  return n;
}

// The process's log file opens once, in the write folder of the time, and
// stays open: the folder outlives the test.
TEST_F(Dmon, LostChangesAreLoggedToTheLogFile) {
  // Kept beside the test's scratch folder and not inside it, because TearDown removes that one
  // while the log file stays open.
  fs::path logs = fs::path(VANTREL_BINARY_DIR) / "tests" / "scratch" / ("dmon-log-" + std::to_string(getpid()));
  fs::create_directories(logs);
  ASSERT_TRUE(PHYSFS_isInit() || PHYSFS_init(nullptr));
  ASSERT_TRUE(PHYSFS_setWriteDir(logs.c_str()));
  const std::string line = "dmon: the change queue is full: some changes were lost\n";
  std::ifstream log(logs / ".vantrel/log.txt");
  // The log may already hold this line from an earlier test in the same process, so the check
  // counts one more than before. If the file does not exist yet, the text is empty and the count
  // is 0.
  std::string before{std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
  dmon_set_queue_limit(1);
  test_actor a;
  testing::internal::CaptureStderr();
  a.run("dmon.watch()");
  // Nothing polls in between, so one change fills the queue and the other three are lost, which
  // must add a single line.
  for (int i = 0; i < 4; i++) touch("f" + std::to_string(i));
  a.run("dmon.unwatch()");
  // Called only to end the capture; the text itself is not needed here.
  testing::internal::GetCapturedStderr();
  dmon_set_queue_limit(WATCH_QUEUE_LIMIT);
  std::ifstream again(logs / ".vantrel/log.txt");
  std::string after{std::istreambuf_iterator<char>(again), std::istreambuf_iterator<char>()};
  EXPECT_EQ(count_of(after, line), count_of(before, line) + 1) << after;
}

}  // namespace
