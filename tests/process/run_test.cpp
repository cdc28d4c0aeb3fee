// The run command as a user calls it: from any folder, with a game folder
// relative to there.
#include "support/process_support.h"

namespace {

const fs::path RUN = fs::path(VANTREL_SOURCE_DIR) / "tools" / "run.sh";

TEST(RunCommand, AFolderThatDoesNotExistIsNamed) {
  fs::path here = scratch_dir("run-missing");
  run_result r = run_program(here, {"/bin/bash", RUN.string(), "no-such-game"});
  EXPECT_NE(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("no-such-game"), std::string::npos) << r.out;
}

TEST(RunCommand, ARelativeFolderIsTakenFromWhereItIsCalled) {
  fs::path here = fs::path(VANTREL_SOURCE_DIR) / "tests" / "fixtures" / "boot_games";
  run_result r = run_program(here, {"/bin/bash", RUN.string(), "hello"}, {"SDL_VIDEO_DRIVER=offscreen"}, "", 0, 280);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("]: hello world"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("== building the engine"), std::string::npos) << r.out;
}

}  // namespace
