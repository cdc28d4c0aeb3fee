// Running the program in a scratch folder and reading what it prints.
#pragma once
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

struct run_result {
  int status;       // exit status, or 128 + signal
  std::string out;  // standard output and error, interleaved
  double seconds;
};

inline std::string read_file(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_file(const fs::path &p, const std::string &data) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << data;
}

inline fs::path scratch_dir(const std::string &name) {
  fs::path d = fs::path(VANTREL_BINARY_DIR) / "tests" / "scratch" / name;
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

inline fs::path fixture(const std::string &name) { return fs::path(VANTREL_SOURCE_DIR) / "tests" / "fixtures" / name; }

// Packs a folder into a zip with an optional archive comment.
inline void make_zip(const fs::path &folder, const fs::path &zip, size_t comment_bytes = 0) {
  std::string cmd = "python3 -c 'import os,sys,zipfile\n"
                    "z=zipfile.ZipFile(sys.argv[2],\"w\")\n"
                    "for r,_,fs in os.walk(sys.argv[1]):\n"
                    "  for f in fs:\n"
                    "    p=os.path.join(r,f); z.write(p, os.path.relpath(p, sys.argv[1]))\n"
                    "z.comment=b\"c\"*int(sys.argv[3])\n"
                    "z.close()' '" +
                    folder.string() + "' '" + zip.string() + "' " + std::to_string(comment_bytes);
  ASSERT_EQ(system(cmd.c_str()), 0);
}

// Runs argv in dir, calling watch with the child's pid and the output so
// far whenever more arrives and at least every 50 ms.
inline run_result run_program_watched(const fs::path &dir, const std::vector<std::string> &args,
                                      const std::vector<std::string> &env,
                                      const std::function<void(pid_t, const std::string &)> &watch,
                                      double timeout = 30) {
  int pipefd[2];
  if (pipe(pipefd) != 0) return {-1, "pipe failed", 0};
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipefd[1], 1);
    dup2(pipefd[1], 2);
    close(pipefd[0]);
    if (chdir(dir.c_str()) != 0) _exit(126);
    // These programs open no window: SDL's offscreen video needs no X server,
    // so dozens of them starting at once cannot overrun its connection queue.
    // A test that wants another driver names it in env.
    setenv("SDL_VIDEO_DRIVER", "offscreen", 1);
    for (const auto &e : env) putenv(strdup(e.c_str()));
    std::vector<char *> cargs;
    for (const auto &a : args) cargs.push_back(const_cast<char *>(a.c_str()));
    cargs.push_back(nullptr);
    execv(cargs[0], cargs.data());
    _exit(127);
  }
  close(pipefd[1]);
  run_result r{-1, "", 0};
  char buf[4096];
  for (;;) {
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (elapsed > timeout) {
      kill(pid, SIGKILL);
      r.out += "\n[killed after timeout]\n";
      break;
    }
    fd_set set;
    FD_ZERO(&set);
    FD_SET(pipefd[0], &set);
    timeval tv{0, 50000};
    if (select(pipefd[0] + 1, &set, nullptr, nullptr, &tv) > 0) {
      ssize_t n = read(pipefd[0], buf, sizeof buf);
      if (n <= 0) break;
      r.out.append(buf, n);
    }
    if (watch) watch(pid, r.out);
  }
  close(pipefd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

// Runs argv in dir; when `signal_after` is seen in the output, sends sig.
inline run_result run_program(const fs::path &dir, const std::vector<std::string> &args,
                              const std::vector<std::string> &env = {}, const std::string &signal_after = "",
                              int sig = 0, double timeout = 30) {
  bool signalled = signal_after.empty();
  return run_program_watched(
      dir, args, env,
      [&](pid_t pid, const std::string &out) {
        if (!signalled && out.find(signal_after) != std::string::npos) {
          kill(pid, sig);
          signalled = true;
        }
      },
      timeout);
}

inline size_t count_of(const std::string &hay, const std::string &needle) {
  size_t n = 0;
  for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) n++;
  return n;
}
