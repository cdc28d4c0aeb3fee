// The program under valgrind's memory checker, for calls into libraries
// whose faults the sanitizer build cannot see inside.
#include "support/process_support.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
// Finds out at compile time whether AddressSanitizer is built in, then runs the installed program
// under valgrind on a fixture and fails on a reported memory error. The test is skipped in such a
// build or when valgrind is not found.
const bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang answers through __has_feature. The test is nested because a preprocessor without that
// operator could not parse it.
const bool SANITIZED = true;
#else
const bool SANITIZED = false;
#endif
#else
const bool SANITIZED = false;
#endif

TEST(Valgrind, PrefdirWritesNothingOutsideItsFolderText) {
  if (SANITIZED) GTEST_SKIP() << "a sanitizer build cannot run under valgrind; its own checks cover this";
  std::string valgrind = program_on_path("valgrind");
  if (valgrind.empty()) GTEST_SKIP() << "valgrind is not installed (tools/setup.sh installs it)";
  fs::path dir = installed_program("prefdir");
  fs::path home = dir / "xdg";
  // Without --error-exitcode valgrind passes on the program's own status, and memory errors would
  // still end in 0.
  run_result r = run_program(dir,
                             {valgrind, "-q", "--error-exitcode=99", (dir / "vantrel").string(), "--cwd",
                              fixture("io/prefdir").string()},
                             {"SDL_AUDIO_DRIVER=dummy", "XDG_DATA_HOME=" + home.string()}, "", 0, 240);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("Invalid "), std::string::npos) << r.out;
  EXPECT_EQ(count_of(r.out, "threw ReferenceError: filename is illegal or insecure\n"), 2u) << r.out;
  EXPECT_NE(r.out.find("got " + (home / "game").string() + "/\n"), std::string::npos) << r.out;
}

}  // namespace
