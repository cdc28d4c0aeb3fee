// make_texture of a 1024 x 1024 PNG against stb_image alone in the same run,
// and the copy pixels() makes of a 4096 x 4096 surface.
#include <benchmark/benchmark.h>
#include <stb_image.h>
#include <chrono>
#include <vector>
#include "support/actor_context.h"
#include "support/image_files.h"

namespace {

using bytes = std::vector<uint8_t>;

// Gradients with a little noise: about as hard to inflate as a game's art.
bytes test_png(int side) {
  bytes pixels(size_t(side) * size_t(side) * 4);
  uint32_t noise = 1;
  for (size_t i = 0; i < pixels.size(); i += 4) {
    size_t x = (i / 4) % size_t(side), y = (i / 4) / size_t(side);
    noise = noise * 1664525u + 1013904223u;
    pixels[i] = uint8_t(x + (noise >> 30));
    pixels[i + 1] = uint8_t(y);
    pixels[i + 2] = uint8_t((x ^ y) >> 2);
    pixels[i + 3] = 255;
  }
  return image_files::png(side, side, pixels);
}

const bytes &shared_png() {
  static const bytes png = test_png(1024);
  return png;
}

// graphics.make_texture called as a script calls it, its surface released.
struct texture_maker {
  actor_context ac;
  JSValue fn, buffer;
  texture_maker() {
    fn = ac.eval("use_embed('graphics').make_texture");
    buffer = JS_NewArrayBufferCopy(ac.ctx, shared_png().data(), shared_png().size());
  }
  ~texture_maker() {
    JS_FreeValue(ac.ctx, buffer);
    JS_FreeValue(ac.ctx, fn);
  }
  bool make() {
    JSValue s = JS_Call(ac.ctx, fn, JS_UNDEFINED, 1, &buffer);
    bool ok = !JS_IsException(s);
    JS_FreeValue(ac.ctx, s);
    return ok;
  }
};

void stb_load(const bytes &png) {
  int w, h, n;
  stbi_uc *p = stbi_load_from_memory(png.data(), int(png.size()), &w, &h, &n, 4);
  benchmark::DoNotOptimize(p);
  stbi_image_free(p);
}

void BM_StbLoadPng(benchmark::State &state) {
  for (auto _ : state) stb_load(shared_png());
}
BENCHMARK(BM_StbLoadPng)->Unit(benchmark::kMillisecond);

void BM_MakeTexturePng(benchmark::State &state) {
  texture_maker maker;
  for (auto _ : state)
    if (!maker.make()) state.SkipWithError("make_texture failed");
}
BENCHMARK(BM_MakeTexturePng)->Unit(benchmark::kMillisecond);

// Both in turn within each iteration, so the ratio sees the same machine
// state; speed_of_stb is stb's time over make_texture's.
void BM_MakeTextureAgainstStb(benchmark::State &state) {
  using clock_type = std::chrono::steady_clock;
  texture_maker maker;
  clock_type::duration stb_time{}, make_time{};
  for (auto _ : state) {
    auto t0 = clock_type::now();
    stb_load(shared_png());
    auto t1 = clock_type::now();
    if (!maker.make()) state.SkipWithError("make_texture failed");
    auto t2 = clock_type::now();
    stb_time += t1 - t0;
    make_time += t2 - t1;
  }
  state.counters["speed_of_stb"] =
      std::chrono::duration<double>(stb_time).count() / std::chrono::duration<double>(make_time).count();
}
BENCHMARK(BM_MakeTextureAgainstStb)->Unit(benchmark::kMillisecond);

void BM_SurfacePixels(benchmark::State &state) {
  actor_context ac;
  JSValue fn = ac.eval(
      "var s = use_embed('graphics').make_surface([4096, 4096]); s.fill([1, 0.5, 0.25, 1]);"
      " (function () { return s.pixels(); })");
  for (auto _ : state) {
    JSValue buffer = JS_Call(ac.ctx, fn, JS_UNDEFINED, 0, nullptr);
    if (JS_IsException(buffer)) state.SkipWithError("pixels failed");
    benchmark::DoNotOptimize(buffer);
    JS_FreeValue(ac.ctx, buffer);
  }
  JS_FreeValue(ac.ctx, fn);
  state.SetBytesProcessed(int64_t(state.iterations()) * 4096 * 4096 * 4);
}
BENCHMARK(BM_SurfacePixels)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
