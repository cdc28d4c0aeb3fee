// How long the process takes to end once a script asks it to: with actors
// looping forever, and with many actors asking at once. Each figure is the
// time from the line printed just before the exit to the process's end.
#include <benchmark/benchmark.h>
#include "support/process_support.h"

namespace {

double exit_seconds(const std::string &game, const std::vector<std::string> &extra) {
  fs::path dir = installed_program("bench-exit-" + game);
  std::vector<std::string> args = {(dir / "vantrel").string(), "--cwd", fixture("boot_games/" + game).string()};
  args.insert(args.end(), extra.begin(), extra.end());
  run_result r = run_program(dir, args, {"SDL_AUDIO_DRIVER=dummy"}, "exiting\n", 0, 120);
  return r.seen_at < 0 ? -1 : r.seconds - r.seen_at;
}

void BM_ExitWithActorsLoopingForever(benchmark::State &state) {
  std::string n = std::to_string(state.range(0));
  for (auto _ : state) state.SetIterationTime(exit_seconds("stuck", {"--actors", n}));
}

void BM_ExitCalledByManyActorsAtOnce(benchmark::State &state) {
  std::string n = std::to_string(state.range(0));
  for (auto _ : state) state.SetIterationTime(exit_seconds("callers", {"--actors", n}));
}

BENCHMARK(BM_ExitWithActorsLoopingForever)->Arg(15)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExitCalledByManyActorsAtOnce)->Arg(100)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
