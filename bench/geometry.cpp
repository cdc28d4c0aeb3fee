// R-tree queries over 10,000 boxes (our 2D index, the 3D layout beside it for
// the ratio, and the script class), spline sampling, and tiled meshes of
// 100,000 quads (the kernel alone and geometry.tile from script).
#include <benchmark/benchmark.h>
#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <random>
#include <string>
#include <utility>
#include <vector>
#include "support/actor_context.h"
#include "jsffi/classes.h"
#include "rtree/rtree_index.h"
#include "geometry.h"
#include "jsffi/modules.h"
#include "spline.h"
#include "support/script_bench.h"

namespace {

// The native trees and the script's tree are all filled with this many boxes; the script gets the
// number spliced into its source.
constexpr int BOXES = 10000;
// One iteration runs all these windows, so the item rates count queries, not iterations.
constexpr int QUERIES = 1000;

struct rect {
  double x, y, w, h;
};

// The braces fix the order of the four draws as x, y, w, h, so a seed gives the same boxes on each
// run of a build. Corners lie in 0 to 1000 and extents in 1 to size, so a box can reach past 1000.
std::vector<rect> random_rects(int n, unsigned seed, double size) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> pos(0, 1000), extent(1, size);
  std::vector<rect> out;
  for (int i = 0; i < n; i++) out.push_back({pos(rng), pos(rng), extent(rng), extent(rng)});
  return out;
}

// The tree stores the addresses of the elements of boxes, so that vector must not grow or move
// while the tree is in use. Seeds 1 and 2 are also those of the 3D case, which therefore sees the
// same boxes and windows.
void rtree_query_2d(benchmark::State &state) {
  std::vector<rect> boxes = random_rects(BOXES, 1, 20), windows = random_rects(QUERIES, 2, 100);
  rtree *t = rtree_new();
  for (int i = 0; i < BOXES; i++) rtree_insert(t, rtree_box_of(boxes[i].x, boxes[i].y, boxes[i].w, boxes[i].h), &boxes[i]);
  std::vector<void *> found;
  size_t hits = 0;
  for (auto _ : state) {
    for (const rect &w : windows) {
      // Clearing keeps the capacity, so later windows seldom pay for an allocation.
      found.clear();
      rtree_query(t, rtree_box_of(w.x, w.y, w.w, w.h), found);
      hits += found.size();
    }
  }
  // Using the sum keeps the compiler from dropping the queries as dead work.
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(state.iterations() * QUERIES);
  rtree_destroy(t);
}
BENCHMARK(rtree_query_2d);

// The layout the index had before: three dimensions with z always zero.
void rtree_query_3d(benchmark::State &state) {
  namespace bg = boost::geometry;
  namespace bgi = boost::geometry::index;
  using point3 = bg::model::point<double, 3, bg::cs::cartesian>;
  using box3 = bg::model::box<point3>;
  auto make = [](const rect &r) { return box3(point3(r.x, r.y, 0), point3(r.x + r.w, r.y + r.h, 0)); };
  std::vector<rect> boxes = random_rects(BOXES, 1, 20), windows = random_rects(QUERIES, 2, 100);
  // A node holds at most 64 entries and is split by the quadratic rule.
  bgi::rtree<std::pair<box3, void *>, bgi::quadratic<64>> tree;
  for (int i = 0; i < BOXES; i++) tree.insert({make(boxes[i]), &boxes[i]});
  std::vector<std::pair<box3, void *>> found;
  size_t hits = 0;
  for (auto _ : state) {
    for (const rect &w : windows) {
      found.clear();
      tree.query(bgi::intersects(make(w)), std::back_inserter(found));
      hits += found.size();
    }
  }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(state.iterations() * QUERIES);
}
BENCHMARK(rtree_query_3d);

// Each iteration builds a whole tree one box at a time and destroys it; both are inside the time,
// but the making of the boxes is not.
void rtree_insert_2d(benchmark::State &state) {
  std::vector<rect> boxes = random_rects(BOXES, 1, 20);
  for (auto _ : state) {
    rtree *t = rtree_new();
    for (int i = 0; i < BOXES; i++) rtree_insert(t, rtree_box_of(boxes[i].x, boxes[i].y, boxes[i].w, boxes[i].h), &boxes[i]);
    rtree_destroy(t);
  }
  state.SetItemsProcessed(state.iterations() * BOXES);
}
BENCHMARK(rtree_insert_2d);

JSValue make_tree(JSContext *ctx, JSValueConst, int, JSValueConst *) { return rtree2js(ctx, rtree_new()); }

// One script query of the class, values and array included.
void rtree_class_query(benchmark::State &state) {
  actor_context ac;
  JSValue global = JS_GetGlobalObject(ac.ctx);
  // The property takes over the function value, so only the global object is released afterwards.
  JS_SetPropertyStr(ac.ctx, global, "make_rtree", JS_NewCFunction(ac.ctx, make_tree, "make_rtree", 0));
  JS_FreeValue(ac.ctx, global);
  // The generator's product stays below 16807 * 2^31, about 3.6e13, which a double holds exactly.
  // Boxes average 10.5 a side, so the 100 x 100 window should meet about (110.5 / 1000)^2 of them,
  // some 122 of 10,000.
  std::string setup = "var t = make_rtree(); var s = 1; function r() { s = (s * 16807) % 2147483647; return s / 2147483647; }"
                      "for (var i = 0; i < " + std::to_string(BOXES) + "; i++)"
                      " t.add({rect: {x: r() * 1000, y: r() * 1000, width: 1 + r() * 19, height: 1 + r() * 19}});"
                      "var w = {x: 450, y: 450, width: 100, height: 100}; 'ok'";
  // After an error is set here the timed loop runs no iterations.
  if (ac.run(setup.c_str()) != "ok") state.SkipWithError("setup failed");
  JSValue fn = ac.eval("(function () { return t.query(w).length; })");
  for (auto _ : state) {
    JSValue v = JS_Call(ac.ctx, fn, JS_UNDEFINED, 0, nullptr);
    benchmark::DoNotOptimize(v);
    JS_FreeValue(ac.ctx, v);
  }
  JS_FreeValue(ac.ctx, fn);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(rtree_class_query);

void spline_sampling(benchmark::State &state) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(0, 500);
  std::vector<HMM_Vec2> points;
  for (int i = 0; i < 100; i++) points.push_back({i * 10.0f, u(rng)});
  // The argument is in tenths, so 10, 1 and 0 give tolerances of 1, 0.1 and 0.
  float tol = static_cast<float>(state.range(0)) / 10;
  size_t emitted = 0;
  for (auto _ : state) {
    std::vector<HMM_Vec2> out = catmull_rom_ma_v2(points, tol);
    emitted += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  // A rate counter is divided by the elapsed seconds, so the thousandth here turns it into points
  // per millisecond: 5,000,000 points in 2 s become 5000 / 2 = 2500.
  state.counters["points_per_ms"] =
      benchmark::Counter(static_cast<double>(emitted) / 1000, benchmark::Counter::kIsRate);
  state.counters["points"] = static_cast<double>(emitted) / static_cast<double>(state.iterations());
}
BENCHMARK(spline_sampling)->Arg(10)->Arg(1)->Arg(0);

// Must equal the tiles that both tile benchmarks lay: 400 across times 250 down.
constexpr int TILE_QUADS = 100000;

// A 16 x 16 pixel piece over 400 x 250 of its size.
void tile_kernel(benchmark::State &state) {
  // A quarter of 64 texels by half of 32 is a 16 x 16 piece.
  const SDL_FRect src = {0, 0, 0.25f, 0.5f}, dst = {0, 0, 16 * 400, 16 * 250};
  vertex_list list;
  for (auto _ : state) {
    list.clear();
    // Four vertices a quad; after the first iteration the list already has the room, so growth is
    // not measured.
    list.reserve(4 * tile_region_quads(true, true, src, dst, {64, 32}));
    tile_region(&list, true, true, src, dst, {64, 32}, 2 * src.y + src.h);
    benchmark::DoNotOptimize(list.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * TILE_QUADS);
}
BENCHMARK(tile_kernel)->Unit(benchmark::kMicrosecond);

void install_geometry(actor_context &ac) { ac.set_global("geometry", js_geometry_use(ac.ctx)); }

// The same piece and area as tile_kernel, so the gap between the two is the cost of going through
// script.
void tile_script(benchmark::State &state) {
  call_per_iteration(state,
                     "var tex = {width: 64, height: 32}, src = {x: 0, y: 0, width: 0.25, height: 0.5};"
                     "var dst = {x: 0, y: 0, width: 16 * 400, height: 16 * 250}, opts = {repeat_x: true, repeat_y: true};",
                     "(function () { return geometry.tile(tex, src, dst, opts); })", install_geometry);
  state.SetItemsProcessed(int64_t(state.iterations()) * TILE_QUADS);
}
BENCHMARK(tile_script)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
