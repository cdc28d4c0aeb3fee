// The video module end to end: a 10 s 640x360 file played through a
// stream's advance with a script callback receiving every frame as a
// surface, against ffmpeg decoding the same file to RGBA on one thread in
// the same run; seeking a 30 s file through the stream with a callback set.
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "support/actor_context.h"
#include "support/bench_videos.h"
#include "support/script_test.h"

namespace {

void put_video(actor_context &ac, const char *name, int seconds) {
  std::vector<uint8_t> bytes = bench_video(seconds);
  set_global(ac.ctx, name, JS_NewArrayBufferCopy(ac.ctx, bytes.data(), bytes.size()));
}

double number(actor_context &ac, const char *src) {
  JSValue v = ac.eval(src);
  double d = 0;
  JS_ToFloat64(ac.ctx, &d, v);
  JS_FreeValue(ac.ctx, v);
  return d;
}

void BM_AdvanceTenSecondsWithCallback(benchmark::State &state) {
  actor_context ac;
  put_video(ac, "ten", 10);
  ac.run("var video = use_embed('video'), frames = 0, s;"
         "function take(surface) { frames++; }");
  double played = 0;
  for (auto _ : state) {
    ac.run("s = video.make_video(ten); s.callback = take");
    auto start = std::chrono::steady_clock::now();
    ac.run("s.advance(11)");
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(took);
    played += took;
    ac.run("s = undefined");
  }
  double frames = number(ac, "frames");
  static const double ffmpeg = ffmpeg_decode_seconds(bench_video_path(10));
  double ours = frames / played;
  double theirs = ffmpeg > 0 ? frames / static_cast<double>(state.iterations()) / ffmpeg : 0;
  state.counters["frames/s"] = ours;
  state.counters["ffmpeg frames/s"] = theirs;
  state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
}
BENCHMARK(BM_AdvanceTenSecondsWithCallback)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_SeekThirtySecondsWithCallback(benchmark::State &state) {
  actor_context ac;
  put_video(ac, "thirty", 30);
  ac.run("var s = use_embed('video').make_video(thirty), frames = 0; s.callback = function () { frames++; }");
  double duration = number(ac, "s.duration()");
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> when(0, duration);
  for (auto _ : state) {
    std::string src = "s.seek(" + std::to_string(when(rng)) + ")";
    ac.run(src.c_str());
  }
  state.counters["frames"] = number(ac, "frames");
}
BENCHMARK(BM_SeekThirtySecondsWithCallback)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
