// The geometry kernels, the native module and its script section.
#include <gtest/gtest.h>
#include <cmath>
#include <vector>
#include "geometry.h"
#include "jsffi/modules.h"
#include "support/script_module_support.h"

namespace {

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
    float max;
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
  EXPECT_TRUE(vec_between({5, 3}, {0, 0}, {10, 0}));
  EXPECT_FALSE(vec_between({0, 3}, {0, 0}, {10, 0}));
  EXPECT_FALSE(vec_between({10, 3}, {0, 0}, {10, 0}));
  EXPECT_FALSE(vec_between({1, 1}, {2, 2}, {2, 2}));
}

struct script_case {
  const char *code;
  const char *expected;
};

class GeometryModule : public ::testing::Test {
 protected:
  actor_context ac;
  void SetUp() override {
    ASSERT_EQ(set_up_script_host(ac), "ok");
    ASSERT_EQ(load_script_module(ac, "geometry", "use_embed('geometry')"), "");
    ASSERT_EQ(ac.run("var g = loaded_modules.geometry; 'ok'"), "ok");
  }
};

TEST_F(GeometryModule, NativeFunctions) {
  const script_case cases[] = {
      {"Object.keys(use_embed('geometry')).join()",
       "rect_intersection,rect_intersects,rect_expand,rect_inside,rect_random,cwh2rect,rect_point_inside,rect_pos,"
       "rect_move"},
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

TEST_F(GeometryModule, RandomPointsLieAroundThePosition) {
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
  const char *close = "var round = a => JSON.stringify(a.map(p => p.map(e => Math.round(e * 1e5) / 1e5 + 0)));"
                      "var close = (a, b) => round(a) === round(b); 'ok'";
  ASSERT_EQ(ac.run(close), "ok");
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
                   "'rect_point_inside','rect_pos','rect_move','box','arc','ngon','corners2points','sortpointsccw',"
                   "'points2cm'].every(k => typeof g[k][vantrel.DOC] === 'string')"),
            "true");
  EXPECT_EQ(ac.run("typeof g.sphere[vantrel.DOC].random + typeof g.circle[vantrel.DOC].points"), "stringstring");
}

}  // namespace
