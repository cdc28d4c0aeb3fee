// Spline kernels, the spline module and its script section.
#include <gtest/gtest.h>
#include <cmath>
#include <vector>
#include "support/script_module_support.h"
#include "spline.h"

namespace {

using points = std::vector<HMM_Vec2>;

// Four points make one window. A Catmull-Rom curve runs only between the inner two, so here it
// goes from {1, 0} to {2, 0} with length 1.
const points LINE = {{0, 0}, {1, 0}, {2, 0}, {3, 0}};
// Six points make three overlapping windows of four. The curve runs from WAVE[1] to WAVE[4], and
// the outer points only shape its ends.
const points WAVE = {{0, 0}, {10, 20}, {20, -20}, {30, 20}, {40, -20}, {50, 0}};

// Compares each component on its own. A NaN in either one fails, since no NaN difference lies
// within eps.
void expect_near(HMM_Vec2 got, HMM_Vec2 want, float eps = 1e-4f) {
  EXPECT_NEAR(got.X, want.X, eps);
  EXPECT_NEAR(got.Y, want.Y, eps);
}

TEST(SplineKernels, FamiliesHitTheirEndPoints) {
  HMM_Vec2 p0 = {0, 0}, p1 = {1, 2}, p2 = {4, 3}, p3 = {6, -1};
  struct end_case {
    HMM_Vec2 (*fn)(HMM_Vec2, HMM_Vec2, HMM_Vec2, HMM_Vec2, float);
    float t;
    HMM_Vec2 want;
  };
  // The same four arguments mean different things to each family. Bezier starts at p0 with tangent
  // 3 * (p1 - p0), here {3, 6}; Hermite reads p0 and p1 as end points and p2 and p3 as the
  // tangents there; the B-spline touches none of its points and starts at (p0 + 4 * p1 + p2) / 6.
  const end_case cases[] = {
      {bezier_pos, 0, p0},
      {bezier_pos, 1, p3},
      {bezier_tan, 0, {3 * (p1.X - p0.X), 3 * (p1.Y - p0.Y)}},
      {cubic_hermite_pos, 0, p0},
      {cubic_hermite_pos, 1, p1},
      {cubic_hermite_tan, 0, p2},
      {cubic_hermite_tan, 1, p3},
      {b_spline_pos, 0, {(p0.X + 4 * p1.X + p2.X) / 6, (p0.Y + 4 * p1.Y + p2.Y) / 6}},
      {b_spline_pos, 1, {(p1.X + 4 * p2.X + p3.X) / 6, (p1.Y + 4 * p2.Y + p3.Y) / 6}},
  };
  for (const auto &c : cases) expect_near(c.fn(p0, p1, p2, p3, c.t), c.want);
  // Catmull-Rom passes through the inner points, so t = 0 gives p1 and t = 1 gives p2.
  expect_near(cubic_spline_d(p0, p1, p2, p3, catmull_rom_m, 0), p1);
  expect_near(cubic_spline_d(p0, p1, p2, p3, catmull_rom_m, 1), p2);
}

// Each derivative matrix agrees with a central difference of the one above.
TEST(SplineKernels, DerivativesMatchDifferences) {
  HMM_Vec2 p0 = {0, 0}, p1 = {1, 2}, p2 = {4, 3}, p3 = {6, -1};
  const HMM_Mat4 *families[][4] = {
      {&catmull_rom_m, &catmull_rom_dm, &catmull_rom_ddm, &catmull_rom_dddm},
      {&bezier_m, &bezier_dm, &bezier_ddm, &bezier_dddm},
      {&b_spline_m, &b_spline_dm, &b_spline_ddm, &b_spline_dddm},
      {&cubic_hermite_m, &cubic_hermite_dm, &cubic_hermite_ddm, &cubic_hermite_dddm},
  };
  // For a cubic the central difference is off only by a term in h squared, so a fairly wide step
  // costs little and keeps float cancellation small when dividing by 2 * h.
  const float h = 1e-2f;
  for (auto &f : families) {
    for (int k = 0; k < 3; k++) {
      for (float t : {0.2f, 0.5f, 0.8f}) {
        HMM_Vec2 a = cubic_spline_d(p0, p1, p2, p3, *f[k], t - h);
        HMM_Vec2 b = cubic_spline_d(p0, p1, p2, p3, *f[k], t + h);
        HMM_Vec2 d = cubic_spline_d(p0, p1, p2, p3, *f[k + 1], t);
        expect_near(d, {(b.X - a.X) / (2 * h), (b.Y - a.Y) / (2 * h)}, 0.05f);
      }
    }
  }
  // The first index of Elements selects the power of t, highest first. Differentiating moves the
  // cubic coefficient, times 3, into the square's slot and leaves the cubic slot empty.
  HMM_Mat4 d = spline_derivative(catmull_rom_m);
  EXPECT_FLOAT_EQ(d.Elements[1][1], 3 * catmull_rom_m.Elements[0][1]);
  EXPECT_FLOAT_EQ(d.Elements[0][2], 0);
}

TEST(SplineKernels, WholeCurveQueries) {
  expect_near(catmull_rom_pos(WAVE, 0), WAVE[1]);
  expect_near(catmull_rom_pos(WAVE, 1), WAVE[4]);
  // The parameter spans the whole curve: with three windows 0.5 becomes 1.5, the middle of the
  // second window, which starts at WAVE[1]. Likewise 2 becomes 6, which the last window takes as
  // local parameter 4.
  expect_near(catmull_rom_pos(WAVE, 0.5f), cubic_spline_d(WAVE[1], WAVE[2], WAVE[3], WAVE[4], catmull_rom_m, 0.5f));
  expect_near(catmull_rom_pos(WAVE, NAN), WAVE[1]);
  // Beyond the ends the end windows extend their curves.
  expect_near(catmull_rom_pos(WAVE, 2), cubic_spline_d(WAVE[2], WAVE[3], WAVE[4], WAVE[5], catmull_rom_m, 4));
  // Fewer than four points make no window, and the result is the zero vector instead of a failure.
  expect_near(catmull_rom_pos({{1, 1}, {2, 2}, {3, 3}}, 0.5f), {0, 0});
  expect_near(catmull_rom_tan(LINE, 0.5f), {1, 0});
  expect_near(catmull_rom_curv(LINE, 0.5f), {0, 0});
  expect_near(catmull_rom_wig(LINE, 0.5f), {0, 0});
  EXPECT_NEAR(catmull_rom_len(LINE), 1, 1e-5);
  EXPECT_NEAR(catmull_rom_len({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}), 2, 1e-5);
  EXPECT_EQ(catmull_rom_len({{0, 0}, {1, 0}, {2, 0}}), 0);
  expect_near(catmull_rom_closest(LINE, {1.5f, 3}), {1.5f, 0});
  // A query beyond the curve gets its nearest end, which is {1, 0} and not the control point {0,
  // 0}.
  expect_near(catmull_rom_closest(LINE, {-5, 1}), {1, 0});
  // Without a curve the query point itself comes back.
  expect_near(catmull_rom_closest({{0, 0}}, {7, 8}), {7, 8});
}

TEST(SplineKernels, UniformAndChordSampling) {
  // A single segment yields nothing. Four segments yield five points, both ends included, a
  // quarter apart on LINE.
  EXPECT_TRUE(spline_v2(LINE[0], LINE[1], LINE[2], LINE[3], catmull_rom_m, 1).empty());
  points u = spline_v2(LINE[0], LINE[1], LINE[2], LINE[3], catmull_rom_m, 4);
  ASSERT_EQ(u.size(), 5u);
  for (int i = 0; i <= 4; i++) expect_near(u[i], {1 + i / 4.0f, 0});

  points s = catmull_rom_min_seg(WAVE[0], WAVE[1], WAVE[2], WAVE[3], 2);
  expect_near(s.front(), WAVE[1]);
  expect_near(s.back(), WAVE[2]);
  for (size_t i = 1; i < s.size(); i++) EXPECT_LE(HMM_DistV2(s[i - 1], s[i]), 2.0f);
  // No chord can meet a length of 0, so only the depth limit ends the splitting: at most 2^depth
  // segments, plus one point to close them.
  EXPECT_LE(catmull_rom_min_seg(WAVE[0], WAVE[1], WAVE[2], WAVE[3], 0).size(), (1u << SPLINE_MAX_DEPTH) + 1);
}

TEST(SplineKernels, FlatnessSampling) {
  EXPECT_TRUE(catmull_rom_ma_v2({{0, 0}, {1, 1}, {2, 2}}, 1).empty());
  // A straight run needs no splitting and collapses to its two ends. The last one is LINE[2],
  // because the final control point is never reached.
  points line = catmull_rom_ma_v2(LINE, 1);
  ASSERT_EQ(line.size(), 2u);
  expect_near(line[0], LINE[0]);
  expect_near(line[1], LINE[2]);

  // Tightening the tolerance may keep the count or raise it, but must not lower it.
  size_t previous = 0;
  for (float tol : {8.0f, 2.0f, 0.5f, 0.1f, 0.01f}) {
    points p = catmull_rom_ma_v2(WAVE, tol);
    EXPECT_GE(p.size(), previous) << tol;
    previous = p.size();
    expect_near(p.front(), WAVE[0]);
    expect_near(p.back(), WAVE[WAVE.size() - 2]);
  }
  // The output starts at the first control point, not at the curve's start.
  points p = catmull_rom_ma_v2(WAVE, 0.5f);
  EXPECT_GT(HMM_DistV2(p[0], WAVE[1]), 1);

  // Bezier chains run through the shared end points.
  const points chain = {{0, 0}, {0, 10}, {10, 10}, {10, 0}, {10, -10}, {20, -10}, {20, 0}};
  points b = bezier_cb_ma_v2(chain, 0.1f);
  expect_near(b.front(), chain[0]);
  expect_near(b.back(), chain[6]);
  // The index of the shared point depends on how far the first piece was split, so it is searched
  // for.
  bool through_middle = false;
  for (HMM_Vec2 q : b) through_middle = through_middle || HMM_DistV2(q, chain[3]) < 1e-4f;
  EXPECT_TRUE(through_middle);
}

// A tolerance of zero or less would split until float resolution.
TEST(SplineKernels, SubdivisionDepthIsCapped) {
  // Each window adds at most 2^depth points and the first point of the output adds one more. WAVE
  // has 6 - 3 = 3 windows.
  const size_t windows = WAVE.size() - 3;
  const size_t cap = 1 + windows * (size_t{1} << SPLINE_MAX_DEPTH);
  for (float tol : {0.0f, -1.0f, -INFINITY}) {
    points p = catmull_rom_ma_v2(WAVE, tol);
    EXPECT_LE(p.size(), cap) << tol;
    EXPECT_GT(p.size(), windows * 64) << tol;
    expect_near(p.back(), WAVE[WAVE.size() - 2]);
    for (size_t i = 1; i < p.size(); i++) ASSERT_FALSE(std::isnan(p[i].X));
  }
  // Straight input stays at two points even with zero tolerance.
  EXPECT_EQ(catmull_rom_ma_v2(LINE, 0).size(), 2u);
  // Comparisons with NaN are false, so a flatness check may never settle; the count must still
  // stay within the cap.
  points nan_points = {{NAN, 0}, {1, NAN}, {2, 2}, {3, 3}};
  EXPECT_LE(catmull_rom_ma_v2(nan_points, 0).size(), cap);
}

// Many control points sampled to full depth would give 2^depth points each;
// the chain stops at its cap instead, and the module says so.
TEST(SplineKernels, SampledChainsStopAtTheirCap) {
  points many(100000, HMM_Vec2{0, 0});
  for (size_t i = 0; i < many.size(); i++) many[i] = {static_cast<float>(i % 7), static_cast<float>(i % 3)};
  points p = catmull_rom_ma_v2(many, -1);
  EXPECT_GE(p.size(), SPLINE_MAX_SAMPLES);
  // The upper bound leaves room for one fully split window beyond the cap, so a chain may
  // overshoot by the window it was working on.
  EXPECT_LT(p.size(), SPLINE_MAX_SAMPLES + (size_t{1} << SPLINE_MAX_DEPTH) + 1);
}

// Each test gets a fresh script context. The host must be set up before the module loads, and the
// globals s and wave then stay available to every later run; wave holds the same points as WAVE.
class SplineModule : public ::testing::Test {
 protected:
  actor_context ac;
  void SetUp() override {
    ASSERT_EQ(set_up_script_host(ac), "ok");
    ASSERT_EQ(load_script_module(ac, "spline", "use_embed('spline')"), "");
    ASSERT_EQ(ac.run("var s = loaded_modules.spline; var wave = [[0,0],[10,20],[20,-20],[30,20],[40,-20],[50,0]];"
                     "'ok'"),
              "ok");
  }
};

TEST_F(SplineModule, Functions) {
  struct script_case {
    const char *code;
    const char *expected;
  };
  // The cases share one context and run in order. Too few points or a missing list give undefined,
  // malformed points do not throw, and a call without a tolerance still samples finely within the
  // depth limit. An exception comes back from run as its text, which is how the RangeError is
  // matched.
  const script_case cases[] = {
      {"Object.keys(s).join()", "catmull,bezier"},
      {"s.catmull.length + ',' + s.bezier.length", "2,2"},
      {"s.catmull([[0,0],[1,1],[2,2]], 1)", "undefined"},
      {"s.catmull(undefined, 1)", "undefined"},
      {"JSON.stringify(s.catmull([[0,0],[1,0],[2,0],[3,0]], 1))", "[[0,0],[2,0]]"},
      {"JSON.stringify(s.bezier(wave, 0.5)) === JSON.stringify(s.catmull(wave, 0.5))", "true"},
      {"s.catmull(wave, 0.1).length >= s.catmull(wave, 1).length", "true"},
      {"JSON.stringify(s.catmull(wave, 0.1).pop())", "[40,-20]"},
      {"JSON.stringify(s.catmull([[0,0],[1],'x',[3,0]], 1)[0])", "[0,0]"},
      {"var n = s.catmull(wave).length; n > 64 && n <= 1 + 3 * 1024", "true"},
      {"var many = []; for (var i = 0; i < 100000; i++) many.push([i % 7, i % 3]); s.catmull(many, -1)",
       "RangeError: a sampled curve holds at most 4194304 points"},
      {"typeof s[vantrel.DOC] + typeof s.catmull[vantrel.DOC] + typeof s.bezier[vantrel.DOC]",
       "stringstringstring"},
  };
  for (const auto &c : cases) EXPECT_EQ(ac.run(c.code), c.expected) << c.code;
}

}  // namespace
