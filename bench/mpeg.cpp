// MPEG stream speed on videos made here with the ffmpeg command line:
// playing a 10 s 640x360 file with every frame converted to RGBA (as a
// binding does, one allocation per frame), against ffmpeg decoding and
// converting the same file to RGBA on one thread; seeking in a 30 s file;
// opening (the packet pass).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <vector>

#include "mpeg/mpeg.h"
#include "support/bench_videos.h"

namespace {

const std::vector<uint8_t> &ten_seconds() {
  static const std::vector<uint8_t> bytes = bench_video(10);
  return bytes;
}

const std::vector<uint8_t> &thirty_seconds() {
  static const std::vector<uint8_t> bytes = bench_video(30);
  return bytes;
}

struct converting_sink {
  size_t frames = 0;
  static void take(void *user, const mpeg_frame &f) {
    auto *self = static_cast<converting_sink *>(user);
    size_t size = static_cast<size_t>(f.width) * f.height * 4;
    auto *px = static_cast<uint8_t *>(std::malloc(size));
    if (px && mpeg_frame_rgba(f, px)) ++self->frames;
    benchmark::DoNotOptimize(px);
    std::free(px);
  }
  mpeg_sink sink() { return {take, this}; }
};

void BM_PlayTenSecondsToRgba(benchmark::State &state) {
  const auto &bytes = ten_seconds();
  converting_sink c;
  double played = 0;
  for (auto _ : state) {
    state.PauseTiming();
    mpeg_stream *s = mpeg_create(bytes.data(), bytes.size());
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    mpeg_advance(s, 11, c.sink());
    played += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    mpeg_destroy(s);
    state.ResumeTiming();
  }
  static const double ffmpeg = ffmpeg_decode_seconds(bench_video_path(10));
  double ours = static_cast<double>(c.frames) / played;
  double theirs = ffmpeg > 0 ? static_cast<double>(c.frames) / static_cast<double>(state.iterations()) / ffmpeg : 0;
  state.counters["frames/s"] = ours;
  state.counters["ffmpeg frames/s"] = theirs;
  state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
}
BENCHMARK(BM_PlayTenSecondsToRgba)->Unit(benchmark::kMillisecond);

void BM_SeekThirtySeconds(benchmark::State &state) {
  const auto &bytes = thirty_seconds();
  mpeg_stream *s = mpeg_create(bytes.data(), bytes.size());
  converting_sink c;
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> when(0, mpeg_duration(s));
  for (auto _ : state) mpeg_seek(s, when(rng), c.sink());
  mpeg_destroy(s);
}
BENCHMARK(BM_SeekThirtySeconds)->Unit(benchmark::kMillisecond);

void BM_OpenThirtySeconds(benchmark::State &state) {
  const auto &bytes = thirty_seconds();
  for (auto _ : state) mpeg_destroy(mpeg_create(bytes.data(), bytes.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_OpenThirtySeconds)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
