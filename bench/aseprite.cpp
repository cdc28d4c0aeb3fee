// Loading and compositing a 64-frame 256 x 256 document of 4 zlib layers,
// against zlib alone inflating the same cels, in the same run.
#include <benchmark/benchmark.h>
#include <zlib.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include "aseprite/aseprite.h"
#include "support/aseprite_writer.h"

namespace {

const int SIDE = 256, FRAMES = 64, LAYERS = 4;

// Holds the finished file and, beside it, the same compressed streams that were put into it, so
// both sides of the comparison inflate identical bytes.
struct fixture {
  ase_bytes document;
  std::vector<ase_bytes> streams;  // every cel's zlib stream
};

// An opaque, slightly noisy background under three moving discs with soft
// edges: much like a sprite's layers, neither empty nor incompressible.
ase_bytes layer_pixels(int layer, int frame) {
  ase_bytes p(size_t(SIDE) * SIDE * 4);
  // The seed differs for each pair of layer and frame but is fixed between runs, so the compressed
  // sizes and the work stay the same from run to run.
  uint32_t noise = uint32_t(layer * 7919 + frame * 104729 + 1);
  // The disc moves one pixel right each frame and steps down four, jumping back up every 16
  // frames. Layer 1 starts at (104, 108) with radius 50. Layer 3 in frame 63 is at (247, 128) with
  // radius 70 and is cut off by the right edge.
  const int cx = 64 + layer * 40 + frame, cy = 128 + (frame % 16) * 4 - layer * 20, radius = 40 + layer * 10;
  for (int y = 0; y < SIDE; y++) {
    for (int x = 0; x < SIDE; x++) {
      uint8_t *q = &p[(size_t(y) * SIDE + size_t(x)) * 4];
      noise = noise * 1664525u + 1013904223u;
      if (layer == 0) {
        // The shift keeps the top three bits, 0 to 7, so blue stays within 96 to 103. The high
        // bits are used because the low bits of such a generator repeat after very few steps.
        q[0] = uint8_t(x), q[1] = uint8_t(y), q[2] = uint8_t(96 + (noise >> 29)), q[3] = 255;
        continue;
      }
      int dx = x - cx, dy = y - cy, d2 = dx * dx + dy * dy, r2 = radius * radius;
      if (d2 >= r2) continue;
      // Alpha grows from the rim inwards and is capped below. For radius 50, r2 is 2500, so the
      // centre gives 312, cut to 255, and full opacity starts where d2 is 460 or less, about 21
      // pixels from the centre.
      int edge = (r2 - d2) / 8;
      q[0] = uint8_t(x * 3 + frame), q[1] = uint8_t(y * 5 + layer * 40), q[2] = uint8_t((x ^ y) + (noise >> 30));
      q[3] = uint8_t(edge > 255 ? 255 : edge);
    }
  }
  return p;
}

fixture make_fixture() {
  fixture f;
  std::vector<ase_frame> frames(FRAMES);
  // Layers are declared once, in the first frame. The cels of all frames then refer to them by
  // their position in this order, so this loop and cel.layer must agree.
  for (int i = 0; i < LAYERS; i++) {
    ase_layer l;
    l.name = "layer " + std::to_string(i);
    frames[0].chunks.push_back(ase_layer_chunk(l));
  }
  for (int fr = 0; fr < FRAMES; fr++) {
    for (int i = 0; i < LAYERS; i++) {
      ase_cel cel;
      cel.layer = uint16_t(i);
      f.streams.push_back(ase_zlib(layer_pixels(i, fr)));
      frames[size_t(fr)].chunks.push_back(ase_compressed_cel(cel, SIDE, SIDE, f.streams.back()));
    }
  }
  ase_header header;
  header.width = SIDE;
  header.height = SIDE;
  f.document = ase_document(header, frames);
  return f;
}

// Built on the first call and shared by the three benchmarks. Each fetches it before its timed
// loop, so drawing and compressing the layers is never measured.
const fixture &shared_fixture() {
  static const fixture f = make_fixture();
  return f;
}

void load_document(const fixture &f) {
  auto doc = aseprite_load(f.document.data(), f.document.size());
  if (!doc) {
    fprintf(stderr, "load failed: %s\n", aseprite_GetError());
    abort();
  }
  benchmark::DoNotOptimize(doc->frames.back().pixels.data());
}

void inflate_cels(const fixture &f, ase_bytes &out) {
  for (const ase_bytes &s : f.streams) {
    // uncompress reads this as the room available and overwrites it with the size produced, so it
    // is set afresh for each stream.
    uLongf n = uLongf(out.size());
    if (uncompress(out.data(), &n, s.data(), uLong(s.size())) != Z_OK) abort();
    benchmark::DoNotOptimize(out.data());
  }
}

// The size of all cels once inflated: 256 * 256 * 4 bytes, times 4 layers and 64 frames, is
// 67,108,864. Both throughput figures use it, so they can be compared directly.
size_t decoded_bytes() { return size_t(SIDE) * SIDE * 4 * LAYERS * FRAMES; }

void BM_AsepriteLoad(benchmark::State &state) {
  const fixture &f = shared_fixture();
  for (auto _ : state) load_document(f);
  state.SetBytesProcessed(int64_t(decoded_bytes() * state.iterations()));
}
BENCHMARK(BM_AsepriteLoad)->Unit(benchmark::kMillisecond);

void BM_ZlibInflateCels(benchmark::State &state) {
  const fixture &f = shared_fixture();
  ase_bytes out(size_t(SIDE) * SIDE * 4);
  for (auto _ : state) inflate_cels(f, out);
  state.SetBytesProcessed(int64_t(decoded_bytes() * state.iterations()));
}
BENCHMARK(BM_ZlibInflateCels)->Unit(benchmark::kMillisecond);

// Both in turn within each iteration, so the ratio sees the same machine state.
void BM_LoadOverInflate(benchmark::State &state) {
  using clock_type = std::chrono::steady_clock;
  const fixture &f = shared_fixture();
  ase_bytes out(size_t(SIDE) * SIDE * 4);
  // The braces matter: without them the durations would start with indeterminate values, and the
  // loop adds to them.
  clock_type::duration load_time{}, inflate_time{};
  for (auto _ : state) {
    auto t0 = clock_type::now();
    load_document(f);
    auto t1 = clock_type::now();
    inflate_cels(f, out);
    auto t2 = clock_type::now();
    load_time += t1 - t0;
    inflate_time += t2 - t1;
  }
  double runs = double(state.iterations());
  state.counters["load_ms"] = std::chrono::duration<double, std::milli>(load_time).count() / runs;
  state.counters["inflate_ms"] = std::chrono::duration<double, std::milli>(inflate_time).count() / runs;
  // A ratio of the summed times, not a mean of the ratios per iteration, so one odd iteration
  // weighs no more than its length. Loads of 30 ms against inflates of 20 ms give 1.5.
  state.counters["load_over_inflate"] =
      std::chrono::duration<double>(load_time).count() / std::chrono::duration<double>(inflate_time).count();
}
BENCHMARK(BM_LoadOverInflate)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
