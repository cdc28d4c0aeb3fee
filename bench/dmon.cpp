// File watching: how soon a write reaches a script's poll callback (and the
// watcher's queue alone, for comparison), how long a burst of 10,000 new
// files takes to be reported whole (against making them unwatched), and
// what a poll of an empty queue costs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>
#include "support/actor_context.h"
#include "qjs_dmon.h"
#include "watch/watch.h"

namespace fs = std::filesystem;

namespace {

using clock_type = std::chrono::steady_clock;
const auto GIVE_UP = std::chrono::seconds(10);

// Counts the creates poll hands over; a poll is one call of pump().
const char *const COUNTER = R"(
var dmon = use_embed('dmon');
var creates = 0;
function count(c) { if (c.action === 'create') creates++; }
function pump() { dmon.poll(count); return creates; }
'ready'
)";

// A fresh folder made the working directory, removed afterwards.
struct scratch_dir {
  fs::path start = fs::current_path();
  fs::path path;
  scratch_dir() {
    char tmpl[] = "/tmp/vantrel_bench_dmon_XXXXXX";
    path = mkdtemp(tmpl);
    fs::current_path(path);
  }
  ~scratch_dir() {
    fs::current_path(start);
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

void touch(const std::string &name) { close(open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644)); }

// An actor with the module and a watch of the working directory.
struct watching_actor {
  actor_context ac;
  JSValue pump = JS_UNDEFINED;
  bool ready = false;
  watching_actor() {
    ready = ac.run(COUNTER) == "ready" && ac.run("dmon.watch()") == "undefined";
    JSValue global = JS_GetGlobalObject(ac.ctx);
    pump = JS_GetPropertyStr(ac.ctx, global, "pump");
    JS_FreeValue(ac.ctx, global);
  }
  ~watching_actor() {
    JS_FreeValue(ac.ctx, pump);
    ffi_unload(ac.ctx);
  }
  int64_t creates() {
    JSValue n = JS_Call(ac.ctx, pump, JS_UNDEFINED, 0, nullptr);
    int64_t out = -1;
    JS_ToInt64(ac.ctx, &out, n);
    JS_FreeValue(ac.ctx, n);
    return out;
  }
  // Polls until want creates have come; false past the deadline.
  bool wait_for(int64_t want) {
    auto deadline = clock_type::now() + GIVE_UP;
    while (creates() < want)
      if (clock_type::now() > deadline) return false;
    return true;
  }
};

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A new file per iteration; the time is from its create to the callback.
void BM_dmon_write_to_callback(benchmark::State &state) {
  scratch_dir dir;
  watching_actor w;
  if (!w.ready) return state.SkipWithError("no watch");
  std::vector<double> us;
  int64_t n = 0;
  for (auto _ : state) {
    auto start = clock_type::now();
    touch("f" + std::to_string(n));
    if (!w.wait_for(++n)) return state.SkipWithError("a change never came");
    std::chrono::duration<double> took = clock_type::now() - start;
    state.SetIterationTime(took.count());
    us.push_back(took.count() * 1e6);
  }
  state.counters["median_us"] = median(us);
}
BENCHMARK(BM_dmon_write_to_callback)->Iterations(2000)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The same through the watcher's queue alone, no script.
void BM_watch_write_to_queue(benchmark::State &state) {
  scratch_dir dir;
  watch_queue queue;
  std::string error;
  watcher *w = watch_start(watch_options{".", &queue}, error);
  if (!w) return state.SkipWithError(error.c_str());
  std::vector<watch_event> got;
  std::vector<double> us;
  int64_t n = 0;
  for (auto _ : state) {
    auto start = clock_type::now();
    touch("f" + std::to_string(n++));
    auto deadline = start + GIVE_UP;
    while (got.size() < size_t(n) && clock_type::now() < deadline) watch_poll(queue, got);
    std::chrono::duration<double> took = clock_type::now() - start;
    state.SetIterationTime(took.count());
    us.push_back(took.count() * 1e6);
  }
  watch_stop(w);
  state.counters["median_us"] = median(us);
}
BENCHMARK(BM_watch_write_to_queue)->Iterations(2000)->UseManualTime()->Unit(benchmark::kMicrosecond);

// 10,000 files made at once; the time runs until the script has every create.
// making_ms and then_ms split the last run: making the files, and the wait
// for the rest of the reports after the last one was made.
void BM_dmon_burst_of_10000_files(benchmark::State &state) {
  const int64_t files = 10000;
  for (auto _ : state) {
    state.PauseTiming();
    auto dir = std::make_unique<scratch_dir>();
    fs::create_directory("burst");
    auto w = std::make_unique<watching_actor>();
    if (!w->ready) return state.SkipWithError("no watch");
    state.ResumeTiming();
    auto start = clock_type::now();
    for (int64_t i = 0; i < files; i++) touch("burst/" + std::to_string(i));
    std::chrono::duration<double, std::milli> made = clock_type::now() - start;
    bool all = w->wait_for(files);
    std::chrono::duration<double, std::milli> whole = clock_type::now() - start;
    state.PauseTiming();
    state.counters["making_ms"] = made.count();
    state.counters["then_ms"] = whole.count() - made.count();
    state.counters["reported"] = static_cast<double>(w->creates());
    w.reset();
    dir.reset();
    if (!all) return state.SkipWithError("not every create came");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * files);
}
BENCHMARK(BM_dmon_burst_of_10000_files)->Iterations(5)->Unit(benchmark::kMillisecond);

// The same burst with nothing watching: what making the files costs alone.
void BM_burst_of_10000_files_unwatched(benchmark::State &state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto dir = std::make_unique<scratch_dir>();
    fs::create_directory("burst");
    state.ResumeTiming();
    for (int i = 0; i < 10000; i++) touch("burst/" + std::to_string(i));
    state.PauseTiming();
    dir.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_burst_of_10000_files_unwatched)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_dmon_idle_poll(benchmark::State &state) {
  scratch_dir dir;
  watching_actor w;
  if (!w.ready) return state.SkipWithError("no watch");
  for (auto _ : state) benchmark::DoNotOptimize(w.creates());
}
BENCHMARK(BM_dmon_idle_poll);

}  // namespace

BENCHMARK_MAIN();
