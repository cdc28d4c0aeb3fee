/*
 * Does math over plain float arrays of caller-given length, offers a few double helpers, and
 * spaces points along a segment. Projection, reflection and direction treat a zero-length vector
 * as a case of its own instead of dividing by zero. For spaced points, from_to_prepare must return
 * FROM_TO_OK first; from_to_point then computes a point from the plan alone.
 */
#include "vecmath/vecarray.h"
#include <algorithm>
#include <climits>
#include <cmath>

float vecn_dot(const float *a, const float *b, int n) {
  float s = 0;
  for (int i = 0; i < n; i++) s += a[i] * b[i];
  return s;
}

void vecn_project(const float *a, const float *b, int n, float *out) {
  float bb = vecn_dot(b, b, n);
  // Projecting a (3, 4) onto b (2, 0) gives k = 6 / 4 = 1.5 and out (3, 0).
  float k = bb == 0.0f ? 0.0f : vecn_dot(a, b, n) / bb;
  for (int i = 0; i < n; i++) out[i] = k * b[i];
}

void vecn_midpoint(const float *a, const float *b, int n, float *out) {
  for (int i = 0; i < n; i++) out[i] = (a[i] + b[i]) * 0.5f;
}

// normal need not have unit length: v (1, -1) with normal (0, 2) gives vn = -1 and out (1, 1).
void vecn_reflect(const float *v, const float *normal, int n, float *out) {
  float len = std::sqrt(vecn_dot(normal, normal, n));
  if (len == 0.0f) {
    std::copy(v, v + n, out);
    return;
  }
  float vn = 0;
  for (int i = 0; i < n; i++) vn += v[i] * (normal[i] / len);
  for (int i = 0; i < n; i++) out[i] = v[i] - 2.0f * vn * (normal[i] / len);
}

float vecn_distance(const float *a, const float *b, int n) {
  float s = 0;
  for (int i = 0; i < n; i++) {
    float d = b[i] - a[i];
    s += d * d;
  }
  return std::sqrt(s);
}

void vecn_direction(const float *from, const float *to, int n, float *out) {
  for (int i = 0; i < n; i++) out[i] = to[i] - from[i];
  float len = std::sqrt(vecn_dot(out, out, n));
  if (len > 0.0f)
    for (int i = 0; i < n; i++) out[i] /= len;
}

float vecn_sum(const float *v, int n) {
  float s = 0;
  for (int i = 0; i < n; i++) s += v[i];
  return s;
}

float vecn_mean(const float *v, int n) { return vecn_sum(v, n) / float(n); }

float vecn_sigma(const float *v, int n) {
  float mean = vecn_mean(v, n);
  float s = 0;
  for (int i = 0; i < n; i++) s += (v[i] - mean) * (v[i] - mean);
  // Divides by n, not n - 1: for 2 and 4 the result is 1.
  return std::sqrt(s / float(n));
}

// NaN sorts last, so the order is total and sorting is safe for any input.
static bool float_before(float a, float b) { return std::isnan(b) ? !std::isnan(a) : a < b; }

// Sorts the caller's array in place.
float vecn_median(float *v, int n) {
  if (n <= 0) return NAN;
  std::sort(v, v + n, float_before);
  if (n % 2) return v[n / 2];
  return (v[n / 2 - 1] + v[n / 2]) * 0.5f;
}

static int64_t saturate_int64(double d) {
  if (std::isnan(d)) return 0;
  // The literal rounds to 2^63 as a double, the first value that does not fit; converting it would
  // be undefined behaviour.
  if (d >= 9223372036854775807.0) return INT64_MAX;
  if (d <= -9223372036854775808.0) return INT64_MIN;
  return int64_t(d);
}

// Euclid on the truncated integers: 12 and 18 go through (18, 12) and (12, 6) to (6, 0), giving 6.
double math_gcd(double a, double b) {
  int64_t x = saturate_int64(a), y = saturate_int64(b);
  while (y != 0) {
    // x % -1 overflows for the most negative x; the remainder is 0 anyway.
    int64_t r = y == -1 ? 0 : x % y;
    x = y;
    y = r;
  }
  return double(x);
}

double math_lcm(double a, double b) { return a * b / math_gcd(a, b); }

double math_clamp(double x, double lo, double hi) {
  if (x > hi) return hi;
  if (x < lo) return lo;
  return x;
}

double math_angledist(double a, double b) {
  double d = std::fmod(b, 1.0) - std::fmod(a, 1.0);
  if (d > 0.5) return d - 1.0;
  // A full turn is 1, so going from 0.9 to 0.1 gives -0.8 and then 0.2, the shorter way round.
  if (d < -0.5) return d + 1.0;
  return d;
}

double math_lerp(double a, double b, double t) { return a + (b - a) * t; }

HMM_Vec2 rotate_about(HMM_Vec2 point, float angle, HMM_Vec2 pivot) {
  return HMM_AddV2(pivot, HMM_V2Rotate(HMM_SubV2(point, pivot), angle));
}

from_to_status from_to_prepare(HMM_Vec2 from, HMM_Vec2 to, float space, float from_offset, float to_offset,
                               from_to_plan *plan) {
  // Written negated so that NaN is refused too, as with the count below.
  if (!(space > 0.0f)) return FROM_TO_BAD_SPACE;
  bool same = from.X == to.X && from.Y == to.Y;
  HMM_Vec2 dir = same ? v2zero : HMM_NormV2(HMM_SubV2(to, from));
  plan->dir = dir;
  plan->start = HMM_AddV2(from, HMM_MulV2F(dir, from_offset));
  plan->end = HMM_SubV2(to, HMM_MulV2F(dir, to_offset));
  float dist = HMM_DistV2(plan->start, plan->end);
  double count = std::floor(double(dist / space));
  if (!(count <= double(from_to_max_points - 2))) return FROM_TO_TOO_MANY;
  plan->points = int64_t(count) + 2;
  // count + 1 gaps keep the step below space: a distance of 10 with space 3 gives count 3, 5
  // points and a step of 2.5.
  plan->step = double(dist) / (count + 1.0);
  return FROM_TO_OK;
}

void from_to_point(const from_to_plan *plan, int64_t i, double *x, double *y) {
  // The ends are copied from the plan, so rounding in the step cannot move them.
  if (i == 0 || i == plan->points - 1) {
    HMM_Vec2 p = i == 0 ? plan->start : plan->end;
    *x = p.X;
    *y = p.Y;
    return;
  }
  double t = double(i) * plan->step;
  *x = plan->start.X + plan->dir.X * t;
  *y = plan->start.Y + plan->dir.Y * t;
}
