#include "vecmath/vecmath.h"
#include <cstdlib>

// Keeps NaN, so a zero vector's angle stays NaN.
static float clamp_unit(float c) { return c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c); }

HMM_Vec2 HMM_V2Rotate(HMM_Vec2 v, float angle) {
  float len = HMM_LenV2(v);
  float phi = std::atan2(v.Y, v.X);
  return {len * std::cos(angle + phi), len * std::sin(angle + phi)};
}

float HMM_AngleV2(HMM_Vec2 a, HMM_Vec2 b) {
  return std::acos(clamp_unit(HMM_DotV2(a, b) / (HMM_LenV2(a) * HMM_LenV2(b))));
}

float HMM_AngleV3(HMM_Vec3 a, HMM_Vec3 b) {
  return std::acos(clamp_unit(HMM_DotV3(a, b) / (HMM_LenV3(a) * HMM_LenV3(b))));
}

float HMM_AngleV4(HMM_Vec4 a, HMM_Vec4 b) {
  return std::acos(clamp_unit(HMM_DotV4(a, b) / (HMM_LenV4(a) * HMM_LenV4(b))));
}

// ---- 2x2

HMM_Mat2 HMM_M2() { return {}; }

HMM_Mat2 HMM_M2D(float d) {
  HMM_Mat2 m{};
  m.Elements[0][0] = m.Elements[1][1] = d;
  return m;
}

HMM_Mat2 HMM_TransposeM2(HMM_Mat2 m) {
  HMM_Mat2 r;
  for (int c = 0; c < 2; c++)
    for (int k = 0; k < 2; k++) r.Elements[c][k] = m.Elements[k][c];
  return r;
}

HMM_Vec2 HMM_MulM2V2(HMM_Mat2 m, HMM_Vec2 v) {
  return {m.Elements[0][0] * v.X + m.Elements[1][0] * v.Y, m.Elements[0][1] * v.X + m.Elements[1][1] * v.Y};
}

HMM_Mat2 HMM_MulM2(HMM_Mat2 l, HMM_Mat2 r) {
  HMM_Mat2 m;
  for (int c = 0; c < 2; c++) {
    HMM_Vec2 col = HMM_MulM2V2(l, {r.Elements[c][0], r.Elements[c][1]});
    m.Elements[c][0] = col.X;
    m.Elements[c][1] = col.Y;
  }
  return m;
}

HMM_Mat2 HMM_MulM2F(HMM_Mat2 m, float s) {
  for (auto &col : m.Elements)
    for (float &x : col) x *= s;
  return m;
}

float HMM_DeterminantM2(HMM_Mat2 m) {
  return m.Elements[0][0] * m.Elements[1][1] - m.Elements[1][0] * m.Elements[0][1];
}

HMM_Mat2 HMM_InvGeneralM2(HMM_Mat2 m) {
  float inv = 1.0f / HMM_DeterminantM2(m);
  HMM_Mat2 r;
  r.Elements[0][0] = inv * m.Elements[1][1];
  r.Elements[1][1] = inv * m.Elements[0][0];
  r.Elements[0][1] = -inv * m.Elements[0][1];
  r.Elements[1][0] = -inv * m.Elements[1][0];
  return r;
}

HMM_Mat2 HMM_RotateM2(float angle) {
  float c = std::cos(angle), s = std::sin(angle);
  return {{{c, s}, {-s, c}}};
}

HMM_Mat2 HMM_ScaleM2(float sx, float sy) { return {{{sx, 0}, {0, sy}}}; }

// ---- 3x3

HMM_Mat3 HMM_M3() { return {}; }

HMM_Mat3 HMM_M3D(float d) {
  HMM_Mat3 m{};
  m.Elements[0][0] = m.Elements[1][1] = m.Elements[2][2] = d;
  return m;
}

HMM_Mat3 HMM_TransposeM3(HMM_Mat3 m) {
  HMM_Mat3 r;
  for (int c = 0; c < 3; c++)
    for (int k = 0; k < 3; k++) r.Elements[c][k] = m.Elements[k][c];
  return r;
}

static HMM_Vec3 m3_column(const HMM_Mat3 &m, int c) { return {m.Elements[c][0], m.Elements[c][1], m.Elements[c][2]}; }

static void set_m3_column(HMM_Mat3 &m, int c, HMM_Vec3 v) {
  m.Elements[c][0] = v.X;
  m.Elements[c][1] = v.Y;
  m.Elements[c][2] = v.Z;
}

HMM_Vec3 HMM_MulM3V3(HMM_Mat3 m, HMM_Vec3 v) {
  HMM_Vec3 r = HMM_MulV3F(m3_column(m, 0), v.X);
  r = HMM_AddV3(r, HMM_MulV3F(m3_column(m, 1), v.Y));
  return HMM_AddV3(r, HMM_MulV3F(m3_column(m, 2), v.Z));
}

HMM_Mat3 HMM_MulM3(HMM_Mat3 l, HMM_Mat3 r) {
  HMM_Mat3 m;
  for (int c = 0; c < 3; c++) set_m3_column(m, c, HMM_MulM3V3(l, m3_column(r, c)));
  return m;
}

HMM_Mat3 HMM_MulM3F(HMM_Mat3 m, float s) {
  for (auto &col : m.Elements)
    for (float &x : col) x *= s;
  return m;
}

float HMM_DeterminantM3(HMM_Mat3 m) {
  return HMM_DotV3(HMM_Cross(m3_column(m, 0), m3_column(m, 1)), m3_column(m, 2));
}

// The rows of the inverse are the cross products of column pairs over the
// determinant.
HMM_Mat3 HMM_InvGeneralM3(HMM_Mat3 m) {
  HMM_Vec3 c0 = m3_column(m, 0), c1 = m3_column(m, 1), c2 = m3_column(m, 2);
  HMM_Vec3 r0 = HMM_Cross(c1, c2), r1 = HMM_Cross(c2, c0), r2 = HMM_Cross(c0, c1);
  float inv = 1.0f / HMM_DotV3(r2, c2);
  HMM_Mat3 rows;
  set_m3_column(rows, 0, HMM_MulV3F(r0, inv));
  set_m3_column(rows, 1, HMM_MulV3F(r1, inv));
  set_m3_column(rows, 2, HMM_MulV3F(r2, inv));
  return HMM_TransposeM3(rows);
}

HMM_Mat3 HMM_Translate2D(float x, float y) {
  HMM_Mat3 m = HMM_M3D(1.0f);
  m.Elements[2][0] = x;
  m.Elements[2][1] = y;
  return m;
}

HMM_Mat3 HMM_RotateM3(float angle) {
  float c = std::cos(angle), s = std::sin(angle);
  return {{{c, s, 0}, {-s, c, 0}, {0, 0, 1}}};
}

HMM_Mat3 HMM_ScaleM3(float sx, float sy) { return {{{sx, 0, 0}, {0, sy, 0}, {0, 0, 1}}}; }

HMM_Mat3 HMM_M2Basis(HMM_Vec2 x_axis, HMM_Vec2 y_axis) {
  return {{{x_axis.X, x_axis.Y, 0}, {y_axis.X, y_axis.Y, 0}, {0, 0, 1}}};
}

HMM_Mat3 HMM_M3TRS(float x, float y, float angle, float sx, float sy) {
  float c = std::cos(angle), s = std::sin(angle);
  return {{{sx * c, sx * s, 0}, {-sy * s, sy * c, 0}, {x, y, 1}}};
}

// ---- 4x4

HMM_Mat4 HMM_M4() { return {}; }

HMM_Mat4 HMM_M4D(float d) {
  HMM_Mat4 m{};
  for (int i = 0; i < 4; i++) m.Elements[i][i] = d;
  return m;
}

// out = m x v, summed column by column in order.
static void linear_combine(const float *v, const HMM_Mat4 *m, float *out) {
  const auto &e = m->Elements;
  for (int k = 0; k < 4; k++) out[k] = e[0][k] * v[0] + e[1][k] * v[1] + e[2][k] * v[2] + e[3][k] * v[3];
}

HMM_Vec4 HMM_LinearCombineV4M4_P(const HMM_Vec4 *v, const HMM_Mat4 *m) {
  const auto &e = m->Elements;
  return {e[0][0] * v->X + e[1][0] * v->Y + e[2][0] * v->Z + e[3][0] * v->W,
          e[0][1] * v->X + e[1][1] * v->Y + e[2][1] * v->Z + e[3][1] * v->W,
          e[0][2] * v->X + e[1][2] * v->Y + e[2][2] * v->Z + e[3][2] * v->W,
          e[0][3] * v->X + e[1][3] * v->Y + e[2][3] * v->Z + e[3][3] * v->W};
}

static void set_m4_column(HMM_Mat4 &m, int c, HMM_Vec4 v) {
  m.Elements[c][0] = v.X;
  m.Elements[c][1] = v.Y;
  m.Elements[c][2] = v.Z;
  m.Elements[c][3] = v.W;
}

HMM_Mat4 HMM_MulM4_P(const HMM_Mat4 *l, const HMM_Mat4 *r) {
  HMM_Mat4 m;
  for (int c = 0; c < 4; c++) linear_combine(r->Elements[c], l, m.Elements[c]);
  return m;
}

HMM_Vec4 HMM_MulM4V4_P(const HMM_Mat4 *m, const HMM_Vec4 *v) { return HMM_LinearCombineV4M4_P(v, m); }

HMM_Mat4 HMM_MulM4F(HMM_Mat4 m, float s) {
  for (auto &col : m.Elements)
    for (float &x : col) x *= s;
  return m;
}

HMM_Mat4 HMM_TransposeM4(HMM_Mat4 m) {
  HMM_Mat4 r;
  for (int c = 0; c < 4; c++)
    for (int k = 0; k < 4; k++) r.Elements[c][k] = m.Elements[k][c];
  return r;
}

// 2x2 minors of the top two and bottom two rows, shared by the determinant
// and the inverse (Laplace expansion along row pairs).
struct m4_minors {
  float s[6];  // rows 0-1, column pairs 01 02 03 12 13 23
  float c[6];  // rows 2-3, same pairs
};

static m4_minors m4_minors_of(const HMM_Mat4 &m) {
  auto a = [&](int row, int col) { return m.Elements[col][row]; };
  m4_minors k;
  const int pairs[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
  for (int i = 0; i < 6; i++) {
    int p = pairs[i][0], q = pairs[i][1];
    k.s[i] = a(0, p) * a(1, q) - a(0, q) * a(1, p);
    k.c[i] = a(2, p) * a(3, q) - a(2, q) * a(3, p);
  }
  return k;
}

static float m4_det_of(const m4_minors &k) {
  return k.s[0] * k.c[5] - k.s[1] * k.c[4] + k.s[2] * k.c[3] + k.s[3] * k.c[2] - k.s[4] * k.c[1] + k.s[5] * k.c[0];
}

float HMM_DeterminantM4(HMM_Mat4 m) { return m4_det_of(m4_minors_of(m)); }

HMM_Mat4 HMM_InvGeneralM4(HMM_Mat4 m) {
  m4_minors k = m4_minors_of(m);
  const float *s = k.s, *c = k.c;
  float inv = 1.0f / m4_det_of(k);
  auto a = [&](int row, int col) { return m.Elements[col][row]; };
  // b[row][col] of the inverse (adjugate over the determinant).
  float b[4][4];
  b[0][0] = a(1, 1) * c[5] - a(1, 2) * c[4] + a(1, 3) * c[3];
  b[0][1] = -a(0, 1) * c[5] + a(0, 2) * c[4] - a(0, 3) * c[3];
  b[0][2] = a(3, 1) * s[5] - a(3, 2) * s[4] + a(3, 3) * s[3];
  b[0][3] = -a(2, 1) * s[5] + a(2, 2) * s[4] - a(2, 3) * s[3];
  b[1][0] = -a(1, 0) * c[5] + a(1, 2) * c[2] - a(1, 3) * c[1];
  b[1][1] = a(0, 0) * c[5] - a(0, 2) * c[2] + a(0, 3) * c[1];
  b[1][2] = -a(3, 0) * s[5] + a(3, 2) * s[2] - a(3, 3) * s[1];
  b[1][3] = a(2, 0) * s[5] - a(2, 2) * s[2] + a(2, 3) * s[1];
  b[2][0] = a(1, 0) * c[4] - a(1, 1) * c[2] + a(1, 3) * c[0];
  b[2][1] = -a(0, 0) * c[4] + a(0, 1) * c[2] - a(0, 3) * c[0];
  b[2][2] = a(3, 0) * s[4] - a(3, 1) * s[2] + a(3, 3) * s[0];
  b[2][3] = -a(2, 0) * s[4] + a(2, 1) * s[2] - a(2, 3) * s[0];
  b[3][0] = -a(1, 0) * c[3] + a(1, 1) * c[1] - a(1, 2) * c[0];
  b[3][1] = a(0, 0) * c[3] - a(0, 1) * c[1] + a(0, 2) * c[0];
  b[3][2] = -a(3, 0) * s[3] + a(3, 1) * s[1] - a(3, 2) * s[0];
  b[3][3] = a(2, 0) * s[3] - a(2, 1) * s[1] + a(2, 2) * s[0];
  HMM_Mat4 r;
  for (int row = 0; row < 4; row++)
    for (int col = 0; col < 4; col++) r.Elements[col][row] = b[row][col] * inv;
  return r;
}

HMM_Mat3 HMM_Mat4ToMat3(HMM_Mat4 m) {
  HMM_Mat3 r;
  for (int c = 0; c < 3; c++)
    for (int k = 0; k < 3; k++) r.Elements[c][k] = m.Elements[c][k];
  return r;
}

HMM_Mat4 HMM_Translate(HMM_Vec3 t) {
  HMM_Mat4 m = HMM_M4D(1.0f);
  m.Elements[3][0] = t.X;
  m.Elements[3][1] = t.Y;
  m.Elements[3][2] = t.Z;
  return m;
}

HMM_Mat4 HMM_Scale(HMM_Vec3 s) {
  HMM_Mat4 m = HMM_M4D(1.0f);
  m.Elements[0][0] = s.X;
  m.Elements[1][1] = s.Y;
  m.Elements[2][2] = s.Z;
  return m;
}

HMM_Mat4 HMM_Rotate_RH(float angle, HMM_Vec3 axis) {
  HMM_Vec3 a = HMM_NormV3(axis);
  float s = std::sin(angle), c = std::cos(angle), k = 1.0f - c;
  HMM_Mat4 m = HMM_M4D(1.0f);
  m.Elements[0][0] = a.X * a.X * k + c;
  m.Elements[0][1] = a.X * a.Y * k + a.Z * s;
  m.Elements[0][2] = a.X * a.Z * k - a.Y * s;
  m.Elements[1][0] = a.Y * a.X * k - a.Z * s;
  m.Elements[1][1] = a.Y * a.Y * k + c;
  m.Elements[1][2] = a.Y * a.Z * k + a.X * s;
  m.Elements[2][0] = a.Z * a.X * k + a.Y * s;
  m.Elements[2][1] = a.Z * a.Y * k - a.X * s;
  m.Elements[2][2] = a.Z * a.Z * k + c;
  return m;
}

// View matrix: the camera at eye looks along -z towards center.
HMM_Mat4 HMM_LookAt_RH(HMM_Vec3 eye, HMM_Vec3 center, HMM_Vec3 up) {
  HMM_Vec3 f = HMM_NormV3(HMM_SubV3(center, eye));
  HMM_Vec3 s = HMM_NormV3(HMM_Cross(f, up));
  HMM_Vec3 u = HMM_Cross(s, f);
  return {{{s.X, u.X, -f.X, 0},
           {s.Y, u.Y, -f.Y, 0},
           {s.Z, u.Z, -f.Z, 0},
           {-HMM_DotV3(s, eye), -HMM_DotV3(u, eye), HMM_DotV3(f, eye), 1}}};
}

HMM_Mat4 HMM_M4TRS(HMM_Vec3 p, HMM_Quat q, HMM_Vec3 s) {
  float x = q.X, y = q.Y, z = q.Z, w = q.W;
  HMM_Mat4 m;
  set_m4_column(m, 0, HMM_MulV4F({1 - 2 * y * y - 2 * z * z, 2 * x * y + 2 * z * w, 2 * x * z - 2 * y * w, 0}, s.X));
  set_m4_column(m, 1, HMM_MulV4F({2 * x * y - 2 * z * w, 1 - 2 * x * x - 2 * z * z, 2 * y * z + 2 * x * w, 0}, s.Y));
  set_m4_column(m, 2, HMM_MulV4F({2 * x * z + 2 * y * w, 2 * y * z - 2 * x * w, 1 - 2 * x * x - 2 * y * y, 0}, s.Z));
  set_m4_column(m, 3, {p.X, p.Y, p.Z, 1});
  return m;
}

// ---- projections

HMM_Mat4 HMM_Orthographic_RH_NO(float l, float r, float b, float t, float n, float f) {
  HMM_Mat4 m{};
  m.Elements[0][0] = 2.0f / (r - l);
  m.Elements[1][1] = 2.0f / (t - b);
  m.Elements[2][2] = 2.0f / (n - f);
  m.Elements[3][3] = 1.0f;
  m.Elements[3][0] = (l + r) / (l - r);
  m.Elements[3][1] = (b + t) / (b - t);
  m.Elements[3][2] = (n + f) / (n - f);
  return m;
}

HMM_Mat4 HMM_Orthographic_LH_NO(float l, float r, float b, float t, float n, float f) {
  HMM_Mat4 m = HMM_Orthographic_RH_NO(l, r, b, t, n, f);
  m.Elements[2][2] = -m.Elements[2][2];
  return m;
}

HMM_Mat4 HMM_Orthographic_LH_ZO(float l, float r, float b, float t, float n, float f) {
  HMM_Mat4 m = HMM_Orthographic_RH_NO(l, r, b, t, n, f);
  m.Elements[2][2] = 1.0f / (f - n);
  m.Elements[3][2] = n / (n - f);
  return m;
}

HMM_Mat4 HMM_Perspective_RH_NO(float fov, float aspect, float n, float f) {
  float cot = 1.0f / std::tan(fov / 2.0f);
  HMM_Mat4 m{};
  m.Elements[0][0] = cot / aspect;
  m.Elements[1][1] = cot;
  m.Elements[2][3] = -1.0f;
  m.Elements[2][2] = (n + f) / (n - f);
  m.Elements[3][2] = (2.0f * n * f) / (n - f);
  return m;
}

HMM_Mat4 HMM_Perspective_LH_NO(float fov, float aspect, float n, float f) {
  HMM_Mat4 m = HMM_Perspective_RH_NO(fov, aspect, n, f);
  m.Elements[2][2] = -m.Elements[2][2];
  m.Elements[2][3] = -m.Elements[2][3];
  return m;
}

// Remaps clip depth -1..1 to 0..1: z' = 0.5 z + 0.5 w.
static HMM_Mat4 depth_remap() {
  HMM_Mat4 z = HMM_M4D(1.0f);
  z.Elements[2][2] = 0.5f;
  z.Elements[3][2] = 0.5f;
  return z;
}

HMM_Mat4 HMM_Orthographic_DX(float l, float r, float b, float t, float n, float f) {
  return HMM_Orthographic_LH_ZO(l, r, b, t, n, f);
}

HMM_Mat4 HMM_Orthographic_GL(float l, float r, float b, float t, float n, float f) {
  return HMM_Orthographic_LH_NO(l, r, b, t, n, f);
}

HMM_Mat4 HMM_Orthographic_Metal(float l, float r, float b, float t, float n, float f) {
  return HMM_MulM4(HMM_Orthographic_LH_ZO(l, r, b, t, n, f), depth_remap());
}

HMM_Mat4 HMM_Perspective_Metal(float fov, float aspect, float n, float f) {
  return HMM_MulM4(HMM_Perspective_LH_NO(fov, aspect, n, f), depth_remap());
}

// ---- quaternions

HMM_Quat HMM_MulQ(HMM_Quat a, HMM_Quat b) {
  return {a.W * b.X + a.X * b.W + a.Y * b.Z - a.Z * b.Y,
          a.W * b.Y - a.X * b.Z + a.Y * b.W + a.Z * b.X,
          a.W * b.Z + a.X * b.Y - a.Y * b.X + a.Z * b.W,
          a.W * b.W - a.X * b.X - a.Y * b.Y - a.Z * b.Z};
}

HMM_Quat HMM_InvQ(HMM_Quat q) { return HMM_DivQF({-q.X, -q.Y, -q.Z, q.W}, HMM_DotQ(q, q)); }

HMM_Quat HMM_NLerp(HMM_Quat a, float t, HMM_Quat b) {
  return HMM_NormQ({HMM_Lerp(a.X, t, b.X), HMM_Lerp(a.Y, t, b.Y), HMM_Lerp(a.Z, t, b.Z), HMM_Lerp(a.W, t, b.W)});
}

HMM_Quat HMM_SLerp(HMM_Quat a, float t, HMM_Quat b) {
  float cos_theta = HMM_DotQ(a, b);
  if (cos_theta < 0.0f) {
    cos_theta = -cos_theta;
    b = HMM_MulQF(b, -1.0f);
  }
  // Nearly parallel: the sine below would lose all precision.
  if (cos_theta > 0.9995f) return HMM_NLerp(a, t, b);
  float angle = std::acos(cos_theta);
  float inv_sin = 1.0f / std::sin(angle);
  return HMM_AddQ(HMM_MulQF(a, std::sin((1.0f - t) * angle) * inv_sin), HMM_MulQF(b, std::sin(t * angle) * inv_sin));
}

HMM_Mat4 HMM_QToM4(HMM_Quat q) {
  return HMM_M4TRS({0, 0, 0}, HMM_NormQ(q), {1, 1, 1});
}

// Picks the largest of 4w², 4x², 4y², 4z² to divide by, for stability.
HMM_Quat HMM_M4ToQ_RH(HMM_Mat4 m) {
  const auto &e = m.Elements;
  float t;
  HMM_Quat q;
  if (e[2][2] < 0.0f) {
    if (e[0][0] > e[1][1]) {
      t = 1 + e[0][0] - e[1][1] - e[2][2];
      q = {t, e[0][1] + e[1][0], e[2][0] + e[0][2], e[1][2] - e[2][1]};
    } else {
      t = 1 - e[0][0] + e[1][1] - e[2][2];
      q = {e[0][1] + e[1][0], t, e[1][2] + e[2][1], e[2][0] - e[0][2]};
    }
  } else {
    if (e[0][0] < -e[1][1]) {
      t = 1 - e[0][0] - e[1][1] + e[2][2];
      q = {e[2][0] + e[0][2], e[1][2] + e[2][1], t, e[0][1] - e[1][0]};
    } else {
      t = 1 + e[0][0] + e[1][1] + e[2][2];
      q = {e[1][2] - e[2][1], e[2][0] - e[0][2], e[0][1] - e[1][0], t};
    }
  }
  return HMM_MulQF(q, 0.5f / std::sqrt(t));
}

HMM_Quat HMM_QFromAxisAngle_RH(HMM_Vec3 axis, float angle) {
  HMM_Vec3 v = HMM_MulV3F(HMM_NormV3(axis), std::sin(angle / 2.0f));
  return {v.X, v.Y, v.Z, std::cos(angle / 2.0f)};
}

HMM_Vec3 HMM_QVRot(HMM_Vec3 v, HMM_Quat q) {
  HMM_Vec3 u = {q.X, q.Y, q.Z};
  HMM_Vec3 t = HMM_MulV3F(HMM_Cross(u, v), 2.0f);
  return HMM_AddV3(HMM_AddV3(v, HMM_MulV3F(t, q.W)), HMM_Cross(u, t));
}

float HMM_Q_Roll(HMM_Quat q) {
  return std::atan2(2.0f * (q.X * q.Y + q.W * q.Z), q.W * q.W + q.X * q.X - q.Y * q.Y - q.Z * q.Z);
}

float HMM_Q_Pitch(HMM_Quat q) { return std::asin(clamp_unit(-2.0f * (q.X * q.Z - q.W * q.Y))); }

float HMM_Q_Yaw(HMM_Quat q) {
  return std::atan2(2.0f * (q.Y * q.Z + q.W * q.X), q.W * q.W - q.X * q.X - q.Y * q.Y + q.Z * q.Z);
}

float frand(float x) { return float(std::rand()) / 2147483648.0f * x; }
