// Mixing cost as a share of one core for real-time 48 kHz stereo output:
// half mono and half stereo voices, steps 0.9 to 1.1, panned and looping.
#include <benchmark/benchmark.h>
#include <random>
#include <vector>
#include "mixer/mixer.h"

namespace {

constexpr int64_t CHUNK = 1024;
constexpr double OUTPUT_RATE = 48000;

struct scene {
  std::vector<mixer_source *> sources;
  std::vector<mixer_voice> voices;
  ~scene() {
    for (mixer_source *s : sources) mixer_source_free(s);
  }
};

// Eight mono and eight stereo sources of 0.7 to 1.4 s of noise.
void load_sources(scene &sc) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
  for (int i = 0; i < 16; i++) {
    int channels = 1 + i % 2;
    std::vector<float> samples(size_t(MIXER_RATE * (0.7 + 0.05 * i)) * size_t(channels));
    for (float &x : samples) x = noise(rng);
    sc.sources.push_back(mixer_source_new(samples.data(), samples.size(), MIXER_RATE, channels));
  }
}

void play_voices(scene &sc, int count) {
  for (int i = 0; i < count; i++) {
    double t = count > 1 ? double(i) / (count - 1) : 0.5;
    mixer_voice v = mixer_play(sc.sources[size_t(i) % sc.sources.size()]);
    mixer_voice_set(v, MIXER_SPEED, 0.9 + 0.2 * t);
    mixer_voice_set(v, MIXER_PAN, -1 + 2 * t);
    mixer_voice_set(v, MIXER_VOLUME, 4.0 / count);
    mixer_voice_set(v, MIXER_LOOP, 1);
    sc.voices.push_back(v);
  }
}

void mix_voices(benchmark::State &state) {
  mixer_init();
  scene sc;
  load_sources(sc);
  play_voices(sc, int(state.range(0)));
  std::vector<float> out(2 * CHUNK);
  for (auto _ : state) {
    mixer_mix(out.data(), CHUNK);
    benchmark::DoNotOptimize(out.data());
  }
  mixer_counts c;
  mixer_count(&c);
  if (c.voices != state.range(0)) state.SkipWithError("voices ended early");
  double frames = double(state.iterations()) * CHUNK;
  // Seconds spent per second of output, as a percentage.
  state.counters["core_pct"] = benchmark::Counter(
      frames / OUTPUT_RATE / 100, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetItemsProcessed(int64_t(frames) * state.range(0));
}

}  // namespace

BENCHMARK(mix_voices)->Arg(32)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
