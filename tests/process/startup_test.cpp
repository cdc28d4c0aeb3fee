// The program from the outside: core-archive mount, arguments, idle frees,
// the last-actor exit, exits from other threads and signals.
#include "support/process_support.h"

namespace {

// Starts the built program as a child process and judges it by exit status, captured output and
// running time. Tests that need an ordinary start get a folder with core.zip from prepared, mostly
// through run_scenario, which passes a scenario word on the command line. The archive tests go
// through run_with_tail instead and hang zip bytes on a copy of the executable. The expected texts
// are matched literally, so a change to what the program or the boot fixture prints has to be
// repeated here.
const std::vector<std::string> BASE_ENV = {"SDL_AUDIO_DRIVER=dummy"};

// A scratch folder holding core.zip made from the boot fixture.
fs::path prepared(const std::string &name) {
  fs::path dir = scratch_dir(name);
  make_zip(fixture("boot/core"), dir / "core.zip");
  return dir;
}

// The name only picks the scratch folder; what the program is told to do is in extra, which
// follows the program path.
run_result run_scenario(const std::string &name, std::vector<std::string> extra = {}) {
  fs::path dir = prepared(name);
  std::vector<std::string> args = {VANTREL_BARE};
  args.insert(args.end(), extra.begin(), extra.end());
  return run_program(dir, args, BASE_ENV);
}

// A copy of the program with bytes appended, run from an empty folder.
run_result run_with_tail(const std::string &name, const std::string &tail, std::vector<std::string> extra = {}) {
  // No core.zip is put here, so the tail is the only archive this folder offers.
  // NoArchiveAnywhereFails shows that a folder without one fails, so a good start proves that the
  // tail was read.
  fs::path dir = scratch_dir(name);
  fs::path exe = dir / "vantrel";
  write_file(exe, read_file(VANTREL_BARE) + tail);
  // The copy must be executable by its owner before run_program can start it.
  fs::permissions(exe, fs::perms::owner_all);
  std::vector<std::string> args = {exe.string()};
  args.insert(args.end(), extra.begin(), extra.end());
  return run_program(dir, args, BASE_ENV);
}

std::string core_zip_bytes(size_t comment) {
  // The comment length is part of the folder name, so archives with different lengths are built
  // apart, as in zip-0 and zip-65535.
  fs::path dir = scratch_dir("zip-" + std::to_string(comment));
  make_zip(fixture("boot/core"), dir / "core.zip", comment);
  return read_file(dir / "core.zip");
}

TEST(Startup, NoArchiveAnywhereFails) {
  fs::path dir = scratch_dir("no-archive");
  run_result r = run_program(dir, {VANTREL_BARE}, BASE_ENV);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("EOCD not found\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Could not mount core. Reason: "), std::string::npos) << r.out;
}

// The comment length of a zip is a 16-bit field, so 65535 is the longest possible. The end record
// is 22 bytes plus the comment and here starts 65557 bytes before the end of the file, which is
// how far back the search has to reach.
TEST(Startup, ArchiveWithLongestCommentIsFound) {
  run_result r = run_with_tail("comment-65535", core_zip_bytes(65535));
  EXPECT_NE(r.out.find("main: argv"), std::string::npos) << r.out;
  EXPECT_EQ(r.status, 0) << r.out;
}

// Files of the appended archive are read once and kept; unmounting the
// archive drops them, and mounting it again serves it afresh.
TEST(Startup, CoreFilesKeptOnlyWhileTheArchiveIsMounted) {
  run_result r = run_with_tail("core-cache", core_zip_bytes(0), {"core_cache"});
  EXPECT_NE(r.out.find("main: core cache true gone true\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.status, 0) << r.out;
}

TEST(Startup, RecordBeyondSearchWindowIsNotFound) {
  // One extra byte moves the record to 65558 bytes before the end, just past the farthest place a
  // valid one can start.
  run_result r = run_with_tail("too-far", core_zip_bytes(65535) + std::string(1, 'x'));
  EXPECT_NE(r.out.find("EOCD not found\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.status, 1) << r.out;
}

TEST(Startup, InvalidStartOffsetIsRefused) {
  std::string zip = core_zip_bytes(0);
  // Without a comment the end record is exactly the last 22 bytes of the archive.
  size_t eocd = zip.size() - 22;
  // Stops the test if the record is not there, since the writes below would then damage some other
  // field.
  ASSERT_EQ(zip.substr(eocd, 4), std::string("PK\x05\x06"));
  // A central directory offset larger than the whole file.
  zip[eocd + 16] = '\xff';
  zip[eocd + 17] = '\xff';
  zip[eocd + 18] = '\xff';
  // The field is little-endian, so ff ff ff 7f reads as 2147483647, the largest value that is
  // still positive as a signed 32-bit number.
  zip[eocd + 19] = '\x7f';
  run_result r = run_with_tail("bad-offset", zip);
  EXPECT_NE(r.out.find("Invalid zip offset: -"), std::string::npos) << r.out;
  EXPECT_EQ(r.status, 1) << r.out;
}

TEST(Startup, CoreFileShadowsGameFile) {
  fs::path dir = prepared("shadow");
  run_result r = run_program(dir, {VANTREL_BARE, "--cwd", fixture("boot/game").string()}, BASE_ENV);
  // Both checks are needed: the game's text would also be missing if the program had died before
  // running any script.
  EXPECT_EQ(r.out.find("game boot script ran"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("main: argv"), std::string::npos) << r.out;
}

TEST(Startup, MainActorArgumentsWithoutCommandLine) {
  run_result r = run_scenario("argv");
  // The closing bracket is part of the match, so a further argument after "1" would fail the test.
  std::string expected = std::string("main: argv [\"") + VANTREL_BARE + "\",\"--main\",\"1\"]";
  EXPECT_NE(r.out.find(expected), std::string::npos) << "status " << r.status << ": " << r.out;
}

TEST(Startup, NoDisplayReportsSdlError) {
  fs::path dir = prepared("no-display");
  // This environment replaces BASE_ENV. It forces the x11 driver onto a display number where no
  // server is expected, so the result does not depend on the desktop the tests run on.
  run_result r = run_program(dir, {VANTREL_BARE}, {"SDL_VIDEO_DRIVER=x11", "DISPLAY=:4093", "WAYLAND_DISPLAY="});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_FALSE(r.out.empty());
  EXPECT_EQ(r.out.find("main: argv"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("xvfb-run"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("SDL_VIDEO_DRIVER"), std::string::npos) << r.out;
}

TEST(Lifetime, IdleActorIsFreedAfterOneSecondAndLastActorExits) {
  run_result r = run_scenario("idle");
  EXPECT_EQ(r.status, 0) << r.out;
  // The lower bound shows that the actor was kept for about a second, with a little room for
  // timing; the upper one catches a program that lingers after its last actor is gone.
  EXPECT_GT(r.seconds, 0.9);
  EXPECT_LT(r.seconds, 5.0);
}

TEST(Lifetime, MessageWithinTheSecondCancelsTheFree) {
  // The second message comes 0.7 s after the first, 1.3 s after the start:
  // it only arrives when the first one cancelled the pending free.
  run_result r = run_scenario("poke", {"poke"});
  EXPECT_NE(r.out.find("main: got first"), std::string::npos) << r.out;
  // With the free still pending, the actor would be gone at about 1.0 s, before this message at
  // 1.3 s.
  EXPECT_NE(r.out.find("main: got second"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("lost"), std::string::npos) << r.out;
  EXPECT_EQ(r.status, 0) << r.out;
}

TEST(Exit, ExitFromRunnerEndsWithItsStatus) {
  run_result r = run_scenario("runner-exit", {"runner_exit"});
  EXPECT_EQ(r.status, 3) << r.out;
  EXPECT_NE(r.out.find("exiter: dispatch exit"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("main: dispatch exit"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("io: dispatch exit"), std::string::npos) << r.out;
  EXPECT_LT(r.seconds, 10.0);
}

TEST(Signals, SigtermDispatchesThenExitsWithOne) {
  fs::path dir = prepared("sigterm");
  // The signal is tied to the "main: ready" output, so it does not hit a program that is still
  // starting.
  run_result r = run_program(dir, {VANTREL_BARE, "sigterm"}, BASE_ENV, "main: ready", SIGTERM);
  EXPECT_EQ(r.status, 1) << r.out;
  size_t main_sig = r.out.find("main: dispatch SIGTERM");
  size_t io_sig = r.out.find("io: dispatch SIGTERM");
  size_t main_exit = r.out.find("main: dispatch exit");
  // These must be ASSERTs: npos is the largest size_t, so with a missing exit line the order
  // checks below would pass.
  ASSERT_NE(main_sig, std::string::npos) << r.out;
  ASSERT_NE(io_sig, std::string::npos) << r.out;
  ASSERT_NE(main_exit, std::string::npos) << r.out;
  EXPECT_LT(main_sig, main_exit);
  EXPECT_LT(io_sig, main_exit);
}

TEST(Exceptions, PrintFormats) {
  run_result r = run_scenario("throws", {"throws"});
  EXPECT_EQ(r.status, 0) << r.out;
  // The match runs on into the next line, so an Error has to be followed by its stack; the plain
  // value below ends at its own newline.
  EXPECT_NE(r.out.find("Unhandled error: Error: boom\n    at "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Unhandled exception: plain\n"), std::string::npos) << r.out;
}

TEST(Exceptions, HandlerTakesThemUntilReplacedByANonFunction) {
  run_result r = run_scenario("handled", {"handled"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("main: handled caught"), std::string::npos) << r.out;
  // An error given to the handler must not be printed as well, while the one thrown after the
  // handler was replaced must be.
  EXPECT_EQ(r.out.find("Unhandled error: Error: caught"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Unhandled error: Error: printed"), std::string::npos) << r.out;
}

TEST(Stress, ManyActorsMessagingWhileSomeAreFreed) {
  run_result r = run_scenario("stress", {"stress"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("main: done"), std::string::npos) << r.out;
  // "ERROR" and "runtime error" are the words AddressSanitizer and UndefinedBehaviorSanitizer use
  // in reports, so in a sanitizer build a report fails the test even when the status is 0.
  EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("runtime error"), std::string::npos) << r.out;
}

TEST(Stress, ThousandActorsCountEveryMessageOnce) {
  run_result r = run_scenario("count", {"count"});
  EXPECT_EQ(r.status, 0) << r.out.substr(0, 2000);
  // Equal totals alone could hide one lost and one doubled message, so the duplicate count must be
  // 0 too.
  EXPECT_NE(r.out.find("main: counted sent 620000 received 620000 chains 20000 duplicates 0\n"), std::string::npos)
      << r.out.substr(0, 2000);
  EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out.substr(0, 2000);
}

}  // namespace
