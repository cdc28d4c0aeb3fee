// Sampling 4-component linear keys, as a player does for each channel of
// each frame: a short track, and a long one where finding the key matters.
#include <benchmark/benchmark.h>
#include "anim.h"

namespace {

sampler linear_track(size_t keys) {
  sampler s;
  s.mode = SAMPLER_LINEAR;
  for (size_t k = 0; k < keys; k++) {
    s.times.push_back(float(k) / float(keys - 1) * ANIMATION_PERIOD);
    s.values.push_back({float(k), float(k) * 2, float(k) * 3, 1});
  }
  return s;
}

void anim_sample_linear(benchmark::State &state) {
  sampler s = linear_track(size_t(state.range(0)));
  float t = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(sample_sampler(s, t));
    t += 0.0007f;
    if (t >= ANIMATION_PERIOD) t = 0;
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(anim_sample_linear)->ArgName("keys")->Arg(4)->Arg(32)->Arg(1024);

}  // namespace

BENCHMARK_MAIN();
