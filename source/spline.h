// Cubic splines over 2D control points, in float32. A segment uses four
// consecutive points P0..P3; its point at t is G x (t^3, t^2, t, 1) with
// G = P x M, P holding the points as columns and M a characteristic matrix
// whose columns weigh t^3, t^2, t and 1.
#pragma once
#include <vector>
#include "vecmath/vecmath.h"

// Position matrices and their first, second and third derivatives.
extern const HMM_Mat4 catmull_rom_m, catmull_rom_dm, catmull_rom_ddm, catmull_rom_dddm;
extern const HMM_Mat4 bezier_m, bezier_dm, bezier_ddm, bezier_dddm;
extern const HMM_Mat4 b_spline_m, b_spline_dm, b_spline_ddm, b_spline_dddm;
extern const HMM_Mat4 cubic_hermite_m, cubic_hermite_dm, cubic_hermite_ddm, cubic_hermite_dddm;

// The derivative of a characteristic matrix's polynomial.
HMM_Mat4 spline_derivative(const HMM_Mat4 &m);

// Subdivision stops at this depth whatever the tolerance: a segment yields
// at most 2^depth points.
const int SPLINE_MAX_DEPTH = 10;
// A sampled chain stops growing once it holds this many points: many
// control points at a tolerance of 0 or less would give 2^depth each.
const size_t SPLINE_MAX_SAMPLES = 1 << 22;

HMM_Mat4 make_C(HMM_Vec2 p0, HMM_Vec2 p1, HMM_Vec2 p2, HMM_Vec2 p3, const HMM_Mat4 &m);
HMM_Vec4 spline_CT(const HMM_Mat4 &g, float t);
HMM_Vec2 cubic_spline_d(HMM_Vec2 p0, HMM_Vec2 p1, HMM_Vec2 p2, HMM_Vec2 p3, const HMM_Mat4 &m, float t);

// One segment's position, tangent, curvature and wiggle (third derivative).
HMM_Vec2 cubic_hermite_pos(HMM_Vec2 p0, HMM_Vec2 p1, HMM_Vec2 p2, HMM_Vec2 p3, float t);
HMM_Vec2 cubic_hermite_tan(HMM_Vec2 p0, HMM_Vec2 p1, HMM_Vec2 p2, HMM_Vec2 p3, float t);
HMM_Vec2 cubic_hermite_curv(HMM_Vec2 p0, HMM_Vec2 p1, HMM_Vec2 p2, HMM_Vec2 p3, float t);
HMM_Vec2 cubic_hermite_wig(HMM_Vec2 p0, HMM_Vec2 p1, HMM_Vec2 p2, HMM_Vec2 p3, float t);
HMM_Vec2 b_spline_pos(HMM_Vec2 p0, HMM_Vec2 p1, HMM_Vec2 p2, HMM_Vec2 p3, float t);
HMM_Vec2 b_spline_tan(HMM_Vec2 p0, HMM_Vec2 p1, HMM_Vec2 p2, HMM_Vec2 p3, float t);
HMM_Vec2 b_spline_curv(HMM_Vec2 p0, HMM_Vec2 p1, HMM_Vec2 p2, HMM_Vec2 p3, float t);
HMM_Vec2 b_spline_wig(HMM_Vec2 p0, HMM_Vec2 p1, HMM_Vec2 p2, HMM_Vec2 p3, float t);
HMM_Vec2 bezier_pos(HMM_Vec2 p0, HMM_Vec2 p1, HMM_Vec2 p2, HMM_Vec2 p3, float t);
HMM_Vec2 bezier_tan(HMM_Vec2 p0, HMM_Vec2 p1, HMM_Vec2 p2, HMM_Vec2 p3, float t);
HMM_Vec2 bezier_curv(HMM_Vec2 p0, HMM_Vec2 p1, HMM_Vec2 p2, HMM_Vec2 p3, float t);
HMM_Vec2 bezier_wig(HMM_Vec2 p0, HMM_Vec2 p1, HMM_Vec2 p2, HMM_Vec2 p3, float t);

// The whole Catmull-Rom curve at t in [0, 1]: t = 0 is P1, t = 1 is P[n-2].
// (0, 0) for fewer than 4 points.
HMM_Vec2 catmull_rom_pos(const std::vector<HMM_Vec2> &points, float t);
HMM_Vec2 catmull_rom_tan(const std::vector<HMM_Vec2> &points, float t);
HMM_Vec2 catmull_rom_curv(const std::vector<HMM_Vec2> &points, float t);
HMM_Vec2 catmull_rom_wig(const std::vector<HMM_Vec2> &points, float t);

// The n + 1 points at t = i / n of one segment; none for n below 2.
std::vector<HMM_Vec2> spline_v2(HMM_Vec2 p0, HMM_Vec2 p1, HMM_Vec2 p2, HMM_Vec2 p3, const HMM_Mat4 &m, int n);

// Appends one segment's flatness samples: the segment is split where its
// curve bends more than tol allows. Its start point comes first only when
// out is empty.
void spline_min_angle(HMM_Vec2 p0, HMM_Vec2 p1, HMM_Vec2 p2, HMM_Vec2 p3, const HMM_Mat4 &m,
                      std::vector<HMM_Vec2> &out, float tol);

// The Catmull-Rom polyline: P0, then the curve from just after P1 to P[n-2].
// Empty for fewer than 4 points.
std::vector<HMM_Vec2> catmull_rom_ma_v2(const std::vector<HMM_Vec2> &points, float tol);
// The same over a chain of cubic Bezier segments sharing end points.
std::vector<HMM_Vec2> bezier_cb_ma_v2(const std::vector<HMM_Vec2> &points, float tol);

// One segment sampled so that no two consecutive points lie farther apart
// than tol, starting with its point at t = 0.
std::vector<HMM_Vec2> catmull_rom_min_seg(HMM_Vec2 p0, HMM_Vec2 p1, HMM_Vec2 p2, HMM_Vec2 p3, float tol);

// Arc length of the whole curve; 0 for fewer than 4 points.
float catmull_rom_len(const std::vector<HMM_Vec2> &points);
// The sampled curve point nearest q (the first of equally near ones); q
// itself for fewer than 4 points.
HMM_Vec2 catmull_rom_closest(const std::vector<HMM_Vec2> &points, HMM_Vec2 q);
