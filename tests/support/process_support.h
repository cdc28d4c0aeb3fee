// Running the program in a scratch folder and reading what it prints.
#pragma once
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

struct run_result {
  int status;       // exit status, or 128 + signal
  std::string out;  // standard output and error, interleaved
  double seconds;
  double seen_at;  // seconds until `signal_after` appeared, -1 when it never did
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

// A copy of the program in its own folder, which is then its write folder.
inline fs::path installed_program(const std::string &name) {
  fs::path dir = scratch_dir("boot-" + name);
  fs::path bin = fs::path(VANTREL_BINARY_DIR) / "bin";
  fs::copy_file(bin / "vantrel", dir / "vantrel");
  fs::permissions(dir / "vantrel", fs::perms::owner_all);
  for (const char *lib : {"libSDL3.so.0", "libdavuzeza.so"}) fs::create_symlink(bin / lib, dir / lib);
  return dir;
}

// The full path of a program found on PATH; empty when there is none.
inline std::string program_on_path(const std::string &name) {
  const char *path = getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    fs::path candidate = fs::path(dirs.substr(start, end - start)) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  return "";
}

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

// A program started in the background; its output is read as it comes.
struct running_program {
  pid_t pid = -1;
  int fd = -1;
  std::chrono::steady_clock::time_point start;
  run_result r{-1, "", 0, -1};

  double elapsed() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); }
};

// Starts argv in dir with the environment additions in env.
inline running_program start_program(const fs::path &dir, const std::vector<std::string> &args,
                                     const std::vector<std::string> &env = {}) {
  running_program p;
  int pipefd[2];
  if (pipe(pipefd) != 0) {
    p.r.out = "pipe failed";
    return p;
  }
  p.start = std::chrono::steady_clock::now();
  // A machine busy with the other tests may be briefly out of processes.
  for (int tries = 0; (p.pid = fork()) < 0 && errno == EAGAIN && tries < 50; tries++) usleep(100000);
  if (p.pid < 0) {
    p.r.out = std::string("fork failed: ") + strerror(errno);
    close(pipefd[0]);
    close(pipefd[1]);
    return p;
  }
  if (p.pid == 0) {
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
    dprintf(2, "exec %s failed: %s\n", cargs[0], strerror(errno));
    _exit(127);
  }
  close(pipefd[1]);
  p.fd = pipefd[0];
  return p;
}

// Reads output until it holds text (true), the program closes its output,
// or the program has run for `until` seconds (false). An empty text reads
// to the end of the output (true when it came).
inline bool read_until(running_program &p, const std::string &text, double until) {
  auto found = [&] { return !text.empty() && p.r.out.find(text) != std::string::npos; };
  char buf[4096];
  while (p.fd >= 0 && !found()) {
    if (p.elapsed() > until) return false;
    fd_set set;
    FD_ZERO(&set);
    FD_SET(p.fd, &set);
    timeval tv{0, 50000};
    if (select(p.fd + 1, &set, nullptr, nullptr, &tv) > 0) {
      ssize_t n = read(p.fd, buf, sizeof buf);
      if (n > 0) {
        p.r.out.append(buf, n);
      } else {
        close(p.fd);
        p.fd = -1;
      }
    }
  }
  return text.empty() ? p.fd < 0 : found();
}

// Reads the rest of the output and waits for the end, killing the program
// once it has run for `timeout` seconds.
inline run_result finish_program(running_program &p, double timeout = 30) {
  if (p.pid < 0) return p.r;
  if (!read_until(p, "", timeout)) {
    kill(p.pid, SIGKILL);
    p.r.out += "\n[killed after timeout]\n";
    close(p.fd);
    p.fd = -1;
  }
  int status = 0;
  waitpid(p.pid, &status, 0);
  p.r.seconds = p.elapsed();
  p.r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return p.r;
}

// Runs argv in dir; when `signal_after` is seen in the output, sends sig
// (none when 0) and notes the time.
inline run_result run_program(const fs::path &dir, const std::vector<std::string> &args,
                              const std::vector<std::string> &env = {}, const std::string &signal_after = "",
                              int sig = 0, double timeout = 30) {
  running_program p = start_program(dir, args, env);
  if (p.pid < 0) return p.r;
  if (!signal_after.empty() && read_until(p, signal_after, timeout)) {
    if (sig) kill(p.pid, sig);
    p.r.seen_at = p.elapsed();
  }
  return finish_program(p, timeout);
}

inline size_t count_of(const std::string &hay, const std::string &needle) {
  size_t n = 0;
  for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) n++;
  return n;
}
