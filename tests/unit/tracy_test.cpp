/*
 * Scripts call the tracy embed while a capture session records profiler events as text, and the
 * tests compare that text with the calls the scripts made. A session has to be open when the
 * events happen, and its text is taken before the session ends. Inside it, tracy.level switches
 * the call hooks on and off; they belong to a context, while zones are kept per thread. Two
 * helpers turn the text into rows of fields and into nested call strings such as f(g()). Later
 * tests apply the same parsing to a second context, a second thread, class wrappers and the
 * runtime's own allocations.
 */
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>
#include "support/actor_context.h"
#include "jsffi/classes.h"
#include "profiler/profiler.h"
#include "support/runtime_support.h"

namespace {

// Splits capture text into rows at newlines and fields at tabs. Empty fields are kept, so
// positions stay fixed: "a\t\tb\n" gives one row of a, an empty string and b. A final newline adds
// no extra row, and a row has at least one field, so reading field 0 is valid.
std::vector<std::vector<std::string>> lines_of(const std::string &text) {
  std::vector<std::vector<std::string>> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::vector<std::string> fields;
    size_t f = start;
    for (;;) {
      size_t tab = text.find('\t', f);
      // A tab found past this line's end belongs to a later row, so the field stops at the
      // newline.
      if (tab == std::string::npos || tab > end) tab = end;
      fields.push_back(text.substr(f, tab - f));
      if (tab == end) break;
      f = tab + 1;
    }
    out.push_back(fields);
    start = end + 1;
  }
  return out;
}

// The zones of one thread as nested calls, "f(g())", from the zone lines.
std::string nesting(const std::string &text) {
  // Field 6 of a zone_begin row is the function name. A zone still open when the text was taken
  // leaves its bracket unclosed, which the tests can look for. Rows from several threads would be
  // mixed together here.
  std::string out;
  for (const auto &f : lines_of(text)) {
    if (f[0] == "zone_begin") out += f[6] + "(";
    if (f[0] == "zone_end") out += ")";
  }
  return out;
}

// Ties the capture to a scope, so it also stops when a failed ASSERT leaves the test early. The
// constructor uses EXPECT because ASSERT returns from its function, which a constructor does not
// allow.
struct capture_session {
  capture_session() { EXPECT_NE(prof_capture_start(), 0u); }
  ~capture_session() { prof_capture_stop(); }
};

const char *const PRELUDE = R"(
var tracy = use_embed('tracy');
function g() { return 2; }
function f() { return g() + 1; }
function thrower() { throw 1; }
function catcher() { try { thrower(); } catch (e) {} return 1; }
)";

struct tracy_fixture : ::testing::Test {
  actor_context ac;
  void SetUp() override { ASSERT_EQ(ac.run(PRELUDE), "undefined"); }
  // A test that fails halfway may leave its hooks installed; they are removed here.
  void TearDown() override { ac.run("tracy.level(0)"); }
  std::string run(const char *src) { return ac.run(src); }
};

TEST_F(tracy_fixture, a_call_of_f_calling_g_nests_zone_g_in_zone_f) {
  capture_session cap;
  run("tracy.level(1); f(); tracy.level(0);");
  std::string text = prof_capture_take();
  // Searching backwards from position 0 is a test for a prefix. The rest is left open because the
  // closing tracy.level(0) call opens a zone of its own after f.
  EXPECT_EQ(nesting(text).rfind("f(g())", 0), 0u) << text;
  // Without this flag the loop would pass on a capture that holds no zone for f.
  bool found = false;
  for (const auto &line : lines_of(text)) {
    if (line[0] == "zone_begin" && line[6] == "f") {
      EXPECT_EQ(line[4], "<test>");
      found = true;
    }
  }
  EXPECT_TRUE(found);
}

TEST_F(tracy_fixture, native_functions_get_zones_too) {
  capture_session cap;
  // A native function has no source file, so its zone carries a fixed text in field 4 where script
  // functions have the file name.
  run("tracy.level(1); (function outer() { return Math.max(1, 2); })(); tracy.level(0);");
  std::string text = prof_capture_take();
  EXPECT_EQ(nesting(text).rfind("outer(max())", 0), 0u) << text;
  for (const auto &line : lines_of(text))
    if (line[0] == "zone_begin" && line[6] == "max") EXPECT_EQ(line[4], "<native C>");
}

TEST_F(tracy_fixture, a_throwing_call_closes_its_zone) {
  capture_session cap;
  run("tracy.level(1); catcher(); tracy.level(0);");
  std::string text = prof_capture_take();
  // The exception leaves thrower without a normal return. Were its zone left open, the bracket
  // after thrower( would be missing and later calls would nest inside it.
  EXPECT_EQ(nesting(text).rfind("catcher(thrower())", 0), 0u) << text;
}

TEST_F(tracy_fixture, level_zero_or_nothing_removes_the_hooks_and_any_other_number_installs_them) {
  struct level_case {
    const char *src;
    bool traced;
  };
  const level_case cases[] = {
      {"tracy.level(1); tracy.level(0); f();", false},
      {"tracy.level(1); tracy.level(); f();", false},
      {"tracy.level(1); tracy.level(undefined); f();", false},
      {"tracy.level(0); f();", false},
      {"tracy.level(2); f(); tracy.level(0);", true},
      {"tracy.level(-1); f(); tracy.level(0);", true},
      // A level past the 32-bit range saturates instead of wrapping to 0.
      {"tracy.level(2 ** 32); f(); tracy.level(0);", true},
      {"tracy.level(NaN); f();", false},
  };
  for (const level_case &c : cases) {
    // A new session for each case keeps the events of earlier cases out of its text.
    capture_session cap;
    run(c.src);
    std::string got = nesting(prof_capture_take());
    if (c.traced)
      EXPECT_NE(got.find("f(g())"), std::string::npos) << c.src << " gave " << got;
    else
      EXPECT_EQ(got.find("f("), std::string::npos) << c.src << " gave " << got;
  }
}

TEST_F(tracy_fixture, hooks_set_before_a_profiler_attaches_make_zones_once_it_does) {
  // The hooks go in with no session open, and this first f() runs under them unrecorded.
  run("tracy.level(1); f();");
  {
    capture_session cap;
    run("f();");
    std::string got = nesting(prof_capture_take());
    EXPECT_NE(got.find("f(g())"), std::string::npos) << got;
  }
  // The session is over but the hooks are still installed, and calls must go on returning their
  // values.
  EXPECT_EQ(run("f()"), "3");
}

TEST_F(tracy_fixture, while_disconnected_nothing_converts_its_arguments) {
  ASSERT_FALSE(prof_connected());
  // Both conversions throw, so an attempt to turn an argument into text or a number shows up as an
  // error instead of undefined.
  run("var bad = {toString() { throw new Error('no text'); }, valueOf() { throw new Error('no number'); }};");
  for (const char *src : {"tracy.plot(bad, bad)", "tracy.message(bad)", "tracy.plot_config(bad, bad, bad, bad, bad)",
                          "tracy.end_frame()"})
    EXPECT_EQ(run(src), "undefined") << src;
  capture_session cap;
  EXPECT_EQ(run("tracy.plot(bad, 1)"), "Error: no text");
  EXPECT_EQ(run("tracy.message(bad)"), "Error: no text");
}

TEST_F(tracy_fixture, connected_calls_emit_their_events) {
  capture_session cap;
  // The script text holds a real tab. The capture writes it as a backslash and a t, because a raw
  // tab would split the field. Building 'f' + 'ps' at run time checks that a computed name is
  // reported like the literal one.
  run("tracy.message('hello\\tthere'); tracy.plot('fps', 60); tracy.plot('f' + 'ps', 30);"
      "tracy.plot_config('fps', 2, true, 0, 255); tracy.end_frame();");
  std::vector<std::vector<std::string>> lines;
  // The script runtime's own allocations land in the same capture at unpredictable points, so they
  // are dropped before the rows are counted.
  for (const auto &l : lines_of(prof_capture_take()))
    if (l[0] != "alloc" && l[0] != "free" && l[0] != "vantrel-profile") lines.push_back(l);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0][3], "hello\\tthere");
  EXPECT_EQ(lines[1][3] + "=" + lines[1][4], "fps=60");
  EXPECT_EQ(lines[2][3] + "=" + lines[2][4], "fps=30");
  // The joined fields are fps, 2, 1 for true, 0 and 255.
  EXPECT_EQ(lines[3][3] + lines[3][4] + lines[3][5] + lines[3][6] + lines[3][7], "fps210255");
  EXPECT_EQ(lines[4][0], "frame");
}

TEST_F(tracy_fixture, zone_returns_nothing_and_gpu_zone_its_function_value) {
  // zone drops the function's value and gpu_zone returns it, yet both let an exception through.
  // Six undefined results joined give five commas.
  const char *const cases[][2] = {
      {"tracy.zone(function () { return 5; })", "undefined"},
      {"tracy.gpu_zone(function () { return 5; })", "5"},
      {"tracy.gpu_zone(function () { 'use strict'; return this === undefined; })", "true"},
      {"tracy.gpu_zone(function () { throw new RangeError('inner'); })", "RangeError: inner"},
      {"tracy.zone(function () { throw new RangeError('inner'); })", "RangeError: inner"},
      {"[tracy.fiber('a'), tracy.fiber_leave(), tracy.gpu_collect(), tracy.gpu_init(), tracy.gpu_sync(),"
       " tracy.image(1)].join()",
       ",,,,,"},
      {"Object.keys(tracy).length", "13"},
  };
  for (const auto &c : cases) EXPECT_EQ(run(c[0]), c[1]) << c[0];
}

// A native function of one context that runs script in another on the same
// thread, as an actor booting inside its creator's turn does.
JSContext *other_context = nullptr;

// The result belongs to other_context and is freed there, while the source string belongs to the
// calling context. other_context has to be set before a script calls this.
JSValue js_run_in_other(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  const char *src = JS_ToCString(ctx, argv[0]);
  JSValue v = JS_Eval(other_context, src, strlen(src), "<other>", JS_EVAL_TYPE_GLOBAL);
  JS_FreeCString(ctx, src);
  JS_FreeValue(other_context, v);
  return JS_UNDEFINED;
}

TEST_F(tracy_fixture, a_return_in_one_context_closes_no_zone_of_another) {
  actor_context child;
  ASSERT_EQ(child.run("var tracy = use_embed('tracy'); function h() { return 1; }"
                      "function stop() { tracy.level(0); }"),
            "undefined");
  other_context = child.ctx;
  JSValue fn = JS_NewCFunction(ac.ctx, js_run_in_other, "boot", 1);
  JSValue global = JS_GetGlobalObject(ac.ctx);
  // JS_SetPropertyStr takes over the reference to fn, so global alone is freed.
  JS_SetPropertyStr(ac.ctx, global, "boot", fn);
  JS_FreeValue(ac.ctx, global);
  run("function inner() { return 0; }"
      "function creator(src) { boot(src); inner(); return 1; }");
  capture_session cap;
  // The child switches its hooks on inside the creator's call: its first
  // returns have no zones of their own and must leave the creator's alone.
  // Then the child's hooks go while its calls are open: those zones close
  // when the creator's call returns.
  run("tracy.level(1);"
      "creator('tracy.level(1); h();');"
      "creator('(function nest() { stop(); })()');"
      "tracy.level(0);");
  std::string got = nesting(prof_capture_take());
  EXPECT_EQ(got.rfind("creator(boot(h())inner())creator(boot(", 0), 0u) << got;
  // Five brackets close level, stop, nest, boot and one more zone lying between boot and nest,
  // which is why the check above stops at boot(. After them inner still nests in creator, so the
  // creator's own zone was left alone.
  EXPECT_NE(got.find(std::string("nest(stop(level(") + ")))))" + "inner())level("), std::string::npos) << got;
  child.run("tracy.level(0)");
  // The child is destroyed when this test ends, and the pointer must not outlive it.
  other_context = nullptr;
}

TEST_F(tracy_fixture, each_thread_has_its_own_zone_stack) {
  capture_session cap;
  run("tracy.level(1); f();");
  ac.run_on_thread("f()");
  run("tracy.level(0);");
  // Field 1 identifies the thread. With a nesting string per thread, a zone opened on one and
  // closed on the other would break the f(g()) pattern.
  std::map<std::string, std::string> by_thread;
  for (const auto &l : lines_of(prof_capture_take())) {
    if (l[0] == "zone_begin") by_thread[l[1]] += l[6] + "(";
    if (l[0] == "zone_end") by_thread[l[1]] += ")";
  }
  ASSERT_EQ(by_thread.size(), 2u);
  for (const auto &t : by_thread) EXPECT_NE(t.second.find("f(g())"), std::string::npos) << t.second;
}

TEST_F(tracy_fixture, class_wrappers_report_creation_and_release_under_the_class_name) {
  // The wrapper needs just an address that the capture can be searched for, so a local variable
  // supplies it.
  int handle = 0;
  capture_session cap;
  JSValue obj = SDL_GPUCopyPass2js(ac.ctx, reinterpret_cast<SDL_GPUCopyPass *>(&handle));
  JS_FreeValue(ac.ctx, obj);
  run("var h = use_embed('enet').create_host(); h = null;");
  JS_RunGC(ac.rt);
  char addr[32];
  // Written as bare hexadecimal, the form in which field 4 holds addresses. The host's address is
  // not known here, so its events are matched by name alone.
  snprintf(addr, sizeof addr, "%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&handle)));
  std::vector<std::string> events;
  for (const auto &l : lines_of(prof_capture_take())) {
    if (l[0] == "alloc" && l[3] != "quickjs") events.push_back("alloc " + l[3] + (l[4] == addr ? " @" : "") + " " + l[5]);
    if (l[0] == "free" && l[3] != "quickjs") events.push_back("free " + l[3] + (l[4] == addr ? " @" : ""));
  }
  // The whole list is compared, so a missing or repeated release, or one before its creation,
  // fails. Class events carry a size of 1.
  std::vector<std::string> want = {"alloc SDL_GPUCopyPass @ 1", "free SDL_GPUCopyPass @", "alloc ENetHost 1",
                                   "free ENetHost"};
  EXPECT_EQ(events, want);
}

TEST(tracy_alloc, script_runtimes_report_their_blocks_to_the_quickjs_pool) {
  actor *keeper = get_actor("keeper1");
  ASSERT_NE(keeper, nullptr);
  std::string text;
  {
    // No tracy.level call is needed, since allocation events do not depend on the call hooks. The
    // inner scope ends the session before the actor is released.
    capture_session cap;
    eval_in(keeper, "var blocks = []; for (var i = 0; i < 100; i++) blocks.push({i: i}); blocks = null;");
    text = prof_capture_take();
  }
  actor_release(keeper);
  int allocs = 0, frees = 0;
  for (const auto &l : lines_of(text)) {
    if (l[0] == "alloc" && l[3] == "quickjs" && std::stoul(l[5]) > 0) allocs++;
    if (l[0] == "free" && l[3] == "quickjs") frees++;
  }
  // A hundred objects need at least as many blocks, and clearing the array releases them. Other
  // allocations of the runtime come on top, so the counts are lower bounds.
  EXPECT_GE(allocs, 100);
  EXPECT_GT(frees, 0);
}

}  // namespace
