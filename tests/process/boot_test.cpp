// The bootstrap from the outside: the log format and file, exits, signals,
// orders, documentation pages, the IO actor and two hosts on loopback.
#include <regex>
#include <sstream>
#include "support/process_support.h"

namespace {

// Runs the built program as a separate process and judges it by its exit status, its output, its
// running time and the files it leaves. Each test takes an installed folder under a name of its
// own, so logs and generated files do not mix, and most point the program at a fixture game with
// --cwd. The games print marker lines, which the tests then search for in the captured output. The
// dummy audio driver keeps the runs independent of a sound device.
const std::vector<std::string> ENV = {"SDL_AUDIO_DRIVER=dummy"};
// The whole line must match. Minutes need two digits while hours and seconds may have one, so
// 9:05:3.07 fits and 9:5:03.07 does not.
const char *LOG_LINE =
    R"(^\[[0-9a-f]{6}\] \[[A-Z][a-z]{2} \d{1,2} \d{4} \d{1,2}:\d\d:\d{1,2}\.\d\d\] .*:\d+: \[script \d\]: .*$)";

fs::path installed(const std::string &name) { return installed_program(name); }

fs::path game(const std::string &name) { return fixture("boot_games/" + name); }

// The folder holds the program and receives its log, while name only selects the fixture game.
// Extra arguments follow the game folder on the command line.
run_result run_game(const fs::path &dir, const std::string &name, std::vector<std::string> extra = {},
                    const std::string &signal_after = "", int sig = 0) {
  std::vector<std::string> args = {(dir / "vantrel").string(), "--cwd", game(name).string()};
  args.insert(args.end(), extra.begin(), extra.end());
  return run_program(dir, args, ENV, signal_after, sig);
}

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  // The newline is stripped, and one at the very end of the text adds no empty line.
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The records of the output: lines that start like one.
std::vector<std::string> records(const std::string &text) {
  // Six characters between the brackets put the closing one at index 7. Plain prints and the later
  // lines of a record that spans several are left out.
  std::vector<std::string> out;
  for (const std::string &l : lines_of(text))
    if (l.size() > 9 && l[0] == '[' && l[7] == ']') out.push_back(l);
  return out;
}

// Children taken from the actors booted ahead of need and children booted
// whole see the same arguments, globals and members.
TEST(Boot, ActorsBootedAheadSeeWhatAWholeBootGives) {
  fs::path dir = installed("warm");
  run_result r = run_game(dir, "warm");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("warm children alike: true\n"), std::string::npos) << r.out;
  // The expected text has the literal word ID where an actor's id would stand, so the match does
  // not depend on a generated value.
  EXPECT_NE(r.out.find("first child saw: {\"argv\":[\"spawn\",\"--id\",\"ID\",\"--overling\","), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\"label\":\"x\""), std::string::npos) << r.out;
}

// A module file the game adds after actors were booted ahead with the core's
// module is the one a new actor loads: the early boot is dropped.
TEST(Boot, ActorsBootedAheadAreDroppedWhenTheirFilesChange) {
  fs::path dir = installed("warm-shadow");
  // The scripts are copied next to the program, which is then started without --cwd, so its own
  // folder is the game.
  for (const char *f : {"main.js", "child.js"}) fs::copy_file(game("warm_shadow") / f, dir / f);
  run_result r = run_program(dir, {(dir / "vantrel").string()}, ENV);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("child sees the game's nota: true\n"), std::string::npos) << r.out;
}

TEST(Boot, HelloWorldLogsToStdoutAndTheLogFile) {
  fs::path dir = installed("hello");
  run_result r = run_game(dir, "hello");
  EXPECT_EQ(r.status, 0) << r.out;
  // Stricter than LOG_LINE: it also fixes the source line and the script number of the message.
  std::regex hello(R"(^\[[0-9a-f]{6}\] \[[A-Z][a-z]{2} \d{1,2} \d{4} \d{1,2}:\d\d:\d{1,2}\.\d\d\] .*main\.js:1: \[script 2\]: hello world$)");
  std::regex online(R"(\]: actor [0-9a-f]{32} online\.$)");
  int hellos = 0, onlines = 0;
  for (const std::string &l : lines_of(r.out)) {
    if (std::regex_search(l, hello)) hellos++;
    if (std::regex_search(l, online)) onlines++;
  }
  EXPECT_EQ(hellos, 1) << r.out;
  EXPECT_EQ(onlines, 2) << r.out;
  std::string log = read_file(dir / ".vantrel" / "log.txt");
  // Compares whole lists, so the file must hold the same records as standard output and in the
  // same order.
  EXPECT_EQ(records(log), records(r.out)) << log;
  std::regex any(LOG_LINE);
  for (const std::string &l : records(log)) EXPECT_TRUE(std::regex_match(l, any)) << l;
}

TEST(Boot, ASaveInThePerUserFolderIsReadBackByTheNextRun) {
  fs::path dir = installed("save");
  fs::path data = scratch_dir("boot-save-data");
  std::vector<std::string> env = ENV;
  // Sends the per-user folder to a scratch one. Both runs get the same environment, which is how
  // the second finds the slot the first wrote.
  env.push_back("XDG_DATA_HOME=" + data.string());
  std::vector<std::string> args = {(dir / "vantrel").string(), "--cwd", game("save").string()};
  run_result first = run_program(dir, args, env);
  EXPECT_EQ(first.status, 0) << first.out;
  EXPECT_NE(first.out.find("]: saved"), std::string::npos) << first.out;
  EXPECT_EQ(read_file(data / "savegame" / "slot.txt"), "level 7");
  run_result second = run_program(dir, args, env);
  EXPECT_EQ(second.status, 0) << second.out;
  EXPECT_NE(second.out.find("]: loaded level 7"), std::string::npos) << second.out;
  // The log stayed where it was first opened, whole.
  EXPECT_NE(read_file(dir / ".vantrel" / "log.txt").find("choosing the save folder"), std::string::npos);
}

struct failed_start {
  std::vector<std::string> args;  // after the program; "GAME:<name>" is a fixture game folder
  std::string named;               // the output names this
};

TEST(Boot, AGameThatCannotStartEndsWithStatusOne) {
  // The folder without main.js appears twice because the output must name both the missing file
  // and the folder.
  const failed_start cases[] = {
      {{"frobnicate"}, "frobnicate"},
      {{"--help"}, "main.js"},
      {{"--cwd", "GAME:nomain"}, "main.js"},
      {{"--cwd", "GAME:nomain"}, "nomain"},
      {{"--cwd", "GAME:syntax"}, "main.js:2"},
  };
  fs::path dir = installed("failed-start");
  for (const failed_start &c : cases) {
    std::vector<std::string> args = {(dir / "vantrel").string()};
    // Searching backwards from position 0 tests for a prefix. "GAME:nomain" loses its first five
    // characters and becomes the path of the nomain fixture; other arguments pass unchanged.
    for (const std::string &a : c.args) args.push_back(a.rfind("GAME:", 0) == 0 ? game(a.substr(5)).string() : a);
    run_result r = run_program(dir, args, ENV);
    EXPECT_EQ(r.status, 1) << c.args[0] << "\n" << r.out;
    EXPECT_NE(r.out.find(c.named), std::string::npos) << c.named << "\n" << r.out;
  }
}

TEST(Boot, AnErrorAtTheStartOfAProgramGivesItsOwnColumn) {
  fs::path dir = installed("column");
  run_result r = run_game(dir, "column");
  // The closing parenthesis matters: without it, column 12 would match as well.
  EXPECT_NE(r.out.find("main.js:1:1)"), std::string::npos) << r.out;
}

// Pairs an example folder with text that its output must contain; the order of the lines is not
// checked.
struct example_run {
  const char *folder;
  std::vector<std::string> expected;  // lines the run must print
};

TEST(Boot, TheExamplesRun) {
  const example_run examples[] = {
      {"pingpong", {"main caught the ball (6 hits)", "the partner counted 3 catches; game over"}},
      {"workshop",
       {"run 1 of the workshop", "workers answered 9, 16, 25", "a visitor from another process asks: what did you make?",
        "the workshop answered: the workers made 9, 16, 25"}},
  };
  for (const example_run &e : examples) {
    fs::path dir = installed(std::string("example-") + e.folder);
    fs::path data = scratch_dir(std::string("example-data-") + e.folder);
    std::vector<std::string> env = ENV;
    // The workshop is expected to report run 1, so its data goes to a folder of its own, not the
    // user's, where an earlier run could have left something.
    env.push_back("XDG_DATA_HOME=" + data.string());
    fs::path folder = fs::path(VANTREL_SOURCE_DIR) / "examples" / e.folder;
    run_result r = run_program(dir, {(dir / "vantrel").string(), "--cwd", folder.string(), "--port", "47391"}, env);
    EXPECT_EQ(r.status, 0) << e.folder << "\n" << r.out;
    for (const std::string &line : e.expected) EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  }
}

TEST(Boot, WithoutItsOwnExitTheLastActorRuleEndsIt) {
  fs::path dir = installed("idle");
  run_result r = run_game(dir, "idle");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("idle game ran"), std::string::npos) << r.out;
  // The lower bound shows that the process lingers before it ends by itself, and the upper bound
  // catches one that stays too long.
  EXPECT_GE(r.seconds, 1.0);
  EXPECT_LT(r.seconds, 4.0);
}

TEST(Boot, SigtermEndsWithOneAfterTheExitDispatch) {
  fs::path dir = installed("sigterm");
  // The signal waits for the game's "ready" line, so it does not arrive while the script is still
  // starting.
  run_result r = run_game(dir, "sigterm", {}, "ready\n", SIGTERM);
  EXPECT_EQ(r.status, 1) << r.out;
  size_t sig = r.out.find("SIGTERM dispatched");
  size_t exit = r.out.find("exit dispatched");
  // Both positions must be found before they are compared: npos is the largest value, so a missing
  // exit line would otherwise pass as coming later.
  ASSERT_NE(sig, std::string::npos) << r.out;
  ASSERT_NE(exit, std::string::npos) << r.out;
  EXPECT_LT(sig, exit);
}

TEST(Boot, ActorsAppendWholeRecordsToOneLogFile) {
  fs::path dir = installed("manylogs");
  run_result r = run_game(dir, "manylogs");
  EXPECT_EQ(r.status, 0) << r.out;
  std::vector<std::string> logged = records(read_file(dir / ".vantrel" / "log.txt"));
  std::regex any(LOG_LINE);
  int kept = 0;
  for (const std::string &l : logged) {
    EXPECT_TRUE(std::regex_match(l, any)) << l;
    if (l.find("]: record ") != std::string::npos) kept++;
  }
  // Three times forty is 120 record lines. Two records run together on one line could still match
  // the pattern, but would lower this count.
  EXPECT_EQ(kept, 3 * 40);
  EXPECT_EQ(logged.size(), records(r.out).size());
}

TEST(Boot, StdoutStillLogsWhenTheWriteFolderCannotTakeTheLog) {
  fs::path dir = installed("nolog");
  // A plain file in this place prevents a folder of the same name from being made, so the log
  // cannot be opened.
  write_file(dir / ".vantrel", "a file where the log folder would go");
  run_result r = run_game(dir, "hello");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("]: hello world"), std::string::npos) << r.out;
}

TEST(Boot, HelpAndVersionPrintAndEnd) {
  fs::path dir = installed("help");
  run_result help = run_program(dir, {(dir / "vantrel").string(), "help"}, ENV);
  EXPECT_EQ(help.status, 0) << help.out;
  // One unbroken string fixes the topics, their alphabetical order and the version line right
  // after them.
  EXPECT_NE(help.out.find("Usage: vantrel help TOPIC\nGive help with a specific command.\n"
                          "about\napi\nhelp\ninput\nmakedoc\nplay\nspawn\nversion\nVantrel version "),
            std::string::npos)
      << help.out;
  const struct {
    const char *topic;
    const char *usage;
  } topics[] = {
      {"play", "Usage: vantrel play \nPlay the game present in this folder.\n"},
      {"spawn", "Usage: vantrel spawn TOPIC\nSpawn a new vantrel actor.\n"},
      {"api", "Usage: vantrel api OBJECT\nPrint the API for an object as markdown."},
  };
  for (const auto &t : topics) {
    run_result topic = run_program(dir, {(dir / "vantrel").string(), "help", t.topic}, ENV);
    EXPECT_EQ(topic.status, 0) << t.topic;
    EXPECT_NE(topic.out.find(t.usage), std::string::npos) << topic.out;
  }
  run_result version = run_program(dir, {(dir / "vantrel").string(), "version"}, ENV);
  EXPECT_EQ(version.status, 0);
  EXPECT_NE(version.out.find("Vantrel version 0.1.0 [dev]\n"), std::string::npos) << version.out;
}

TEST(Boot, MakedocWritesMarkdownPages) {
  fs::path dir = installed("makedoc");
  run_result r = run_program(dir, {(dir / "vantrel").string(), "makedoc"}, ENV);
  EXPECT_EQ(r.status, 0) << r.out;
  // The number of pages comes before this text and is left unchecked, so adding a documented
  // module does not break the test.
  EXPECT_NE(r.out.find("pages to " + (dir / "doc").string() + ".\n"), std::string::npos) << r.out;
  std::string json = read_file(dir / "doc" / "json.md");
  // A result of 0 means the page starts with its heading, not merely that it contains one.
  EXPECT_EQ(json.rfind("# json\n", 0), 0u) << json;
  EXPECT_NE(json.find("### encode(value, replacer, space, whitelist) <sub>function</sub>\nEncode a value as JSON text.\n"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("**Returns**: The JSON text.\n"), std::string::npos) << json;
  EXPECT_TRUE(fs::exists(dir / "doc" / "io.md"));
  EXPECT_TRUE(fs::exists(dir / "doc" / "c_types" / "PHYSFS_File.md"));
}

TEST(Boot, DeadSubscribersAreDropped) {
  fs::path dir = installed("deadsub");
  run_result r = run_game(dir, "deadsub");
  EXPECT_EQ(r.status, 0) << r.out;
  // Exactly one subscription must be seen; with none, the check below for failed sends would prove
  // nothing.
  EXPECT_EQ(count_of(r.out, "subscribing: "), 1u) << r.out;
  EXPECT_EQ(r.out.find("Some messages failed to send"), std::string::npos) << r.out;
}

TEST(Boot, PlayRunsTheGameWithoutSpinningInBoot) {
  fs::path dir = installed("play");
  run_result r = run_game(dir, "play", {"play"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("]: played main.js"), std::string::npos) << r.out;
  // With no game folder given and no main.js beside the program, the play command prints a hint
  // and ends with 0, whereas a plain start without main.js ends with 1.
  run_result none = run_program(dir, {(dir / "vantrel").string(), "play"}, ENV);
  EXPECT_EQ(none.status, 0) << none.out;
  EXPECT_NE(none.out.find("]: No game yet! Make main.js to get started!"), std::string::npos) << none.out;
}

// Whether this build has the network module the portal needs.
bool has_enet(const fs::path &dir) {
  // The script catches the error of a missing module and exits either way, so the printed marker
  // alone tells the two cases apart.
  write_file(dir / "probe" / "main.js",
             "try { if (typeof use_embed('enet').create_host === 'function') console.print('enet yes\\n'); } catch (e) {} os.exit(0);");
  run_result r = run_program(dir, {(dir / "vantrel").string(), "--cwd", (dir / "probe").string()}, ENV);
  return r.out.find("enet yes") != std::string::npos;
}

TEST(Boot, PortalAndContactOnLoopbackRefuseForgedEnvelopes) {
  fs::path server_dir = installed("portal");
  fs::path client_dir = installed("contact");
  if (!has_enet(client_dir)) GTEST_SKIP() << "no enet module in this build";
  // Ports fall between 20000 and 39999, for example 25000 for process id 45000, so test processes
  // running side by side are unlikely to collide.
  std::string port = std::to_string(20000 + getpid() % 20000);
  // Running a game blocks until it ends, so the server runs in a forked child. The two share no
  // memory afterwards, which is why the server's output comes back through a file.
  pid_t server = fork();
  if (server == 0) {
    run_result s = run_game(server_dir, "portal", {"--port", port});
    write_file(server_dir / "server.out", s.out);
    // Leaves at once, so the child neither goes on to run the remaining tests nor performs the
    // parent's exit handlers.
    _exit(0);
  }
  // Gives the server 0.7 seconds to start listening; nothing here confirms that it has.
  usleep(700000);
  run_result c = run_game(client_dir, "contact", {"--port", port});
  int st = 0;
  // The output file is complete only after the child has ended, so this wait must come before the
  // read.
  waitpid(server, &st, 0);
  std::string s = read_file(server_dir / "server.out");
  EXPECT_EQ(c.status, 0) << c.out << s;
  EXPECT_NE(c.out.find("round trip pong"), std::string::npos) << c.out;
  EXPECT_NE(c.out.find("portal still answers pong"), std::string::npos) << c.out << s;
  EXPECT_NE(s.find("Refused a \"stop\" envelope from"), std::string::npos) << s;
  EXPECT_NE(s.find("Refused an envelope from"), std::string::npos) << s;
  EXPECT_NE(s.find("Refused a \"greet\" envelope from"), std::string::npos) << s;
  EXPECT_NE(s.find("Refused a malformed envelope from"), std::string::npos) << s;
  // A refusal in the log is not enough: these two lines would show that a forged message was
  // delivered or acted on after all.
  EXPECT_EQ(s.find("portal got sneak"), std::string::npos) << s;
  EXPECT_EQ(s.find("Got the message to destroy self."), std::string::npos) << s;
}

}  // namespace
