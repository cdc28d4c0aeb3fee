// The geometry kernels, the native module and its script section.
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <vector>
#include "geometry.h"
#include "jsffi/modules.h"
#include "support/script_module_support.h"

namespace {

// Checks the rectangle, point and mesh functions twice: called directly as C++ kernels, then
// through the geometry module from scripts. Kernel tests run tables of inputs and expected values;
// mesh results are flat vertex lists, which quads_of turns back into rectangles and corner uvs for
// expect_quads to compare. Script tests share a fixture that sets up the host, loads the module
// and names it g, and they compare script results as text. Cases in one test run in one context,
// so later ones can use variables that earlier ones declared.
struct rect_pair_case {
  SDL_FRect a, b, expected;
};

void expect_rect(SDL_FRect got, SDL_FRect want) {
  EXPECT_FLOAT_EQ(got.x, want.x);
  EXPECT_FLOAT_EQ(got.y, want.y);
  EXPECT_FLOAT_EQ(got.w, want.w);
  EXPECT_FLOAT_EQ(got.h, want.h);
}

TEST(GeometryKernels, RectIntersection) {
  // The overlap runs from the larger left edge to the smaller right edge. For unit squares at 0
  // and 3 that is 3 to 1, a width of -2, so disjoint rects give a negative size; touching ones
  // give 0.
  const rect_pair_case cases[] = {
      {{0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}},
      {{0, 0, 1, 1}, {3, 3, 1, 1}, {3, 3, -2, -2}},
      {{0, 0, 4, 4}, {1, 1, 2, 2}, {1, 1, 2, 2}},
      {{0, 0, 2, 2}, {2, 0, 2, 2}, {2, 0, 0, 2}},
      // A negative size meets nothing.
      {{0, 0, -4, 4}, {-2, 0, 4, 4}, {0, 0, 0, 0}},
  };
  for (const auto &c : cases) {
    SDL_FRect got = rect_intersection(c.a, c.b);
    expect_rect(got, c.expected);
    // The position is seeded from got, so if SDL rejects a rect and writes just a zero size, the
    // comparison still passes on x and y.
    SDL_FRect sdl = {got.x, got.y, 0, 0};
    SDL_GetRectIntersectionFloat(&c.a, &c.b, &sdl);
    expect_rect(got, sdl);
  }
}

TEST(GeometryKernels, RectExpandAndInside) {
  expect_rect(rect_expand({0, 0, 1, 1}, {2, 3, 1, 1}), {0, 0, 3, 4});
  expect_rect(rect_expand({-1, 2, 1, 1}, {0, 0, 1, 1}), {-1, 0, 2, 3});
  struct inside_case {
    SDL_FRect inner, outer;
    bool inside;
  };
  // Shared edges count as inside, so a rect lies inside itself. One crossing edge is enough to
  // fail: in the third row the right edge is 1 + 4 = 5, past 4.
  const inside_case cases[] = {
      {{0, 0, 4, 4}, {0, 0, 4, 4}, true},
      {{1, 1, 2, 2}, {0, 0, 4, 4}, true},
      {{1, 1, 4, 2}, {0, 0, 4, 4}, false},
      {{-0.5f, 1, 1, 1}, {0, 0, 4, 4}, false},
      {{0, 0, 4, 4}, {1, 1, 2, 2}, false},
  };
  for (const auto &c : cases) EXPECT_EQ(rect_inside(c.inner, c.outer), c.inside);
}

TEST(GeometryKernels, RectPointInside) {
  struct point_case {
    HMM_Vec2 p;
    bool inside;
  };
  const SDL_FRect r = {1, 2, 3, 4};
  const point_case cases[] = {
      {{4, 6}, true}, {{1, 2}, true}, {{2, 3}, true}, {{4.01f, 6}, false}, {{0.99f, 3}, false}, {{2, 6.5f}, false},
  };
  for (const auto &c : cases) EXPECT_EQ(rect_point_inside(r, c.p), c.inside) << c.p.X << "," << c.p.Y;
}

TEST(GeometryKernels, PointToSegmentIndex) {
  const std::vector<HMM_Vec2> line = {{0, 0}, {10, 0}, {20, 0}};
  const std::vector<HMM_Vec2> vertical = {{0, 0}, {0, 10}};
  struct seg_case {
    const std::vector<HMM_Vec2> *points;
    HMM_Vec2 q;
    // The largest distance accepted; -1 lifts the limit, so (15, -100) still finds the second
    // segment.
    float max;
    // A hit on a segment gives the index of its end point, the place where a new point would go
    // in: 1 between the first two. Before the start it is 0, past the end the point count, 3 here.
    // Too far away, or fewer than two points, gives -1.
    int index;
  };
  const std::vector<HMM_Vec2> one = {{0, 0}};
  const std::vector<HMM_Vec2> none;
  const seg_case cases[] = {
      {&line, {5, 1}, 2, 1},
      {&line, {15, 1}, 2, 2},
      {&line, {5, 5}, 2, -1},
      {&line, {-1, 0.5f}, 2, 0},
      {&line, {21, 0.5f}, 2, 3},
      {&line, {5, 1}, -1, 1},
      {&line, {15, -100}, -1, 2},
      {&vertical, {1, 5}, 2, 1},
      // The slope of a vertical segment is infinite; its distance is not.
      {&vertical, {5, 5}, 2, -1},
      {&one, {0, 0}, 2, -1},
      {&none, {0, 0}, 2, -1},
  };
  for (const auto &c : cases)
    EXPECT_EQ(point2segindex(*c.points, c.q, c.max), c.index) << c.q.X << "," << c.q.Y << " max " << c.max;
}

TEST(GeometryKernels, VecBetweenIsStrict) {
  // (5, 3) lies off the segment, but its projection falls between the ends, which suffices. Points
  // level with an end fail, as does a segment whose ends coincide.
  EXPECT_TRUE(vec_between({5, 3}, {0, 0}, {10, 0}));
  EXPECT_FALSE(vec_between({0, 3}, {0, 0}, {10, 0}));
  EXPECT_FALSE(vec_between({10, 3}, {0, 0}, {10, 0}));
  EXPECT_FALSE(vec_between({1, 1}, {2, 2}, {2, 2}));
}

// A quad of a vertex list: its rect and the uvs at corners 0 and 3.
struct quad_out {
  SDL_FRect rect;
  float u0, v0, u3, v3;
};

std::vector<quad_out> quads_of(const vertex_list &l) {
  std::vector<quad_out> out;
  // Writing the bound as i + 3 < size keeps the unsigned arithmetic from wrapping on an empty
  // list, and an incomplete last group is left out.
  for (size_t i = 0; i + 3 < l.size(); i += 4) {
    const quad_vertex &a = l[i], &d = l[i + 3];
    out.push_back({{a.pos[0], a.pos[1], d.pos[0] - a.pos[0], d.pos[1] - a.pos[1]}, a.uv[0], a.uv[1], d.uv[0], d.uv[1]});
  }
  return out;
}

void expect_quads(const vertex_list &l, const std::vector<quad_out> &want) {
  std::vector<quad_out> got = quads_of(l);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); i++) {
    SCOPED_TRACE("quad " + std::to_string(i));
    expect_rect(got[i].rect, want[i].rect);
    EXPECT_FLOAT_EQ(got[i].u0, want[i].u0);
    EXPECT_FLOAT_EQ(got[i].v0, want[i].v0);
    EXPECT_FLOAT_EQ(got[i].u3, want[i].u3);
    EXPECT_FLOAT_EQ(got[i].v3, want[i].v3);
  }
  for (const quad_vertex &v : l) EXPECT_EQ(std::vector<float>(v.color, v.color + 4), (std::vector<float>{1, 1, 1, 1}));
}

TEST(GeometryMeshKernels, AddQuadRunsVWithY) {
  vertex_list l;
  add_quad(&l, {0.25f, 0.5f, 0.125f, 0.25f}, {10, 20, 30, 40});
  ASSERT_EQ(l.size(), 4u);
  // Each row is x, y, u, v. The far corner is at 10 + 30 = 40 and 20 + 40 = 60, with u 0.25 +
  // 0.125 = 0.375 and v 0.5 + 0.25 = 0.75.
  const float want[4][4] = {{10, 20, 0.25f, 0.5f}, {40, 20, 0.375f, 0.5f}, {10, 60, 0.25f, 0.75f}, {40, 60, 0.375f, 0.75f}};
  for (int k = 0; k < 4; k++)
    EXPECT_EQ(std::vector<float>(l[size_t(k)].pos, l[size_t(k)].uv + 2), std::vector<float>(want[k], want[k] + 4)) << k;
}

// A 64 x 32 texture, its piece (0, 0, 0.25, 0.5) of 16 x 16 pixels over 40 x 20.
TEST(GeometryMeshKernels, TilesRepeatFromTheOriginAndStandUpright) {
  const SDL_FRect src = {0, 0, 0.25f, 0.5f}, dst = {0, 0, 40, 20};
  // Mirrors v inside the piece: v becomes flip - v, so with flip 0.5 the value 0 turns into 0.5
  // and 0.5 into 0.
  const float flip = 2 * src.y + src.h;
  vertex_list l;
  // 40 / 16 is 2.5 and 20 / 16 is 1.25; partial tiles count, so 3 columns by 2 rows make 6.
  EXPECT_EQ(tile_region_quads(true, true, src, dst, {64, 32}), 6u);
  tile_region(&l, true, true, src, dst, {64, 32}, flip);
  // Lower corners show the piece's bottom row (v 0.5); the partial column is
  // 0.125 wide, the partial last row 0.125 high and starts from the bottom
  // row again, continuing the pattern upward.
  expect_quads(l, {{{0, 0, 16, 16}, 0, 0.5f, 0.25f, 0},
                   {{16, 0, 16, 16}, 0, 0.5f, 0.25f, 0},
                   {{32, 0, 8, 16}, 0, 0.5f, 0.125f, 0},
                   {{0, 16, 16, 4}, 0, 0.5f, 0.25f, 0.375f},
                   {{16, 16, 16, 4}, 0, 0.5f, 0.25f, 0.375f},
                   {{32, 16, 8, 4}, 0, 0.5f, 0.125f, 0.375f}});
  vertex_list one;
  tile_region(&one, false, false, src, dst, {64, 32}, flip);
  expect_quads(one, {{{0, 0, 40, 20}, 0, 0.5f, 0.25f, 0}});
  vertex_list lower;
  // Only y repeats: a tile is 0.25 * 32 = 8 high, so a height of 12 takes one full tile and half
  // of another. Here flip is 1.25, so v runs from 0.75 to 0.5 in the first and stops halfway at
  // 0.625 in the second.
  tile_region(&lower, false, true, {0.5f, 0.5f, 0.5f, 0.25f}, {0, 0, 10, 12}, {64, 32}, 2 * 0.5f + 0.25f);
  expect_quads(lower, {{{0, 0, 10, 8}, 0.5f, 0.75f, 1, 0.5f}, {{0, 8, 10, 4}, 0.5f, 0.75f, 1, 0.625f}});
}

TEST(GeometryMeshKernels, RegionsWithoutAreaAreEmpty) {
  const float nan = std::nanf("");
  const SDL_FRect piece = {0, 0, 0.25f, 0.5f};
  // NaN compares false with every number, so a plain check for w <= 0 would let the last two rows
  // through. A texture width of 0 makes the tile width 0, which no column count can be divided by.
  struct empty_case {
    SDL_FRect src, dst;
    HMM_Vec2 size;
  } cases[] = {
      {piece, {0, 0, 0, 20}, {64, 32}},    {piece, {0, 0, 40, -1}, {64, 32}},
      {{0, 0, 0, 0.5f}, {0, 0, 40, 20}, {64, 32}}, {piece, {0, 0, 40, 20}, {0, 32}},
      {piece, {0, 0, nan, 20}, {64, 32}},  {{0, 0, nan, 0.5f}, {0, 0, 40, 20}, {64, 32}},
  };
  for (const empty_case &c : cases) {
    vertex_list l;
    EXPECT_EQ(tile_region_quads(true, true, c.src, c.dst, c.size), 0u);
    tile_region(&l, true, true, c.src, c.dst, c.size, 1);
    EXPECT_TRUE(l.empty());
  }
}

TEST(GeometryMeshKernels, QuadCountsSaturatePastTheCap) {
  // A tile is 64e-6 pixels wide, so 1e9 pixels need about 1.6e13 columns, and the product with as
  // many rows is beyond 64 bits. Such counts come back as one past the cap.
  const SDL_FRect tiny = {0, 0, 1e-6f, 1e-6f}, huge = {0, 0, 1e9f, 1e9f};
  EXPECT_EQ(tile_region_quads(true, true, tiny, huge, {64, 64}), max_mesh_quads + 1);
  EXPECT_EQ(tile_region_quads(true, false, tiny, {0, 0, 3e38f, 1}, {64, 64}), max_mesh_quads + 1);
  // 2048 by 2048 tiles is 4194304, exactly the cap, which is still allowed.
  EXPECT_EQ(tile_region_quads(true, true, {0, 0, 1, 1}, {0, 0, 2048 * 64, 2048 * 64}, {64, 64}), max_mesh_quads);
  vertex_list l;
  tile_region(&l, true, true, tiny, huge, {64, 64}, 1);
  EXPECT_TRUE(l.empty());
  EXPECT_EQ(slice9_quads({64, 64}, huge, {1, 1, 1, 1}, {false, false, false, false, true, true}), max_mesh_quads + 1);
  slice9(&l, {64, 64}, huge, {1, 1, 1, 1}, {false, false, false, false, true, true});
  EXPECT_TRUE(l.empty());
}

TEST(GeometryMeshKernels, NineSliceWithoutMarginsIsTheCentre) {
  vertex_list l;
  // The four corners are emitted even at zero size, while the edges without area are left out, so
  // five quads come back instead of nine.
  slice9(&l, {64, 32}, {10, 20, 30, 40}, {0, 0, 0, 0}, {});
  expect_quads(l, {{{10, 20, 0, 0}, 0, 1, 0, 1},
                   {{10, 60, 0, 0}, 0, 0, 0, 0},
                   {{40, 20, 0, 0}, 1, 1, 1, 1},
                   {{40, 60, 0, 0}, 1, 0, 1, 0},
                   {{10, 20, 30, 40}, 0, 1, 1, 0}});
}

// A 100 x 50 texture with margins l 10, r 20, t 5, b 15 over (0, 0, 200, 100):
// the corners at y 0 take the image's bottom 15 rows (v 0.7 to 1), those at
// the top its top 5 (v 0 to 0.1).
TEST(GeometryMeshKernels, NineSliceTakesEachMarginFromItsSideOfTheImage) {
  vertex_list l;
  // u splits at 10 / 100 = 0.1 and 1 - 20 / 100 = 0.8. The middle is 200 - 10 - 20 = 170 wide and
  // 100 - 5 - 15 = 80 high. After the corners come the left, right, low and high edges, then the
  // centre.
  slice9(&l, {100, 50}, {0, 0, 200, 100}, {10, 20, 5, 15}, {});
  expect_quads(l, {{{0, 0, 10, 15}, 0, 1, 0.1f, 0.7f},
                   {{0, 95, 10, 5}, 0, 0.1f, 0.1f, 0},
                   {{180, 0, 20, 15}, 0.8f, 1, 1, 0.7f},
                   {{180, 95, 20, 5}, 0.8f, 0.1f, 1, 0},
                   {{0, 15, 10, 80}, 0, 0.7f, 0.1f, 0.1f},
                   {{180, 15, 20, 80}, 0.8f, 0.7f, 1, 0.1f},
                   {{10, 0, 170, 15}, 0.1f, 1, 0.8f, 0.7f},
                   {{10, 95, 170, 5}, 0.1f, 0.1f, 0.8f, 0},
                   {{10, 15, 170, 80}, 0.1f, 0.7f, 0.8f, 0.1f}});
}

// Repeating edges keep the source size across and repeat along their length.
TEST(GeometryMeshKernels, NineSliceEdgesRepeatAlongTheirLength) {
  slice9_repeats rep = {};
  rep.left = true;
  rep.bottom = true;
  vertex_list l;
  // Left edge: 10 x 30 pixels of source over a height of 80: two and two thirds.
  slice9(&l, {100, 50}, {0, 0, 200, 100}, {10, 20, 5, 15}, rep);
  EXPECT_EQ(slice9_quads({100, 50}, {0, 0, 200, 100}, {10, 20, 5, 15}, rep), l.size() / 4);
  std::vector<quad_out> q = quads_of(l);
  // Corners, left, right, bottom, top, centre. The bottom edge has 100 - 10 - 20 = 70 source
  // pixels over 170, so it takes 70, 70 and 30: three quads. The fatal check guards the fixed
  // indexes below.
  ASSERT_EQ(q.size(), 4u + 3 + 1 + 3 + 1 + 1);
  expect_rect(q[4].rect, {0, 15, 10, 30});
  expect_rect(q[5].rect, {0, 45, 10, 30});
  expect_rect(q[6].rect, {0, 75, 10, 20});
  EXPECT_FLOAT_EQ(q[6].v0, 0.7f);
  EXPECT_FLOAT_EQ(q[6].v3, 0.7f - 20.0f / 50);
  expect_rect(q[8].rect, {10, 0, 70, 15});
  expect_rect(q[10].rect, {150, 0, 30, 15});
}

struct script_case {
  const char *code;
  const char *expected;
};

class GeometryModule : public ::testing::Test {
 protected:
  actor_context ac;
  // The order matters: the host must be ready before the module loads, and g is taken from
  // loaded_modules after that. A fatal failure in SetUp makes the framework skip the test body.
  void SetUp() override {
    ASSERT_EQ(set_up_script_host(ac), "ok");
    ASSERT_EQ(load_script_module(ac, "geometry", "use_embed('geometry')"), "");
    ASSERT_EQ(ac.run("var g = loaded_modules.geometry; 'ok'"), "ok");
  }
};

TEST_F(GeometryModule, NativeFunctions) {
  // Anchors shift by a share of the size: x is 5 - 0.5 * 10 = 0, and an absent anchor_y leaves y
  // at 7. rect_move also adds the offset, 5 + 1 - 5 = 1, and returns a rect without anchors.
  // Missing or non-rect arguments read as zeros.
  const script_case cases[] = {
      {"Object.keys(use_embed('geometry')).join()",
       "rect_intersection,rect_intersects,rect_expand,rect_inside,rect_random,cwh2rect,rect_point_inside,rect_pos,"
       "rect_move,tile,slice9"},
      {"use_embed('geometry') !== use_embed('geometry')", "true"},
      {"JSON.stringify(g.rect_intersection({x:0,y:0,width:10,height:10}, {x:5,y:5,width:10,height:10}))",
       "{\"x\":5,\"y\":5,\"width\":5,\"height\":5}"},
      {"JSON.stringify(g.rect_intersection({x:0,y:0,width:1,height:1}, {x:3,y:3,width:1,height:1}))",
       "{\"x\":3,\"y\":3,\"width\":-2,\"height\":-2}"},
      {"g.rect_intersects({x:0,y:0,width:2,height:2}, {x:1,y:1,width:2,height:2})", "true"},
      {"g.rect_intersects({x:0,y:0,width:1,height:1}, {x:3,y:3,width:1,height:1})", "false"},
      {"JSON.stringify(g.rect_expand({x:0,y:0,width:1,height:1}, {x:2,y:3,width:1,height:1}))",
       "{\"x\":0,\"y\":0,\"width\":3,\"height\":4}"},
      {"var r = {x:1,y:1,width:2,height:2}; g.rect_inside(r, r)", "true"},
      {"g.rect_point_inside({x:1,y:1,width:2,height:2}, [3,3])", "true"},
      {"g.rect_point_inside({x:1,y:1,width:2,height:2}, [3.5,3])", "false"},
      {"JSON.stringify(g.rect_pos({x:5,y:7,width:10,height:4,anchor_x:0.5}))", "[0,7]"},
      {"JSON.stringify(g.rect_move({x:5,y:7,width:10,height:4,anchor_x:0.5,anchor_y:0.5}, [1,2]))",
       "{\"x\":1,\"y\":7,\"width\":10,\"height\":4}"},
      {"JSON.stringify(g.cwh2rect([5,5], [2,2]))", "{\"x\":5,\"y\":5,\"width\":2,\"height\":2}"},
      {"JSON.stringify(g.rect_pos())", "[0,0]"},
      {"JSON.stringify(g.rect_intersection(5, 'x'))", "{\"x\":0,\"y\":0,\"width\":0,\"height\":0}"},
  };
  for (const auto &c : cases) EXPECT_EQ(ac.run(c.code), c.expected) << c.code;
}

TEST_F(GeometryModule, TileAndNineSliceMeshes) {
  // Each vertex has two floats in pos and two in uv, so a quad takes 8 of them starting at 8 * q.
  // The helpers and objects are globals that the rows below use.
  ASSERT_EQ(ac.run("var tex = {width: 64, height: 32}; var piece = {x: 0, y: 0, width: 0.25, height: 0.5};"
                   "function quad(m, q) { return Array.from(m.pos.subarray(8 * q, 8 * q + 8)).join(); }"
                   "function uvs(m, q) { return Array.from(m.uv.subarray(8 * q, 8 * q + 8)).join(); } 'ok'"),
            "ok");
  // Each quad has 4 vertices and 6 indices, so 6 tiles give 24 and 36. The wide case has 200 * 100
  // = 20000 quads, more vertices than 16-bit indices can address; its last quad starts at 4 *
  // 19999 = 79996, so its corner 3 is 79999. 0.10000000149011612 is 0.1 stored as a 32-bit float
  // and printed as a double.
  const script_case cases[] = {
      {"var t = g.tile(tex, piece, {x: 0, y: 0, width: 40, height: 20}, {repeat_x: true, repeat_y: true});"
       "[t.vertices, t.num_indices, quad(t, 2), uvs(t, 2)].join(' ')",
       "24 36 32,0,40,0,32,16,40,16 0,0.5,0.125,0.5,0,0,0.125,0"},
      {"uvs(t, 5)", "0,0.5,0.125,0.5,0,0.375,0.125,0.375"},
      {"Array.from(t.indices.subarray(0, 6)).join() + ' ' + Array.from(t.color.subarray(0, 4)).join()",
       "0,2,1,2,3,1 1,1,1,1"},
      {"var one = g.tile(tex, piece, {x: 0, y: 0, width: 40, height: 20}); [one.vertices, quad(one, 0), uvs(one, 0)].join(' ')",
       "4 0,0,40,0,0,20,40,20 0,0.5,0.25,0.5,0,0,0.25,0"},
      {"g.tile(tex, piece, {x: 0, y: 0, width: 0, height: 20}, {repeat_x: true}).vertices", "0"},
      {"g.tile(tex, {x: 0, y: 0, width: 0, height: 1}, {x: 0, y: 0, width: 40, height: 20}).vertices", "0"},
      {"g.tile({}, piece, {x: 0, y: 0, width: 40, height: 20}).vertices", "0"},
      {"g.tile(tex, {x: 0, y: 0, width: 1e-6, height: 1e-6}, {x: 0, y: 0, width: 1e6, height: 1e6},"
       " {repeat_x: true, repeat_y: true})",
       "RangeError: a mesh holds at most 4194304 quads"},
      {"var wide = g.tile(tex, piece, {x: 0, y: 0, width: 16 * 200, height: 16 * 100}, {repeat_x: 1, repeat_y: 1});"
       "[wide.vertices, wide.indices instanceof Uint32Array, wide.indices[6 * 19999 + 4]].join()",
       "80000,true,79999"},
      {"var z = g.slice9(tex, {x: 10, y: 20, width: 30, height: 40}, {l: 0, r: 0, t: 0, b: 0});"
       "[z.vertices, quad(z, 0), quad(z, 4), uvs(z, 4)].join(' ')",
       "20 10,20,10,20,10,20,10,20 10,20,40,20,10,60,40,60 0,1,1,1,0,0,1,0"},
      {"var s = g.slice9({width: 100, height: 50}, {x: 0, y: 0, width: 200, height: 100}, {l: 10, r: 20, t: 5, b: 15},"
       " {tile_left: true}); [s.vertices / 4, quad(s, 0), uvs(s, 0)].join(' ')",
       "11 0,0,10,0,0,15,10,15 0,1,0.10000000149011612,1,0,0.699999988079071,0.10000000149011612,0.699999988079071"},
      {"g.slice9(tex, {x: 0, y: 0, width: 1e7, height: 1e7}, {l: 1, r: 1, t: 1, b: 1}, {tile_center_x: true,"
       " tile_center_y: true})",
       "RangeError: a mesh holds at most 4194304 quads"},
  };
  for (const auto &c : cases) EXPECT_EQ(ac.run(c.code), c.expected) << c.code;
}

TEST_F(GeometryModule, RandomPointsLieAroundThePosition) {
  // The rect is centred on its position, so size 2 around 10 gives 9 to 11. Points are joined to
  // strings because arrays compare by identity, which would make two equal points look different
  // and the Set meaningless.
  EXPECT_EQ(ac.run("var r = {x:10,y:10,width:2,height:2}, ok = true, pts = [];"
                   "for (var i = 0; i < 200; i++) { var p = g.rect_random(r); pts.push(p.join());"
                   "  ok = ok && p.length === 2 && p[0] >= 9 && p[0] <= 11 && p[1] >= 9 && p[1] <= 11; }"
                   "ok && pts[0] !== pts[1] && new Set(pts).size > 150"),
            "true");
}

// Counts no shape needs fail at once instead of filling memory.
TEST_F(GeometryModule, RunawayPointCountsThrowRangeError) {
  const char *calls[] = {"g.ngon(Infinity, Infinity)", "g.arc(1, 360, 2 ** 31)", "g.arc(1, 360, Infinity)",
                         "g.circle.points(1, 1e9)"};
  for (const char *call : calls) EXPECT_EQ(ac.run(call), "RangeError: arc takes at most 1048576 points") << call;
  EXPECT_EQ(ac.run("g.arc(1, 360, 1048576).length"), "1048576");
}

TEST_F(GeometryModule, ScriptShapes) {
  // Rounds to five decimals before comparing, since sines and cosines leave residues near 1e-16
  // where the exact value is 0.
  const char *close = "var round = a => JSON.stringify(a.map(p => p.map(e => Math.round(e * 1e5) / 1e5 + 0)));"
                      "var close = (a, b) => round(a) === round(b); 'ok'";
  ASSERT_EQ(ac.run(close), "ok");
  // arc divides the angle by the count and leaves out the end: 90 degrees in 2 points from 90
  // gives 90 and 135. 720 acts as 360, since a full 720 would put both points at (2, 0). A single
  // point gives an empty list. sortpointsccw orders by angle, here from -135 to 135 degrees, and
  // leaves its input alone.
  const script_case cases[] = {
      {"close(g.arc(1, 360, 4), [[1,0],[0,1],[-1,0],[0,-1]])", "true"},
      {"JSON.stringify(g.arc(1, 90, 1))", "[]"},
      {"close(g.arc(2, 720, 2), [[2,0],[-2,0]])", "true"},
      {"close(g.arc(1, 90, 2, 90), [[0,1],[-Math.SQRT1_2,Math.SQRT1_2]])", "true"},
      {"close(g.ngon(1, 4), g.arc(1, 360, 4))", "true"},
      {"JSON.stringify(g.circle.points(1, 1))", "[]"},
      {"g.circle.points(3, 6).length", "6"},
      {"g.sphere.volume(1) === 4 * Math.PI / 3", "true"},
      {"g.circle.area(2) === 4 * Math.PI", "true"},
      {"JSON.stringify(g.box(2, 4))", "[[1,2],[-1,2],[-1,-2],[1,-2]]"},
      {"JSON.stringify(g.corners2points([1,1], [3,4]))", "[[1,1],[4,1],[3,4],[1,5]]"},
      {"JSON.stringify(g.points2cm([[0,0],[2,0],[2,2],[0,2]]))", "[1,1]"},
      {"JSON.stringify(g.sortpointsccw([[1,1],[-1,-1],[1,-1],[-1,1]]))", "[[-1,-1],[1,-1],[1,1],[-1,1]]"},
      {"var pts = [[1,1],[-1,-1]]; g.sortpointsccw(pts); JSON.stringify(pts)", "[[1,1],[-1,-1]]"},
      {"var ok = true; for (var i = 0; i < 100; i++) { var p = g.sphere.random(2);"
       " ok = ok && Math.abs(Math.hypot(p[0], p[1], p[2]) - 2) < 1e-9; } ok",
       "true"},
      {"var ok = true; for (var i = 0; i < 100; i++) { var p = g.sphere.random([1, 2], 0.25, [0, 0]);"
       " ok = ok && Math.abs(p[1]) < 1e-9 && Math.abs(p[2]) < 1e-9 && p[0] >= 1 && p[0] <= 2; } ok",
       "true"},
      {"var p = g.circle.random(3, 0.25); p.length === 2 && Math.abs(p[1]) < 1e-9", "true"},
  };
  for (const auto &c : cases) EXPECT_EQ(ac.run(c.code), c.expected) << c.code;
}

TEST_F(GeometryModule, DocumentationIsAttached) {
  EXPECT_EQ(ac.run("typeof g[vantrel.DOC]"), "string");
  EXPECT_EQ(ac.run("['rect_intersection','rect_intersects','rect_expand','rect_inside','rect_random','cwh2rect',"
                   "'rect_point_inside','rect_pos','rect_move','tile','slice9','box','arc','ngon','corners2points',"
                   "'sortpointsccw','points2cm'].every(k => typeof g[k][vantrel.DOC] === 'string')"),
            "true");
  // sphere and circle carry an object with texts under function names instead of a single string;
  // the two typeof results joined give stringstring.
  EXPECT_EQ(ac.run("typeof g.sphere[vantrel.DOC].random + typeof g.circle[vantrel.DOC].points"), "stringstring");
}

}  // namespace
