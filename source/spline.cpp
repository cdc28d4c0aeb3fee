/*
 * Evaluates, samples and measures cubic curves by folding four control points and a characteristic
 * matrix into one 2D polynomial G, then evaluating G at t. Functions that need many samples of one
 * segment build G once with make_C and reuse it. Tangent, curvature and wiggle take the same path
 * as positions, with a matrix that derive has rewritten. Longer point lists are walked one window
 * of four at a time, and the recursive splitters append just the end of each piece, so a joint
 * between segments isn't repeated.
 */
#include "spline.h"
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Column 1 of the derivative is 3 x column 0, column 2 is 2 x column 1,
// column 3 is column 2 and column 0 is zero.
constexpr HMM_Mat4 derive(const HMM_Mat4 &m) {
  HMM_Mat4 d = {};
  const float factor[3] = {3, 2, 1};
  for (int c = 0; c < 3; c++)
    for (int r = 0; r < 4; r++) d.Elements[c + 1][r] = factor[c] * m.Elements[c][r];
  return d;
}

// Each braced group is a column, holding the weights of P0..P3 for one power of t. At t = 0 just
// the last column counts, giving P1; at t = 1 the columns add up to (0, 0, 1, 0), giving P2. The
// outer two points shape the curve without lying on it.
constexpr HMM_Mat4 CATMULL_ROM = {{{-0.5f, 1.5f, -1.5f, 0.5f}, {1, -2.5f, 2, -0.5f}, {-0.5f, 0, 0.5f, 0}, {0, 1, 0, 0}}};
constexpr HMM_Mat4 BEZIER = {{{-1, 3, -3, 1}, {3, -6, 3, 0}, {-3, 3, 0, 0}, {1, 0, 0, 0}}};
// At t = 0 this gives (P0 + 4 P1 + P2) / 6, so the curve generally passes near its control points
// and not through them.
constexpr HMM_Mat4 B_SPLINE = {{{-1.0f / 6, 0.5f, -0.5f, 1.0f / 6},
                                {0.5f, -1, 0.5f, 0},
                                {-0.5f, 0, 0.5f, 0},
                                {1.0f / 6, 2.0f / 3, 1.0f / 6, 0}}};
// The four inputs are not consecutive points here: P0 is the start, P1 the end, P2 the tangent at
// the start and P3 the tangent at the end. At t = 1 the derivative's columns add up to (0, 0, 0,
// 1), which is P3.
constexpr HMM_Mat4 CUBIC_HERMITE = {{{2, -2, 1, 1}, {-3, 3, -2, -1}, {0, 0, 1, 0}, {1, 0, 0, 0}}};

}  // namespace

extern const HMM_Mat4 catmull_rom_m = CATMULL_ROM;
extern const HMM_Mat4 catmull_rom_dm = derive(CATMULL_ROM);
extern const HMM_Mat4 catmull_rom_ddm = derive(derive(CATMULL_ROM));
extern const HMM_Mat4 catmull_rom_dddm = derive(derive(derive(CATMULL_ROM)));
extern const HMM_Mat4 bezier_m = BEZIER;
extern const HMM_Mat4 bezier_dm = derive(BEZIER);
extern const HMM_Mat4 bezier_ddm = derive(derive(BEZIER));
extern const HMM_Mat4 bezier_dddm = derive(derive(derive(BEZIER)));
extern const HMM_Mat4 b_spline_m = B_SPLINE;
extern const HMM_Mat4 b_spline_dm = derive(B_SPLINE);
extern const HMM_Mat4 b_spline_ddm = derive(derive(B_SPLINE));
extern const HMM_Mat4 b_spline_dddm = derive(derive(derive(B_SPLINE)));
extern const HMM_Mat4 cubic_hermite_m = CUBIC_HERMITE;
extern const HMM_Mat4 cubic_hermite_dm = derive(CUBIC_HERMITE);
extern const HMM_Mat4 cubic_hermite_ddm = derive(derive(CUBIC_HERMITE));
extern const HMM_Mat4 cubic_hermite_dddm = derive(derive(derive(CUBIC_HERMITE)));

HMM_Mat4 spline_derivative(const HMM_Mat4 &m) { return derive(m); }

// The lower two rows of P are zero, so those of G are too, and x and y alone carry the curve. The
// order matters: P x M mixes the points by the weights in M's columns, while M x P would mix
// coordinates.
HMM_Mat4 make_C(HMM_Vec2 p0, HMM_Vec2 p1, HMM_Vec2 p2, HMM_Vec2 p3, const HMM_Mat4 &m) {
  HMM_Mat4 p = {{{p0.X, p0.Y, 0, 0}, {p1.X, p1.Y, 0, 0}, {p2.X, p2.Y, 0, 0}, {p3.X, p3.Y, 0, 0}}};
  return HMM_MulM4_P(&p, &m);
}

HMM_Vec4 spline_CT(const HMM_Mat4 &g, float t) {
  HMM_Vec4 powers = {t * t * t, t * t, t, 1};
  return HMM_MulM4V4_P(&g, &powers);
}

namespace {

HMM_Vec2 xy(HMM_Vec4 v) { return {v.X, v.Y}; }

HMM_Vec2 point_at(const HMM_Mat4 &g, float t) { return xy(spline_CT(g, t)); }

}  // namespace

HMM_Vec2 cubic_spline_d(HMM_Vec2 p0, HMM_Vec2 p1, HMM_Vec2 p2, HMM_Vec2 p3, const HMM_Mat4 &m, float t) {
  return point_at(make_C(p0, p1, p2, p3, m), t);
}

// Token pasting picks the matrix by suffix, so a family needs name_m, name_dm, name_ddm and
// name_dddm to exist. Catmull-Rom is not expanded here because its functions of the same names
// take a whole list of points.
#define SPLINE_FAMILY(name)                                                                       \
  HMM_Vec2 name##_pos(HMM_Vec2 p0, HMM_Vec2 p1, HMM_Vec2 p2, HMM_Vec2 p3, float t) {              \
    return cubic_spline_d(p0, p1, p2, p3, name##_m, t);                                           \
  }                                                                                               \
  HMM_Vec2 name##_tan(HMM_Vec2 p0, HMM_Vec2 p1, HMM_Vec2 p2, HMM_Vec2 p3, float t) {              \
    return cubic_spline_d(p0, p1, p2, p3, name##_dm, t);                                          \
  }                                                                                               \
  HMM_Vec2 name##_curv(HMM_Vec2 p0, HMM_Vec2 p1, HMM_Vec2 p2, HMM_Vec2 p3, float t) {             \
    return cubic_spline_d(p0, p1, p2, p3, name##_ddm, t);                                         \
  }                                                                                               \
  HMM_Vec2 name##_wig(HMM_Vec2 p0, HMM_Vec2 p1, HMM_Vec2 p2, HMM_Vec2 p3, float t) {              \
    return cubic_spline_d(p0, p1, p2, p3, name##_dddm, t);                                        \
  }

SPLINE_FAMILY(cubic_hermite)
SPLINE_FAMILY(b_spline)
SPLINE_FAMILY(bezier)

namespace {

// The window holding curve parameter t, and t within it.
HMM_Vec2 catmull_rom_query_internal(const std::vector<HMM_Vec2> &p, float t, const HMM_Mat4 &m) {
  size_t n = p.size();
  // Must come before the subtractions below: n is unsigned, and n - 3 or n - 4 would wrap to a
  // huge value.
  if (n < 4) return {0, 0};
  // NaN reads as 0, as the converters read it.
  float s = std::isnan(t) ? 0 : t * static_cast<float>(n - 3);
  // The clamp lets t = 1 land on the end of the last window instead of one past it. With 6 points
  // there are 3 windows: t = 1 gives s = 3, w = 2 and a local parameter of 1, which is P4. A
  // finite t outside [0, 1] extends the first or last cubic.
  float w = std::clamp(std::floor(s), 0.0f, static_cast<float>(n - 4));
  size_t i = static_cast<size_t>(w);
  // Derivatives are taken by the window's own parameter and are not multiplied by n - 3, so they
  // are rates per segment and not per unit of the whole curve's t.
  return cubic_spline_d(p[i], p[i + 1], p[i + 2], p[i + 3], m, s - w);
}

}  // namespace

HMM_Vec2 catmull_rom_pos(const std::vector<HMM_Vec2> &p, float t) { return catmull_rom_query_internal(p, t, catmull_rom_m); }
HMM_Vec2 catmull_rom_tan(const std::vector<HMM_Vec2> &p, float t) { return catmull_rom_query_internal(p, t, catmull_rom_dm); }
HMM_Vec2 catmull_rom_curv(const std::vector<HMM_Vec2> &p, float t) {
  return catmull_rom_query_internal(p, t, catmull_rom_ddm);
}
HMM_Vec2 catmull_rom_wig(const std::vector<HMM_Vec2> &p, float t) {
  return catmull_rom_query_internal(p, t, catmull_rom_dddm);
}

std::vector<HMM_Vec2> spline_v2(HMM_Vec2 p0, HMM_Vec2 p1, HMM_Vec2 p2, HMM_Vec2 p3, const HMM_Mat4 &m, int n) {
  std::vector<HMM_Vec2> out;
  if (n < 2) return out;
  HMM_Mat4 g = make_C(p0, p1, p2, p3, m);
  out.reserve(static_cast<size_t>(n) + 1);
  // Dividing anew for each point, instead of adding up a step, keeps rounding from building up and
  // makes the last t exactly 1.
  for (int i = 0; i <= n; i++) out.push_back(point_at(g, static_cast<float>(i) / static_cast<float>(n)));
  return out;
}

namespace {

// One segment's x and y as polynomials: weights of t^3, t^2, t and 1.
struct cubic2 {
  HMM_Vec2 c[4];
};

cubic2 coefficients(const HMM_Mat4 &g) {
  cubic2 k;
  for (int i = 0; i < 4; i++) k.c[i] = {g.Elements[i][0], g.Elements[i][1]};
  return k;
}

// Horner's scheme on x and y alone, cheaper than forming the powers and a full matrix product for
// each sample of the subdivision. At t = 0 it returns c[3] unchanged.
HMM_Vec2 eval(const cubic2 &k, float t) {
  return {((k.c[0].X * t + k.c[1].X) * t + k.c[2].X) * t + k.c[3].X,
          ((k.c[0].Y * t + k.c[1].Y) * t + k.c[2].Y) * t + k.c[3].Y};
}

// Splits [t0, t1] while the polyline through its quarter points is longer
// than its chord by more than tol, down to SPLINE_MAX_DEPTH halvings. The
// end and middle samples come from the caller, so a split costs two more.
void spline2d_min_angle_2(const cubic2 &k, std::vector<HMM_Vec2> &out, float t0, float t1, HMM_Vec2 start,
                          HMM_Vec2 middle, HMM_Vec2 end, float tol, int depth) {
  float f = (t1 - t0) / 4;
  HMM_Vec2 q1 = eval(k, t0 + f);
  HMM_Vec2 q3 = eval(k, t0 + 3 * f);
  // The quarter points matter for a symmetric S: its middle lies on the chord, so start, middle
  // and end alone would look straight.
  float polyline = HMM_DistV2(start, q1) + HMM_DistV2(q1, middle) + HMM_DistV2(middle, q3) + HMM_DistV2(q3, end);
  float chord = HMM_DistV2(start, end);
  // A NaN length makes the comparison false, so such a piece ends at once instead of splitting to
  // full depth.
  if (depth < SPLINE_MAX_DEPTH && tol < polyline - chord) {
    // The first half goes first to keep the output in order of t. q1 is the middle of that half
    // and q3 of the other, so they are passed on and not evaluated again.
    spline2d_min_angle_2(k, out, t0, t0 + 2 * f, start, q1, middle, tol, depth + 1);
    spline2d_min_angle_2(k, out, t0 + 2 * f, t1, middle, q3, end, tol, depth + 1);
  } else {
    out.push_back(end);
  }
}

// Halves [t0, t1] while its end points lie farther apart than tol.
void spline2d_min_seg(const HMM_Mat4 &g, std::vector<HMM_Vec2> &out, float t0, float t1, float tol, int depth) {
  HMM_Vec2 end = point_at(g, t1);
  // The depth limit wins over tol: after 10 halvings a piece spans 1/1024 of the segment and is
  // kept however long it is.
  if (depth < SPLINE_MAX_DEPTH && HMM_DistV2(point_at(g, t0), end) > tol) {
    float mid = (t0 + t1) / 2;
    spline2d_min_seg(g, out, t0, mid, tol, depth + 1);
    spline2d_min_seg(g, out, mid, t1, tol, depth + 1);
  } else {
    out.push_back(end);
  }
}

// Room for eight points per segment, but no more than a modest start: the
// output grows as it needs from there.
const size_t MAX_RESERVED_POINTS = 1 << 16;

std::vector<HMM_Vec2> sample_chain(const std::vector<HMM_Vec2> &p, float tol, const HMM_Mat4 &m, size_t step) {
  std::vector<HMM_Vec2> out;
  size_t n = p.size();
  if (n < 4) return out;
  out.reserve(std::min((n - 3) * 8, MAX_RESERVED_POINTS));
  // Having a point in out also stops spline_min_angle from adding the first segment's start. For
  // Bezier chains p[0] is that start; for Catmull-Rom it is an extra point ahead of the curve.
  out.push_back(p[0]);
  // A step of 1 slides over overlapping windows, a step of 3 makes one segment's end the next
  // one's start. Points that don't complete a window are ignored: 6 Bezier points give one
  // segment. The size is tested between segments, so the last one may pass the cap by up to 1023
  // points.
  for (size_t i = 0; i + 3 < n && out.size() < SPLINE_MAX_SAMPLES; i += step)
    spline_min_angle(p[i], p[i + 1], p[i + 2], p[i + 3], m, out, tol);
  return out;
}

}  // namespace

void spline_min_angle(HMM_Vec2 p0, HMM_Vec2 p1, HMM_Vec2 p2, HMM_Vec2 p3, const HMM_Mat4 &m,
                      std::vector<HMM_Vec2> &out, float tol) {
  cubic2 k = coefficients(make_C(p0, p1, p2, p3, m));
  HMM_Vec2 start = eval(k, 0);
  if (out.empty()) out.push_back(start);
  spline2d_min_angle_2(k, out, 0, 1, start, eval(k, 0.5f), eval(k, 1), tol, 0);
}

std::vector<HMM_Vec2> catmull_rom_ma_v2(const std::vector<HMM_Vec2> &points, float tol) {
  return sample_chain(points, tol, catmull_rom_m, 1);
}

std::vector<HMM_Vec2> bezier_cb_ma_v2(const std::vector<HMM_Vec2> &points, float tol) {
  return sample_chain(points, tol, bezier_m, 3);
}

std::vector<HMM_Vec2> catmull_rom_min_seg(HMM_Vec2 p0, HMM_Vec2 p1, HMM_Vec2 p2, HMM_Vec2 p3, float tol) {
  HMM_Mat4 g = make_C(p0, p1, p2, p3, catmull_rom_m);
  std::vector<HMM_Vec2> out = {point_at(g, 0)};
  spline2d_min_seg(g, out, 0, 1, tol, 0);
  return out;
}

namespace {

const int SEGLEN_STEPS = 64;

// Midpoint sum of the derivative's length over [0, 1].
float spline_seglen(const HMM_Mat4 &derivative) {
  // Evenly spaced points on a line, one unit apart, have a constant tangent of length 1, so the 64
  // terms of 1/64 add up to 1.
  float width = 1.0f / SEGLEN_STEPS;
  float len = 0;
  for (int k = 0; k < SEGLEN_STEPS; k++) len += HMM_LenV2(point_at(derivative, (k + 0.5f) * width)) * width;
  return len;
}

const int CLOSEST_STEPS = 64;

}  // namespace

float catmull_rom_len(const std::vector<HMM_Vec2> &p) {
  float len = 0;
  // Written as i + 3 < size because size - 3 would wrap for short lists.
  for (size_t i = 0; i + 3 < p.size(); i++) len += spline_seglen(make_C(p[i], p[i + 1], p[i + 2], p[i + 3], catmull_rom_dm));
  return len;
}

HMM_Vec2 catmull_rom_closest(const std::vector<HMM_Vec2> &p, HMM_Vec2 q) {
  if (p.size() < 4) return q;
  HMM_Vec2 best = q;
  // Starting from infinity lets any finite distance win. If all distances are NaN, none does and q
  // comes back.
  float best_dist = std::numeric_limits<float>::infinity();
  for (size_t i = 0; i + 3 < p.size(); i++) {
    HMM_Mat4 g = make_C(p[i], p[i + 1], p[i + 2], p[i + 3], catmull_rom_m);
    // Both ends are included, 65 samples per segment, so a joint is measured twice; the strict
    // comparison below keeps the earlier one.
    for (int k = 0; k <= CLOSEST_STEPS; k++) {
      HMM_Vec2 s = point_at(g, static_cast<float>(k) / CLOSEST_STEPS);
      float d = HMM_DistV2(s, q);
      if (d < best_dist) {
        best_dist = d;
        best = s;
      }
    }
  }
  return best;
}
