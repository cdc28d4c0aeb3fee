// The sprite queue's kernel work for one frame: copy, sort, the vertex pass.
#include <benchmark/benchmark.h>
#include <random>
#include <vector>
#include "sprite.h"

namespace {

// Times the work on a frame's sprite records, made from a fixed seed so that each run sees the
// same data. One benchmark sorts with sort_sprite_queue and then writes a quad per sprite; the
// other runs better_sort_sprites alone. Both copy the unsorted records back inside the timed loop,
// so both figures include that copy.
std::vector<sprite> frame_records(size_t count) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> y(0, 1000);
  std::vector<sprite> v(count);
  for (sprite &s : v) {
    s = sprite{};
    s.layer = int32_t(rng() % 4);
    s.pos = {y(rng), y(rng)};
    s.scale = {1, 1};
    s.center = {0.5f, 0.5f};
    s.color = {1, 1, 1, 1};
    // Made-up object values at eight addresses, 64 to 512: a remainder of 2 gives 64 * 3 = 192. No
    // object lies behind them, so they must not be freed or read.
    s.image = JS_MKPTR(JS_TAG_OBJECT, reinterpret_cast<void *>(uintptr_t(64 * (1 + rng() % 8))));
    sprite_apply(&s);
  }
  return v;
}

void BM_sprite_frame(benchmark::State &state) {
  size_t n = size_t(state.range(0));
  std::vector<sprite> source = frame_records(n), work(n);
  quad_buffers b;
  quad_buffers_new(4 * n, &b);
  for (auto _ : state) {
    // The sort works in place; without this copy later iterations would sort sorted input.
    work = source;
    sort_sprite_queue(work.data(), n);
    // A quad is four vertices of 2 position, 2 uv and 4 colour floats, so sprite 3 starts at pos
    // 24, uv 24 and color 48.
    for (size_t i = 0; i < n; i++)
      sprite_quad(work[i], {0, 0, 16, 16}, {0, 0, 1, 1}, b.pos + 8 * i, b.uv + 8 * i, b.color + 16 * i);
    benchmark::DoNotOptimize(b.pos[0]);
  }
  quad_buffers_free(&b);
  state.SetItemsProcessed(int64_t(state.iterations() * n));
}
BENCHMARK(BM_sprite_frame)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_comparison_sort(benchmark::State &state) {
  size_t n = size_t(state.range(0));
  std::vector<sprite> source = frame_records(n), work(n);
  for (auto _ : state) {
    work = source;
    better_sort_sprites(work.data(), n);
    benchmark::DoNotOptimize(work[0].pos.X);
  }
  state.SetItemsProcessed(int64_t(state.iterations() * n));
}
BENCHMARK(BM_comparison_sort)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
