/*
 * Runs the directory watcher against real trees under /tmp and checks what it reports. A test
 * makes a temporary tree, starts a session on it, changes files, and compares the reports as text
 * such as "create a.txt". Reports pass from the watcher through the session's queue into its seen
 * list, and a marker file made after the changes shows when everything earlier has arrived. Some
 * tests hold the queue's lock or lower its limit to force cases that otherwise depend on timing.
 * Others compare thread and descriptor counts from before and after a watch.
 */
#include <gtest/gtest.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include "support/file_support.h"
#include "watch/watch.h"

namespace fs = std::filesystem;

namespace {

using clock_type = std::chrono::steady_clock;
// An upper bound for a failing test only: a wait ends about a millisecond after its condition
// becomes true, so a long deadline costs passing tests nothing.
const auto EVENT_DEADLINE = std::chrono::seconds(10);

// A directory that lives as long as the object. The path stays empty when it could not be made,
// which tests may check before using it.
struct temp_dir {
  fs::path path;
  temp_dir() {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/watch_test.XXXXXX";
    if (mkdtemp(name)) path = name;
  }
  ~temp_dir() {
    // The overload taking an error code keeps remove_all from reporting a failure by throwing,
    // which would end the program from inside a destructor.
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
  }
};

// True once done() holds, false when the deadline passes first.
bool eventually(const std::function<bool()> &done) {
  auto deadline = clock_type::now() + EVENT_DEADLINE;
  for (;;) {
    // The condition is tested before the clock, so it runs at least once and a result that is
    // already there is never missed.
    if (done()) return true;
    if (clock_type::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Markers are never reused: touching an existing file reports nothing.
int next_marker = 0;

// Gives "create a.txt", or for a move the new name first and then the old one: "move b.txt <-
// a.txt".
std::string describe(const watch_event &e) {
  std::string text = std::string(watch_action_name(e.action)) + " " + e.file;
  if (!e.old.empty()) text += " <- " + e.old;
  return text;
}

// One watch feeding its own queue; tests read changes through it.
struct session {
  // The watcher is handed pointers to this queue and to the session itself, so both must stay in
  // place until watch_stop has returned.
  watch_queue queue;
  watcher *w = nullptr;
  fs::path dir;
  std::mutex warn_lock;
  std::vector<std::string> warnings;
  // Changes polled so far. Only the test's own thread touches it, so it needs no lock, unlike
  // queue and warnings.
  std::vector<watch_event> seen;

  static void on_warning(void *user, const char *text) {
    session *s = static_cast<session *>(user);
    // The warning may come from the watcher's thread while the test is reading the list.
    std::lock_guard<std::mutex> hold(s->warn_lock);
    s->warnings.push_back(text);
  }

  bool start(const fs::path &d, size_t read_size = WATCH_READ_SIZE) {
    dir = d;
    std::string error;
    w = watch_start(watch_options{d.string(), &queue, on_warning, this, read_size}, error);
    // A non-fatal check, so the error text is logged and the caller still gets false to end its
    // test with ASSERT_TRUE.
    EXPECT_NE(w, nullptr) << error;
    return w != nullptr;
  }
  void stop() {
    watch_stop(w);
    // Clearing the pointer lets a test stop early: the destructor then calls watch_stop with null
    // and not with a watcher that is already gone.
    w = nullptr;
  }
  // Runs before the members are destroyed, so the watch ends while its queue and warning list
  // still exist.
  ~session() { stop(); }

  size_t warning_count() {
    std::lock_guard<std::mutex> hold(warn_lock);
    return warnings.size();
  }
  // Counts without taking anything out, so a test can wait for changes to arrive and still find
  // them in the queue.
  size_t queued() {
    std::lock_guard<std::mutex> hold(queue.lock);
    return queue.events.size();
  }

  // Polls into seen until done() holds or the deadline passes.
  bool wait_until(const std::function<bool()> &done) {
    return eventually([&] {
      // Polls add up in seen across rounds, so done() may look for a change that came in an
      // earlier round.
      watch_poll(queue, seen);
      return done();
    });
  }

  // Makes a marker file and returns what was reported before it. Changes
  // arrive in order, so anything the tree's changes caused comes first.
  std::vector<std::string> settle() {
    std::string marker = ".settle" + std::to_string(next_marker++);
    // Made in the root of the watched tree, so the queue must have room for its report; tests that
    // lower the limit raise it again before settling.
    touch(dir / marker);
    auto is_marker = [&](const watch_event &e) {
      return e.action == WATCH_CREATE && e.file == marker;
    };
    bool found = wait_until([&] { return std::any_of(seen.begin(), seen.end(), is_marker); });
    EXPECT_TRUE(found) << "no report of " << marker;
    std::vector<std::string> before;
    // If the marker never came, this is the end of the list and everything seen is returned, which
    // shows in the failed comparison.
    auto end = std::find_if(seen.begin(), seen.end(), is_marker);
    for (auto it = seen.begin(); it != end; ++it) before.push_back(describe(*it));
    // Also drops the marker itself, so the next settle returns only what happened after this one.
    seen.clear();
    return before;
  }
};

// One row of the table: setup runs before the watch starts and must go unreported, act runs under
// the watch, and expected is the exact ordered list of reports.
struct change_case {
  const char *name;
  void (*setup)(const fs::path &tree, const fs::path &outside);
  void (*act)(const fs::path &tree, const fs::path &outside);
  std::vector<std::string> expected;
};

// Setup for rows that start from an empty tree.
void nothing(const fs::path &, const fs::path &) {}

std::vector<change_case> change_cases() {
  // These serve only the expected texts. The lambdas become plain function pointers and so cannot
  // capture, which is why they call long_name again. A path such as d200/f150 has 200 + 1 + 150 =
  // 351 bytes, although each single name is within the 255 a name may have.
  std::string d200 = long_name('d', 200), f150 = long_name('f', 150), g150 = long_name('g', 150);
  return {
      {"create", nothing, [](auto &t, auto &) { touch(t / "a.txt"); }, {"create a.txt"}},
      {"modify", [](auto &t, auto &) { put(t / "a.txt", "x"); },
       [](auto &t, auto &) { append(t / "a.txt", "y"); }, {"modify a.txt"}},
      {"delete", [](auto &t, auto &) { touch(t / "a.txt"); },
       [](auto &t, auto &) { fs::remove(t / "a.txt"); }, {"delete a.txt"}},
      {"create then delete", nothing,
       [](auto &t, auto &) {
         // Both reports must survive: a file that is gone again by the time it is handled is still
         // reported as created and deleted.
         touch(t / "a.txt");
         fs::remove(t / "a.txt");
       },
       {"create a.txt", "delete a.txt"}},
      {"rename", [](auto &t, auto &) { touch(t / "a.txt"); },
       [](auto &t, auto &) { fs::rename(t / "a.txt", t / "b.txt"); }, {"move b.txt <- a.txt"}},
      {"rename into a subdirectory",
       [](auto &t, auto &) {
         fs::create_directory(t / "sub");
         touch(t / "a.txt");
       },
       [](auto &t, auto &) { fs::rename(t / "a.txt", t / "sub/a.txt"); },
       {"move sub/a.txt <- a.txt"}},
      // Names this long fill a smallest read each, so the halves come apart.
      {"rename of long names", [](auto &t, auto &) { touch(t / long_name('a', 200)); },
       [](auto &t, auto &) { fs::rename(t / long_name('a', 200), t / long_name('b', 200)); },
       {"move " + long_name('b', 200) + " <- " + long_name('a', 200)}},
      {"move out", [](auto &t, auto &) { touch(t / "a.txt"); },
       [](auto &t, auto &o) { fs::rename(t / "a.txt", o / "a.txt"); }, {"delete a.txt"}},
      {"move in", [](auto &, auto &o) { touch(o / "a.txt"); },
       [](auto &t, auto &o) { fs::rename(o / "a.txt", t / "a.txt"); }, {"create a.txt"}},
      {"make a directory", nothing, [](auto &t, auto &) { fs::create_directory(t / "sub"); },
       {"create sub"}},
      {"remove a directory", [](auto &t, auto &) { fs::create_directory(t / "sub"); },
       [](auto &t, auto &) { fs::remove(t / "sub"); }, {"delete sub"}},
      {"changes in a subdirectory",
       [](auto &t, auto &) {
         fs::create_directories(t / "a/b");
         touch(t / "a/b/x");
       },
       [](auto &t, auto &) {
         append(t / "a/b/x", "1");
         touch(t / "a/b/y");
         fs::remove(t / "a/b/x");
       },
       {"modify a/b/x", "create a/b/y", "delete a/b/x"}},
      {"renamed directory keeps its watches",
       [](auto &t, auto &) { fs::create_directories(t / "sub/inner"); },
       [](auto &t, auto &) {
         // An inotify watch follows the directory and not its name, so after the rename the
         // watcher has to report later changes under "moved", including those one level further
         // down.
         fs::rename(t / "sub", t / "moved");
         touch(t / "moved/x");
         touch(t / "moved/inner/y");
       },
       {"move moved <- sub", "create moved/x", "create moved/inner/y"}},
      {"directory moved out is dropped",
       [](auto &t, auto &) {
         fs::create_directories(t / "sub/inner");
         touch(t / "sub/x");
       },
       [](auto &t, auto &o) {
         // The kernel's watches would follow the directory to its new place. The changes made
         // there must stay silent, and the files that left with it get no reports of their own.
         fs::rename(t / "sub", o / "sub");
         append(o / "sub/x", "1");
         touch(o / "sub/inner/y");
       },
       {"delete sub"}},
      {"symbolic link to a directory outside is not followed",
       [](auto &t, auto &o) {
         fs::create_directory(o / "target");
         fs::create_directory_symlink(o / "target", t / "link");
       },
       [](auto &t, auto &o) {
         // One change comes before the new link and one after it, so neither a link found at the
         // start nor one made later may lead the watcher into the target. Only the link itself is
         // reported.
         touch(o / "target/x");
         fs::create_directory_symlink(o / "target", t / "link2");
         touch(o / "target/y");
       },
       {"create link2"}},
      {"link loop", [](auto &t, auto &) { fs::create_directory_symlink(".", t / "loop"); },
       [](auto &t, auto &) { touch(t / "a.txt"); }, {"create a.txt"}},
      {"path over 255 bytes", [](auto &t, auto &) { fs::create_directory(t / long_name('d', 200)); },
       [](auto &t, auto &) {
         touch(t / long_name('d', 200) / long_name('f', 150));
         // Both halves of this move carry the 351-byte path, so the old and the new name must each
         // come through whole.
         fs::rename(t / long_name('d', 200) / long_name('f', 150),
                    t / long_name('d', 200) / long_name('g', 150));
       },
       {"create " + d200 + "/" + f150, "move " + d200 + "/" + g150 + " <- " + d200 + "/" + f150}},
      {"multi-byte name past 255 bytes",
       [](auto &t, auto &) { fs::create_directory(t / long_name('d', 200)); },
       [](auto &t, auto &) { touch(t / long_name('d', 200) / accented_name()); },
       {"create " + d200 + "/" + accented_name()}},
  };
}

struct read_size_case {
  const char *name;
  size_t size;
};

// Every row runs with both sizes, because small reads split a burst of events at places where one
// large read would not.
const read_size_case read_sizes[] = {{"default reads", WATCH_READ_SIZE},
                                     {"smallest reads", WATCH_READ_SIZE_MIN}};

TEST(Watch, ReportsEachKindOfChange) {
  for (const read_size_case &rs : read_sizes) {
    for (const change_case &c : change_cases()) {
      SCOPED_TRACE(std::string(rs.name) + ": " + c.name);
      // Both directories are under /tmp, so renaming between them stays on one file system and is
      // a true rename. They are declared before the session and so outlive it: the watch stops
      // before its tree is removed.
      temp_dir tree, outside;
      ASSERT_FALSE(tree.path.empty() || outside.path.empty());
      c.setup(tree.path, outside.path);
      session s;
      ASSERT_TRUE(s.start(tree.path, rs.size));
      c.act(tree.path, outside.path);
      EXPECT_EQ(s.settle(), c.expected);
      EXPECT_EQ(s.warning_count(), 0u);
    }
  }
}

// Starts the watch through a link with "." and ".." in the path: alias leads to the tree, and
// sub/.. comes back to it, so the reported root must be the tree's canonical path plus a slash.
TEST(Watch, RootIsTheRealPathWithASlash) {
  temp_dir tree, links;
  fs::create_directory(tree.path / "sub");
  fs::create_directory_symlink(tree.path, links.path / "alias");
  session s;
  ASSERT_TRUE(s.start(links.path / "alias/./sub/.."));
  touch(tree.path / "a.txt");
  // Waits on seen directly, because settle returns only text and clears the events whose root is
  // checked here.
  ASSERT_TRUE(s.wait_until([&] { return !s.seen.empty(); }));
  EXPECT_EQ(s.seen[0].root, fs::canonical(tree.path).string() + "/");
  EXPECT_EQ(describe(s.seen[0]), "create a.txt");
}

// Everything made in a new directory before its watch was in place is found
// by scanning it; each file is reported created once.
TEST(Watch, NewDirectoryIsScannedAndWatched) {
  temp_dir tree;
  session s;
  ASSERT_TRUE(s.start(tree.path));
  // Three directory and file entries here plus f0 to f19 from the loop make 23 creates.
  std::vector<std::string> expected = {"create sub", "create sub/deep", "create sub/deep/g"};
  fs::create_directory(tree.path / "sub");
  for (int i = 0; i < 20; i++) {
    std::string name = "sub/f" + std::to_string(i);
    put(tree.path / name, "data");
    expected.push_back("create " + name);
  }
  fs::create_directory(tree.path / "sub/deep");
  put(tree.path / "sub/deep/g", "data");

  std::vector<std::string> got = s.settle();
  std::vector<std::string> creates;
  // The first report for each file; emplace leaves an entry alone once it exists.
  std::map<std::string, std::string> first;
  for (const std::string &e : got) {
    // Takes what follows the action: "create sub/f3" has its space at 6, so the name starts at 7.
    std::string file = e.substr(e.find(' ') + 1);
    first.emplace(file, e);
    if (e.rfind("create ", 0) == 0) {
      creates.push_back(e);
    } else {
      // The write inside put may be reported as a separate modify or not, depending on when the
      // watcher reads it, so modifies are allowed but not required.
      EXPECT_EQ(e.rfind("modify ", 0), 0u) << e;
    }
  }
  // Scanned and kernel-reported files can mix in any order, so both lists are sorted. Sorting
  // keeps duplicates, so a file created twice still fails.
  EXPECT_EQ(sorted(creates), sorted(expected));
  // A modify may follow the create of its file but never come ahead of it.
  for (const auto &[file, e] : first) EXPECT_EQ(e, "create " + file);

  // The settle above has shown that the scan is over, so from here the order is fixed and compared
  // exactly.
  append(tree.path / "sub/f3", "more");
  touch(tree.path / "sub/deep/h");
  EXPECT_EQ(s.settle(), (std::vector<std::string>{"modify sub/f3", "create sub/deep/h"}));
}

// The kernel reports one event for the directory that came in and none for its contents, so d/e,
// d/x and d/e/y can only come from a scan. The later file in d/e shows that the nested directory
// is watched too.
TEST(Watch, DirectoryMovedInIsScannedAndWatched) {
  temp_dir tree, outside;
  fs::create_directories(outside.path / "d/e");
  touch(outside.path / "d/x");
  touch(outside.path / "d/e/y");
  session s;
  ASSERT_TRUE(s.start(tree.path));
  fs::rename(outside.path / "d", tree.path / "d");
  EXPECT_EQ(sorted(s.settle()),
            (std::vector<std::string>{"create d", "create d/e", "create d/e/y", "create d/x"}));
  touch(tree.path / "d/e/z");
  EXPECT_EQ(s.settle(), std::vector<std::string>{"create d/e/z"});
}

// Files made while a directory that came in is being scanned may be both
// listed and reported by the kernel; each is still reported created once.
TEST(Watch, FilesMadeDuringAScanAreReportedOnce) {
  temp_dir tree, outside;
  fs::create_directory(outside.path / "d");
  std::vector<std::string> expected = {"create d"};
  // Many entries make the scan long enough for the files below to be made while it runs. In all 1
  // + 2000 + 200 = 2201 creates are expected, each once.
  for (int i = 0; i < 2000; i++) {
    std::string name = "d/old" + std::to_string(i);
    touch(outside.path / name);
    expected.push_back("create " + name);
  }
  session s;
  ASSERT_TRUE(s.start(tree.path));
  fs::rename(outside.path / "d", tree.path / "d");
  for (int i = 0; i < 200; i++) {
    std::string name = "d/new" + std::to_string(i);
    touch(tree.path / name);
    expected.push_back("create " + name);
  }
  EXPECT_EQ(sorted(s.settle()), sorted(expected));
}

// Removing the tree must give one delete for each entry, sorted because the order within a
// directory is not fixed. Making sub again under its old name must then bring a working watch,
// which the report of sub/z proves.
TEST(Watch, RemovedTreeIsReportedAndCanBeRemade) {
  temp_dir tree;
  fs::create_directories(tree.path / "sub/inner");
  touch(tree.path / "sub/x");
  touch(tree.path / "sub/inner/y");
  session s;
  ASSERT_TRUE(s.start(tree.path));
  fs::remove_all(tree.path / "sub");
  EXPECT_EQ(sorted(s.settle()), (std::vector<std::string>{"delete sub", "delete sub/inner",
                                                          "delete sub/inner/y", "delete sub/x"}));
  fs::create_directory(tree.path / "sub");
  EXPECT_EQ(s.settle(), std::vector<std::string>{"create sub"});
  touch(tree.path / "sub/z");
  EXPECT_EQ(s.settle(), std::vector<std::string>{"create sub/z"});
}

// The test holds the queue while writing, so the watcher's next read holds
// both the create and the write.
TEST(Watch, ModifyOfAFileCreatedInTheSameReadFoldsIntoItsCreate) {
  temp_dir tree;
  session s;
  ASSERT_TRUE(s.start(tree.path));
  {
    std::lock_guard<std::mutex> hold(s.queue.lock);
    touch(tree.path / "first");
    // Gives the watcher time to read "first" alone and block on the held queue. The events made
    // after this gather in the kernel and come in together with the next read.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    put(tree.path / "a.txt", "x");
    append(tree.path / "a.txt", "y");
  }
  EXPECT_EQ(s.settle(), (std::vector<std::string>{"create first", "create a.txt"}));
  // The create has already been delivered, so this write has nothing to fold into and is reported
  // by itself.
  append(tree.path / "a.txt", "z");
  EXPECT_EQ(s.settle(), std::vector<std::string>{"modify a.txt"});
}

TEST(Watch, FullQueueDropsChangesAndWarnsOnce) {
  temp_dir tree;
  session s;
  auto set_limit = [&](size_t limit) {
    // The watcher may be using the queue while the limit is changed.
    std::lock_guard<std::mutex> hold(s.queue.lock);
    s.queue.limit = limit;
  };
  const size_t limit = 4;
  set_limit(limit);
  ASSERT_TRUE(s.start(tree.path, WATCH_READ_SIZE_MIN));
  for (int i = 0; i < 10; i++) touch(tree.path / ("f" + std::to_string(i)));
  // A warning means a change has already been dropped, so the queue was full; the poll below
  // therefore finds exactly the first four files.
  ASSERT_TRUE(eventually([&] { return s.warning_count() > 0; }));
  std::vector<watch_event> first;
  watch_poll(s.queue, first);
  std::vector<std::string> got;
  for (const watch_event &e : first) got.push_back(describe(e));
  EXPECT_EQ(got, (std::vector<std::string>{"create f0", "create f1", "create f2", "create f3"}));
  // Room for the marker, so the rest of the first burst can be told apart.
  set_limit(WATCH_QUEUE_LIMIT);
  s.settle();

  set_limit(limit);
  const size_t burst = 50;
  for (size_t i = 0; i < burst; i++) touch(tree.path / ("g" + std::to_string(i)));
  // Waits for a full queue without emptying it. Raising the limit any sooner could let the whole
  // second burst through.
  ASSERT_TRUE(eventually([&] { return s.queued() == limit; }));
  set_limit(WATCH_QUEUE_LIMIT);
  ASSERT_LT(s.settle().size(), burst) << "the second burst should overflow too";
  // Two overflows under the same watch give one warning.
  EXPECT_EQ(s.warning_count(), 1u);
  std::lock_guard<std::mutex> hold(s.warn_lock);
  EXPECT_EQ(s.warnings[0], "the change queue is full: some changes were lost");
}

// The most events the kernel keeps for one inotify instance, or 0 when that cannot be read, which
// makes the test skip.
size_t kernel_queue_length() {
  FILE *f = fopen("/proc/sys/fs/inotify/max_queued_events", "r");
  if (!f) return 0;
  unsigned long n = 0;
  if (fscanf(f, "%lu", &n) != 1) n = 0;
  fclose(f);
  return n;
}

// The test holds the queue, so the watcher stops reading and the kernel's
// queue overflows behind it.
TEST(Watch, KernelQueueOverflowWarnsOnce) {
  size_t kernel_limit = kernel_queue_length();
  // The test makes more files than this limit, so a very large one would take too long.
  if (kernel_limit == 0 || kernel_limit > 100000) GTEST_SKIP() << "kernel queue too long";
  temp_dir tree;
  session s;
  ASSERT_TRUE(s.start(tree.path));
  {
    std::lock_guard<std::mutex> hold(s.queue.lock);
    touch(tree.path / "first");
    // More than the kernel holds, beyond what one read might have taken.
    size_t files = kernel_limit + WATCH_READ_SIZE / 16;
    // An inotify event takes at least 16 bytes, so one read removes at most WATCH_READ_SIZE / 16
    // of them, and that many extra files still leave the kernel more than it can hold. Each name
    // is different because the kernel merges identical events that follow each other.
    for (size_t i = 0; i < files; i++) touch(tree.path / std::to_string(i));
  }
  // The overflow's own report ends the kernel's queue; after it there is room.
  ASSERT_TRUE(s.wait_until([&] { return s.warning_count() > 0; }));
  s.settle();
  EXPECT_EQ(s.warning_count(), 1u);
  std::lock_guard<std::mutex> hold(s.warn_lock);
  EXPECT_EQ(s.warnings[0], "the kernel's event queue overflowed: some changes were lost");
}

// The queue belongs to the session and not to the watcher, so a change queued before the stop can
// still be polled, while b.txt, made after it, must not appear.
TEST(Watch, QueuedChangesOutliveTheWatch) {
  temp_dir tree;
  session s;
  ASSERT_TRUE(s.start(tree.path));
  touch(tree.path / "a.txt");
  // Makes sure the change is in the queue before the stop, so this test does not depend on what
  // the stop itself still reads.
  ASSERT_TRUE(eventually([&] { return s.queued() > 0; }));
  s.stop();
  touch(tree.path / "b.txt");
  std::vector<watch_event> got;
  EXPECT_EQ(watch_poll(s.queue, got), 1u);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(describe(got[0]), "create a.txt");
}

// The watcher may not have read them yet when the stop comes.
TEST(Watch, ChangesMadeJustBeforeStopAreQueued) {
  temp_dir tree, outside;
  // Repeated because the outcome depends on how far the watcher got when the stop came. The round
  // number keeps names apart in the shared tree.
  for (int round = 0; round < 20; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::string r = std::to_string(round);
    touch(tree.path / ("old" + r));
    session s;
    ASSERT_TRUE(s.start(tree.path));
    touch(tree.path / ("a" + r));
    append(tree.path / ("old" + r), "x");
    // Only the first half of this rename is ever seen in the tree. The stop must turn it into a
    // delete and not lose it while waiting for a second half.
    fs::rename(tree.path / ("old" + r), outside.path / ("old" + r));
    s.stop();
    std::vector<watch_event> got;
    watch_poll(s.queue, got);
    std::vector<std::string> described;
    for (const watch_event &e : got) described.push_back(describe(e));
    EXPECT_EQ(described, (std::vector<std::string>{"create a" + r, "modify old" + r, "delete old" + r}));
  }
}

TEST(Watch, StopIsPromptAndJoinsTheThread) {
  temp_dir tree;
  size_t before = threads();
  for (bool mid_rename : {false, true}) {
    SCOPED_TRACE(mid_rename ? "while a rename waits for its pair" : "idle");
    session s;
    ASSERT_TRUE(s.start(tree.path));
    EXPECT_EQ(threads(), before + 1);
    if (mid_rename) {
      temp_dir outside;
      touch(tree.path / "a.txt");
      // Takes the create out of the way, so the rename is the only thing pending when the stop
      // comes.
      s.settle();
      fs::rename(tree.path / "a.txt", outside.path / "a.txt");
    }
    auto start = clock_type::now();
    s.stop();
    // Bounds the stop in both cases: it may not sit out a long wait for a pair that never comes.
    EXPECT_LT(clock_type::now() - start, std::chrono::milliseconds(500));
    EXPECT_EQ(threads(), before);
  }
}

TEST(Watch, RepeatedStartAndStopLeavesNoDescriptorsOrThreads) {
  temp_dir tree;
  fs::create_directories(tree.path / "a/b/c");
  // Baselines taken before the first watch. Each session stops at the end of its loop pass, so
  // after fifty rounds both counts must be back here.
  size_t fds = open_fds(), tasks = threads();
  for (int i = 0; i < 50; i++) {
    session s;
    ASSERT_TRUE(s.start(tree.path));
    touch(tree.path / "a/b/c" / ("f" + std::to_string(i)));
    // Five of the fifty rounds wait for their report; the others stop at once, perhaps with the
    // event still unread.
    if (i % 10 == 0) {
      EXPECT_EQ(s.settle().size(), 1u);
    }
  }
  EXPECT_EQ(open_fds(), fds);
  EXPECT_EQ(threads(), tasks);
}

struct start_error_case {
  const char *name;
  std::string dir;
  bool with_queue;
};

TEST(Watch, StartFailsCleanly) {
  temp_dir tree;
  touch(tree.path / "file");
  // Each row has a single fault: the last one names a good directory, so only the null queue can
  // make it fail.
  const start_error_case cases[] = {
      {"missing directory", (tree.path / "missing").string(), true},
      {"regular file", (tree.path / "file").string(), true},
      {"empty path", "", true},
      {"no queue", tree.path.string(), false},
  };
  size_t fds = open_fds(), tasks = threads();
  for (const start_error_case &c : cases) {
    SCOPED_TRACE(c.name);
    watch_queue queue;
    std::string error;
    watcher *w = watch_start(watch_options{c.dir, c.with_queue ? &queue : nullptr}, error);
    EXPECT_EQ(w, nullptr);
    EXPECT_FALSE(error.empty());
    // The pointer is null here, so this also checks that stopping a watch that never started is
    // allowed.
    watch_stop(w);
  }
  EXPECT_EQ(open_fds(), fds);
  EXPECT_EQ(threads(), tasks);
}

TEST(Watch, ActionNames) {
  EXPECT_STREQ(watch_action_name(WATCH_CREATE), "create");
  EXPECT_STREQ(watch_action_name(WATCH_DELETE), "delete");
  EXPECT_STREQ(watch_action_name(WATCH_MODIFY), "modify");
  EXPECT_STREQ(watch_action_name(WATCH_MOVE), "move");
  // Zero is none of the four actions, and the result must still be a string that can be used and
  // not null.
  EXPECT_STREQ(watch_action_name(watch_action(0)), "");
}

}  // namespace
