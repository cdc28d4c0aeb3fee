// The keyframe sampler and the animation player.
#include <gtest/gtest.h>
#include <cmath>
#include "anim.h"

namespace {

// Pins the numbers that sample_sampler, sample_cubicspline and animation_run give against values
// worked out by hand. A sampler is written as times, values and a mode; most tests put one number
// in all four components, so a single scalar describes the result and a missed component fails.
// The animation tests bind channels to local vectors, run the animation at a given time and read
// the vectors back.
void expect_vec(HMM_Vec4 got, HMM_Vec4 want, float eps = 1e-5f) {
  EXPECT_NEAR(got.X, want.X, eps);
  EXPECT_NEAR(got.Y, want.Y, eps);
  EXPECT_NEAR(got.Z, want.Z, eps);
  EXPECT_NEAR(got.W, want.W, eps);
}

HMM_Vec4 all(float v) { return {v, v, v, v}; }

// Keys at times 0 and 1 hold 0 and 10, so a linear sample at t inside the range reads 10 * t.
sampler ramp(int32_t mode) { return {{0, 1}, {all(0), all(10)}, mode}; }

TEST(Sampler, LinearKeysInterpolateAndAfterTheLastKeyGiveKeyZero) {
  struct sample_case {
    float t;
    float want;
  };
  // The last key's time is already past the end: 0.999 still gives 9.99, while 1 drops to 0 rather
  // than reaching 10.
  const sample_case cases[] = {{0, 0}, {0.25f, 2.5f}, {0.5f, 5}, {0.999f, 9.99f}, {1, 0}, {1.5f, 0}};
  sampler s = ramp(SAMPLER_LINEAR);
  for (const sample_case &c : cases) {
    SCOPED_TRACE(c.t);
    expect_vec(sample_sampler(s, c.t), all(c.want), 1e-4f);
  }
}

TEST(Sampler, StepKeysHoldTheEarlierValueInEveryInterval) {
  sampler s = {{0, 1, 2, 3}, {all(1), all(2), all(3), all(4)}, SAMPLER_STEP};
  // A key's own time belongs to the interval it opens, so 1 reads the second value, 2. Time 3 is
  // left out because no interval starts there.
  const float times[] = {0, 0.5f, 0.99f, 1, 1.5f, 2.25f, 2.999f};
  const float wants[] = {1, 1, 1, 2, 2, 3, 3};
  for (size_t i = 0; i < std::size(times); i++) expect_vec(sample_sampler(s, times[i]), all(wants[i]));
}

TEST(Sampler, ATimeBeforeTheFirstKeyStaysAtIt) {
  sampler s = {{1, 2}, {all(4), all(8)}, SAMPLER_LINEAR};
  // Unclamped, t = 0 would extrapolate to 0 and t = -3 to -12.
  for (float t : {0.0f, -3.0f, 1.0f}) expect_vec(sample_sampler(s, t), all(4));
}

TEST(Sampler, KeysAtOneTimeGiveTheEarlierKey) {
  sampler s = {{0.5f, 0.5f, 1}, {all(1), all(2), all(3)}, SAMPLER_LINEAR};
  // The first two keys span no time, so dividing by that span would give a value that is not
  // finite. At 0.75 the second of them is the start: 2 + 0.5 * (3 - 2) = 2.5.
  HMM_Vec4 v = sample_sampler(s, 0.25f);
  EXPECT_TRUE(std::isfinite(v.X));
  expect_vec(v, all(1));
  expect_vec(sample_sampler(s, 0.75f), all(2.5f));
}

TEST(Sampler, FewerValuesThanTimesSamplesTheShorterList) {
  sampler s = {{0, 1, 2, 3}, {all(0), all(10)}, SAMPLER_LINEAR};
  expect_vec(sample_sampler(s, 0.5f), all(5));
  // Times 2 and 3 have no values: past key 1 the sampler is past its end.
  expect_vec(sample_sampler(s, 2.5f), all(0));
  sampler fewer_times = {{0, 1}, {all(0), all(10), all(20)}, SAMPLER_LINEAR};
  expect_vec(sample_sampler(fewer_times, 0.5f), all(5));
  expect_vec(sample_sampler(fewer_times, 1.5f), all(0));
}

TEST(Sampler, NoValuesGiveZeroAndOneValueGivesIt) {
  expect_vec(sample_sampler({{0, 1}, {}, SAMPLER_LINEAR}, 0.5f), all(0));
  expect_vec(sample_sampler({{}, {all(7)}, SAMPLER_LINEAR}, 0.5f), all(7));
  // The single value wins over the rule that a time past the last key gives zero.
  expect_vec(sample_sampler({{0, 1}, {all(7)}, SAMPLER_STEP}, 5), all(7));
}

TEST(Sampler, SphericalKeysMeetHalfwayOnTheUnitSphere) {
  // A rotation quaternion holds the sine and cosine of half its angle: 45 degrees for the quarter
  // turn, 22.5 for the eighth.
  const float s45 = std::sin(float(M_PI) / 4), s225 = std::sin(float(M_PI) / 8), c225 = std::cos(float(M_PI) / 8);
  // Identity and a quarter turn about z: halfway is an eighth of a turn.
  sampler s = {{0, 1}, {{0, 0, 0, 1}, {0, 0, s45, s45}}, SAMPLER_SPHERICAL};
  HMM_Vec4 mid = sample_sampler(s, 0.5f);
  expect_vec(mid, {0, 0, s225, c225});
  EXPECT_NEAR(HMM_LenV4(mid), 1, 1e-5f);
  // A linear sampler of the same keys leaves the sphere.
  s.mode = SAMPLER_LINEAR;
  // The straight midpoint is about (0, 0, 0.354, 0.854), whose length is about 0.924.
  EXPECT_LT(HMM_LenV4(sample_sampler(s, 0.5f)), 0.95f);
}

TEST(Sampler, ACubicSplineWithThreeValuesPerKeyTakesTheMiddleOne) {
  const float s45 = std::sin(float(M_PI) / 4);
  HMM_Vec4 tangent = {9, 9, 9, 9};
  // Each key is stored as tangent, value, tangent, so the values sit at indices 1 and 4. The nines
  // would show up clearly if a tangent were read.
  sampler s = {{0, 1}, {tangent, {0, 0, 0, 1}, tangent, tangent, {0, 0, s45, s45}, tangent}, SAMPLER_CUBICSPLINE};
  expect_vec(sample_sampler(s, 0), {0, 0, 0, 1});
  expect_vec(sample_sampler(s, 0.5f), {0, 0, std::sin(float(M_PI) / 8), std::cos(float(M_PI) / 8)});
  expect_vec(sample_cubicspline(s, 0, 1, 1), {0, 0, s45, s45});
  // One value per key is read as it stands.
  sampler one_per_key = {{0, 1}, {{0, 0, 0, 1}, {0, 0, s45, s45}}, SAMPLER_CUBICSPLINE};
  expect_vec(sample_sampler(one_per_key, 0.5f), sample_sampler(s, 0.5f));
}

TEST(Sampler, CubicSplineIndicesPastTheValuesStayOnTheLastKey) {
  sampler s = {{0, 1}, {{0, 0, 0, 1}, {0, 0, 1, 0}}, SAMPLER_CUBICSPLINE};
  expect_vec(sample_cubicspline(s, 1, 5, 0.5f), {0, 0, 1, 0});
  expect_vec(sample_cubicspline({{}, {}, SAMPLER_CUBICSPLINE}, 0, 1, 0.5f), all(0));
}

TEST(Animation, TimeWrapsEveryTwoSeconds) {
  HMM_Vec4 target = all(-1);
  // The animation starts at 10, so 12.25 is 2.25 seconds in, wraps to 0.25 and gives 2.5.
  animation a = {10, {{&target, ramp(SAMPLER_LINEAR)}}};
  animation_run(a, 12.25f);
  expect_vec(target, all(2.5f), 1e-4f);
  animation_run(a, 10.5f);
  expect_vec(target, all(5), 1e-4f);
}

TEST(Animation, EveryChannelsTargetIsWritten) {
  HMM_Vec4 targets[3] = {all(-1), all(-1), all(-1)};
  // The targets start at -1, so the step channel's 0 can be told from a target left alone. The
  // channel with a null target is passed over, and the one after it is still written.
  animation a = {0,
                 {{&targets[0], ramp(SAMPLER_LINEAR)},
                  {&targets[1], ramp(SAMPLER_STEP)},
                  {nullptr, ramp(SAMPLER_LINEAR)},
                  {&targets[2], {{0, 1}, {all(3)}, SAMPLER_LINEAR}}}};
  animation_run(a, 0.5f);
  expect_vec(targets[0], all(5));
  expect_vec(targets[1], all(0));
  expect_vec(targets[2], all(3));
}

}  // namespace
