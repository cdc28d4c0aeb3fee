// Kernels of the script math functions over whole arrays of floats (n
// elements each) and over plain numbers. No script values here.
#pragma once
#include <cstdint>
#include "vecmath/vecmath.h"

float vecn_dot(const float *a, const float *b, int n);
// k x b with k = (a.b)/(b.b), k = 0 when b.b is 0.
void vecn_project(const float *a, const float *b, int n, float *out);
void vecn_midpoint(const float *a, const float *b, int n, float *out);
// v reflected on the plane of normal; a zero normal copies v.
void vecn_reflect(const float *v, const float *normal, int n, float *out);
float vecn_distance(const float *a, const float *b, int n);
// to - from, normalised when its length is above 0.
void vecn_direction(const float *from, const float *to, int n, float *out);
float vecn_sum(const float *v, int n);
// NaN for an empty array.
float vecn_mean(const float *v, int n);
// Population standard deviation; NaN for an empty array.
float vecn_sigma(const float *v, int n);
// Sorts v ascending in place; NaN for an empty array.
float vecn_median(float *v, int n);

// Truncated Euclid: gcd(x, 0) = x, else gcd(y, x rem y), the remainder taking
// the sign of x. Operands saturate to 64-bit integers (NaN to 0).
double math_gcd(double a, double b);
double math_lcm(double a, double b);
// The upper bound is tested first.
double math_clamp(double x, double lo, double hi);
// Signed turn difference b - a folded once into [-0.5, 0.5].
double math_angledist(double a, double b);
double math_lerp(double a, double b, double t);
// point rotated counter-clockwise by angle (radians) about pivot.
HMM_Vec2 rotate_about(HMM_Vec2 point, float angle, HMM_Vec2 pivot);

// Points spaced at most space apart from start to end (from_to).
inline constexpr int64_t from_to_max_points = 1 << 20;

enum from_to_status { FROM_TO_OK, FROM_TO_BAD_SPACE, FROM_TO_TOO_MANY };

struct from_to_plan {
  HMM_Vec2 start, end, dir;
  double step;
  int64_t points;  // count + 2: start, the interior points, end
};

// Refuses a spacing that is not positive (or NaN) and more points than
// from_to_max_points. Equal ends give the two ends.
from_to_status from_to_prepare(HMM_Vec2 from, HMM_Vec2 to, float space, float from_offset, float to_offset,
                               from_to_plan *plan);
// Point i of the plan, 0 <= i < plan->points.
void from_to_point(const from_to_plan *plan, int64_t i, double *x, double *y);
