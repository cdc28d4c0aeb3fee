// Extruding a 10,000-point line: into fresh arrays (what a script call pays
// for its mesh), into arrays made once, and through graphics.make_line_prim
// from script, points converted and mesh made.
#include <benchmark/benchmark.h>
#include <cmath>
#include <vector>
#include "jsffi/graphics/lines.h"
#include "polyline/polyline.h"
#include "support/script_bench.h"

namespace {

constexpr size_t POINTS = 10000;

// Points are stored flat as x, y pairs, so n points give 2n floats. x grows by 1 a point and y
// swings between -20 and 20, one wave about every 126 points; point 10 is (10, 9.59).
std::vector<float> wavy_spine(size_t n) {
  std::vector<float> p;
  for (size_t i = 0; i < n; i++) {
    p.push_back(float(i));
    p.push_back(float(20 * std::sin(i * 0.05)));
  }
  return p;
}

// Reads two arguments, u_mode then closed, so a benchmark using it must register both in that
// order: {0, 1} is mode 0 on a closed line.
polyline_options options_for(const benchmark::State &state) {
  polyline_options o;
  o.thickness = 3;
  o.u_mode = polyline_u_mode(state.range(0));
  o.closed = state.range(1) != 0;
  return o;
}

void polyline_build_fresh(benchmark::State &state) {
  std::vector<float> spine = wavy_spine(POINTS);
  polyline_options o = options_for(state);
  for (auto _ : state) {
    // Declared inside the loop so that each pass starts with an empty mesh and pays for allocating
    // and freeing its arrays.
    polyline_mesh mesh;
    polyline_build(spine.data(), POINTS, o, &mesh);
    benchmark::DoNotOptimize(mesh.positions.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * POINTS);
}
BENCHMARK(polyline_build_fresh)->ArgNames({"u_mode", "closed"})->Args({0, 0})->Args({1, 0})->Args({0, 1});

void polyline_extrude_reused(benchmark::State &state) {
  std::vector<float> spine = wavy_spine(POINTS);
  polyline_options o = options_for(state);
  polyline_counts counts;
  // Counting comes first because the arrays below are sized from it: two floats a vertex for
  // positions and for uv, one entry an index.
  polyline_count(spine.data(), POINTS, o, &counts);
  std::vector<float> pos(2 * size_t(counts.vertices)), uv(2 * size_t(counts.vertices));
  std::vector<uint32_t> idx(counts.indices);
  // Holds bare pointers into the vectors, which must not be resized while out is in use.
  polyline_buffers out{pos.data(), uv.data(), idx.data(), counts.vertices, counts.indices};
  for (auto _ : state) {
    polyline_extrude(spine.data(), POINTS, o, out, &counts);
    benchmark::DoNotOptimize(pos.data());
    // Makes the compiler treat the written arrays as read, so the stores of a pass cannot be
    // dropped as dead.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * POINTS);
}
BENCHMARK(polyline_extrude_reused)->ArgNames({"u_mode", "closed"})->Args({0, 0})->Args({1, 0});

const js_function_entry LINE_FUNCTIONS[] = {{"make_line_prim", 5, js_make_line_prim}};

void install_line_function(actor_context &ac) { ac.set_global_functions("g", LINE_FUNCTIONS); }

// The script builds the same curve as wavy_spine, but as nested [x, y] arrays. Its literal 10000
// must match POINTS, which the item count uses.
void make_line_prim_script(benchmark::State &state) {
  call_per_iteration(state,
                     "var pts = []; for (var i = 0; i < 10000; i++) pts.push([i, 20 * Math.sin(i * 0.05)]);",
                     "(function () { return g.make_line_prim(pts, 3, 0, false, [1, 1, 1, 1]); })",
                     install_line_function);
  state.SetItemsProcessed(int64_t(state.iterations()) * POINTS);
}
BENCHMARK(make_line_prim_script)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
