// How the process ends when it is asked to: with actors stuck in scripts,
// with many callers at once, and with exit listeners that misbehave.
#include "support/process_support.h"

namespace {

const std::vector<std::string> ENV = {"SDL_AUDIO_DRIVER=dummy"};

run_result run_game(const std::string &name, const std::vector<std::string> &extra) {
  fs::path dir = installed_program("exit-" + name);
  std::vector<std::string> args = {(dir / "vantrel").string(), "--cwd", fixture("boot_games/" + name).string()};
  args.insert(args.end(), extra.begin(), extra.end());
  return run_program(dir, args, ENV, "", 0, 60);
}

struct exit_case {
  const char *what;
  const char *game;
  std::vector<std::string> args;
  int status;
  size_t exit_heard;  // lines "spinner heard exit"
};

// Scripts still running are interrupted, so every runner is joined (SDL
// names each one it was not given back), every actor still hears "exit",
// and the first caller's status is the process's.
TEST(Exit, EndsWithTheFirstStatusAndEveryRunnerJoined) {
  const exit_case cases[] = {
      {"15 actors looping forever", "stuck", {}, 3, 15},
      {"an exit listener looping forever", "stuck", {"--actors", "2", "--listener", "loop", "--status", "5"}, 5, 2},
      {"100 actors calling exit at once, a listener calling it again", "callers", {}, 4, 0},
  };
  for (const exit_case &c : cases) {
    run_result r = run_game(c.game, c.args);
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.out;
    EXPECT_NE(r.out.find("exiting\n"), std::string::npos) << c.what << "\n" << r.out;
    EXPECT_EQ(r.out.find("Leaked thread"), std::string::npos) << c.what << "\n" << r.out;
    EXPECT_EQ(r.out.find("interrupted"), std::string::npos) << c.what << "\n" << r.out;
    EXPECT_EQ(count_of(r.out, "spinner heard exit\n"), c.exit_heard) << c.what << "\n" << r.out;
  }
}

// The main program's actor freed right after an uncaught error (its top
// level, a later call, or running out of memory) ends the process with 1;
// one that recovered, or never failed, with 0.
TEST(Exit, MainActorDyingOfAnErrorEndsWithOne) {
  const struct {
    const char *how;
    int status;
  } cases[] = {{"memory", 1}, {"throwing", 1}, {"late", 1}, {"recovers", 0}, {"nothing", 0}};
  for (const auto &c : cases) {
    run_result r = run_game("fails", {"--how", c.how});
    EXPECT_EQ(r.status, c.status) << c.how << "\n" << r.out;
    EXPECT_NE(r.out.find(std::string("failing by ") + c.how), std::string::npos) << r.out;
  }
}

}  // namespace
