// How long each runaway count from a script argument takes to be refused
// with a RangeError, timed inside the program over many calls.
#include <benchmark/benchmark.h>
#include "support/process_support.h"

namespace {

void BM_RunawayCallThrows(benchmark::State &state, const char *call) {
  fs::path dir = installed_program(std::string("bench-runaway-") + call);
  for (auto _ : state) {
    run_result r = run_program(dir, {(dir / "vantrel").string(), "--cwd", VANTREL_BENCH_FIXTURES "/runaway", "--call",
                                     call, "--reps", "1000"},
                               {"SDL_AUDIO_DRIVER=dummy"}, "", 0, 120);
    size_t at = r.out.find("seconds ");
    if (r.status != 0 || at == std::string::npos) {
      state.SkipWithError(r.out.c_str());
      break;
    }
    state.SetIterationTime(atof(r.out.c_str() + at + 8));
  }
}

// Registered through a table, one benchmark per call.
const struct {
  const char *name;
  const char *call;
} CALLS[] = {{"ngon_infinity", "ngon"},
             {"arc_2_31", "arc"},
             {"wrapped_2_31", "wrapped"},
             {"createactor_1e8", "createactor"},
             {"nota_sparse_2_32", "nota"}};

int register_calls() {
  for (const auto &c : CALLS)
    benchmark::RegisterBenchmark((std::string("BM_RunawayCallThrows/") + c.name).c_str(), BM_RunawayCallThrows, c.call)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
  return 0;
}

const int registered = register_calls();

}  // namespace

BENCHMARK_MAIN();
