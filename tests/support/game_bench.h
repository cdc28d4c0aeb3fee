// End-to-end script benchmarks: a game folder written for the run, the
// program started on it, and the figures the game prints read back.
#pragma once
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

inline const char *const BENCH_PROGRAM = VANTREL_SOURCE_DIR "/build/bin/vantrel";

inline void write_file(const fs::path &p, const std::string &text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

inline fs::path game_dir(const std::string &name) {
  fs::path d = fs::temp_directory_path() / ("vantrel-bench-" + name);
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

struct child {
  pid_t pid = -1;
  FILE *out = nullptr;
};

inline child start(const std::vector<std::string> &args) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    setenv("SDL_AUDIO_DRIVER", "dummy", 1);
    setenv("SDL_VIDEO_DRIVER", "offscreen", 0);
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(fds[1]);
  return {pid, fdopen(fds[0], "r")};
}

// Reads lines until one starts with the key; the number after it, or -1.
inline double read_figure(child &c, const std::string &key) {
  char line[4096];
  while (fgets(line, sizeof line, c.out)) {
    std::string l = line;
    size_t at = l.find(key);
    if (at != std::string::npos) return atof(l.c_str() + at + key.size());
  }
  return -1;
}

inline void finish(child &c) {
  kill(c.pid, SIGKILL);
  waitpid(c.pid, nullptr, 0);
  fclose(c.out);
}

inline double run_for_figure(const fs::path &dir, const std::string &key) {
  child c = start({BENCH_PROGRAM, "--cwd", dir.string()});
  double v = read_figure(c, key);
  finish(c);
  return v;
}

// Every line "figure NAME VALUE" the game prints until it prints "done".
inline std::map<std::string, double> run_for_figures(const fs::path &dir) {
  std::map<std::string, double> figures;
  child c = start({BENCH_PROGRAM, "--cwd", dir.string()});
  char line[4096];
  while (fgets(line, sizeof line, c.out)) {
    std::string l = line;
    if (l.rfind("done", 0) == 0) break;
    if (l.rfind("figure ", 0) != 0) continue;
    size_t space = l.find(' ', 7);
    if (space == std::string::npos) continue;
    figures[l.substr(7, space - 7)] = atof(l.c_str() + space + 1);
  }
  finish(c);
  return figures;
}

// A script that times fn over n calls after a warm-up, in microseconds a
// call: the best of seven batches, as other work on the machine only ever
// adds time. Printed with figure.
inline const char *const TIMING_SCRIPT = R"js(
function figure(name, value) { console.print("figure " + name + " " + value + "\n"); }
function time_us(n, fn) {
  for (var i = 0; i < Math.min(n, 20); i++) fn();
  var batch = Math.max(1, Math.ceil(n / 7)), best = Infinity;
  for (var b = 0; b < 7; b++) {
    var t0 = os.now();
    for (var j = 0; j < batch; j++) fn();
    best = Math.min(best, (os.now() - t0) * 1e6 / batch);
  }
  return best;
}
)js";

// A game of the given files run once an iteration, its figures reported as
// the benchmark's counters; main.js gets TIMING_SCRIPT in front.
inline void game_figures(benchmark::State &state, const std::string &name,
                         const std::vector<std::pair<std::string, std::string>> &files) {
  fs::path dir = game_dir(name);
  for (const auto &[file, text] : files) write_file(dir / file, (file == "main.js" ? TIMING_SCRIPT : "") + text);
  std::map<std::string, double> figures;
  for (auto _ : state) figures = run_for_figures(dir);
  if (figures.empty()) state.SkipWithError("the game printed no figures");
  for (const auto &[key, value] : figures) state.counters[key] = value;
}
