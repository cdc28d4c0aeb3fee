// Single-precision vectors, matrices and quaternions.
// Conventions: matrices are column-major (Elements[column][row]), vectors are
// columns multiplied on the right (M x v), rotations are right-handed,
// quaternions are (X, Y, Z, W) with W the scalar part, angles are radians.
#pragma once
#include <cmath>

struct HMM_Vec2 { float X, Y; };
struct HMM_Vec3 { float X, Y, Z; };
struct HMM_Vec4 { float X, Y, Z, W; };
struct HMM_Quat { float X, Y, Z, W; };
struct HMM_Mat2 { float Elements[2][2]; };
struct HMM_Mat3 { float Elements[3][3]; };
struct HMM_Mat4 { float Elements[4][4]; };

// Angles are radians inside native code, so the radian form is the identity.
inline float HMM_AngleRad(float a) { return a; }
inline float HMM_AngleDeg(float a) { return a * 0.017453292519943295f; }
inline float HMM_AngleTurn(float a) { return a * 6.283185307179586f; }

inline float HMM_Lerp(float a, float t, float b) { return (1.0f - t) * a + t * b; }

// ---- constructors
inline HMM_Vec2 HMM_V2(float x, float y) { return {x, y}; }
inline HMM_Vec3 HMM_V3(float x, float y, float z) { return {x, y, z}; }
inline HMM_Vec4 HMM_V4(float x, float y, float z, float w) { return {x, y, z, w}; }
inline HMM_Vec4 HMM_V4V(HMM_Vec3 v, float w) { return {v.X, v.Y, v.Z, w}; }
inline HMM_Vec3 HMM_V3i(float s) { return {s, s, s}; }
inline HMM_Quat HMM_Q(float x, float y, float z, float w) { return {x, y, z, w}; }
inline HMM_Quat HMM_QV4(HMM_Vec4 v) { return {v.X, v.Y, v.Z, v.W}; }

// ---- 2-vectors
inline HMM_Vec2 HMM_AddV2(HMM_Vec2 a, HMM_Vec2 b) { return {a.X + b.X, a.Y + b.Y}; }
inline HMM_Vec2 HMM_SubV2(HMM_Vec2 a, HMM_Vec2 b) { return {a.X - b.X, a.Y - b.Y}; }
inline HMM_Vec2 HMM_MulV2(HMM_Vec2 a, HMM_Vec2 b) { return {a.X * b.X, a.Y * b.Y}; }
inline HMM_Vec2 HMM_MulV2F(HMM_Vec2 a, float s) { return {a.X * s, a.Y * s}; }
inline HMM_Vec2 HMM_DivV2(HMM_Vec2 a, HMM_Vec2 b) { return {a.X / b.X, a.Y / b.Y}; }
inline HMM_Vec2 HMM_DivV2F(HMM_Vec2 a, float s) { return {a.X / s, a.Y / s}; }
inline float HMM_DotV2(HMM_Vec2 a, HMM_Vec2 b) { return a.X * b.X + a.Y * b.Y; }
inline float HMM_LenSqrV2(HMM_Vec2 a) { return HMM_DotV2(a, a); }
inline float HMM_LenV2(HMM_Vec2 a) { return std::sqrt(HMM_LenSqrV2(a)); }
inline HMM_Vec2 HMM_NormV2(HMM_Vec2 a) { return HMM_MulV2F(a, 1.0f / HMM_LenV2(a)); }
inline HMM_Vec2 HMM_LerpV2(HMM_Vec2 a, float t, HMM_Vec2 b) {
  return HMM_AddV2(HMM_MulV2F(a, 1.0f - t), HMM_MulV2F(b, t));
}
inline float HMM_DistV2(HMM_Vec2 a, HMM_Vec2 b) { return HMM_LenV2(HMM_SubV2(a, b)); }
// The scale is a double; each product is narrowed to float.
inline HMM_Vec2 HMM_ScaleV2(HMM_Vec2 v, double s) { return {float(v.X * s), float(v.Y * s)}; }
inline HMM_Vec2 HMM_ProjV2(HMM_Vec2 a, HMM_Vec2 b) { return HMM_MulV2F(b, HMM_DotV2(a, b) / HMM_DotV2(b, b)); }
HMM_Vec2 HMM_V2Rotate(HMM_Vec2 v, float angle);

// ---- 3-vectors
inline HMM_Vec3 HMM_AddV3(HMM_Vec3 a, HMM_Vec3 b) { return {a.X + b.X, a.Y + b.Y, a.Z + b.Z}; }
inline HMM_Vec3 HMM_SubV3(HMM_Vec3 a, HMM_Vec3 b) { return {a.X - b.X, a.Y - b.Y, a.Z - b.Z}; }
inline HMM_Vec3 HMM_MulV3(HMM_Vec3 a, HMM_Vec3 b) { return {a.X * b.X, a.Y * b.Y, a.Z * b.Z}; }
inline HMM_Vec3 HMM_MulV3F(HMM_Vec3 a, float s) { return {a.X * s, a.Y * s, a.Z * s}; }
inline HMM_Vec3 HMM_DivV3(HMM_Vec3 a, HMM_Vec3 b) { return {a.X / b.X, a.Y / b.Y, a.Z / b.Z}; }
inline HMM_Vec3 HMM_DivV3F(HMM_Vec3 a, float s) { return {a.X / s, a.Y / s, a.Z / s}; }
inline float HMM_DotV3(HMM_Vec3 a, HMM_Vec3 b) { return a.X * b.X + a.Y * b.Y + a.Z * b.Z; }
inline HMM_Vec3 HMM_Cross(HMM_Vec3 a, HMM_Vec3 b) {
  return {a.Y * b.Z - a.Z * b.Y, a.Z * b.X - a.X * b.Z, a.X * b.Y - a.Y * b.X};
}
inline float HMM_LenSqrV3(HMM_Vec3 a) { return HMM_DotV3(a, a); }
inline float HMM_LenV3(HMM_Vec3 a) { return std::sqrt(HMM_LenSqrV3(a)); }
inline HMM_Vec3 HMM_NormV3(HMM_Vec3 a) { return HMM_MulV3F(a, 1.0f / HMM_LenV3(a)); }
inline HMM_Vec3 HMM_LerpV3(HMM_Vec3 a, float t, HMM_Vec3 b) {
  return HMM_AddV3(HMM_MulV3F(a, 1.0f - t), HMM_MulV3F(b, t));
}
inline float HMM_DistV3(HMM_Vec3 a, HMM_Vec3 b) { return HMM_LenV3(HMM_SubV3(a, b)); }

// ---- 4-vectors
inline HMM_Vec4 HMM_AddV4(HMM_Vec4 a, HMM_Vec4 b) { return {a.X + b.X, a.Y + b.Y, a.Z + b.Z, a.W + b.W}; }
inline HMM_Vec4 HMM_SubV4(HMM_Vec4 a, HMM_Vec4 b) { return {a.X - b.X, a.Y - b.Y, a.Z - b.Z, a.W - b.W}; }
inline HMM_Vec4 HMM_MulV4(HMM_Vec4 a, HMM_Vec4 b) { return {a.X * b.X, a.Y * b.Y, a.Z * b.Z, a.W * b.W}; }
inline HMM_Vec4 HMM_MulV4F(HMM_Vec4 a, float s) { return {a.X * s, a.Y * s, a.Z * s, a.W * s}; }
inline HMM_Vec4 HMM_DivV4(HMM_Vec4 a, HMM_Vec4 b) { return {a.X / b.X, a.Y / b.Y, a.Z / b.Z, a.W / b.W}; }
inline HMM_Vec4 HMM_DivV4F(HMM_Vec4 a, float s) { return {a.X / s, a.Y / s, a.Z / s, a.W / s}; }
inline float HMM_DotV4(HMM_Vec4 a, HMM_Vec4 b) { return a.X * b.X + a.Y * b.Y + a.Z * b.Z + a.W * b.W; }
inline float HMM_LenSqrV4(HMM_Vec4 a) { return HMM_DotV4(a, a); }
inline float HMM_LenV4(HMM_Vec4 a) { return std::sqrt(HMM_LenSqrV4(a)); }
inline HMM_Vec4 HMM_NormV4(HMM_Vec4 a) { return HMM_MulV4F(a, 1.0f / HMM_LenV4(a)); }
inline HMM_Vec4 HMM_LerpV4(HMM_Vec4 a, float t, HMM_Vec4 b) {
  return HMM_AddV4(HMM_MulV4F(a, 1.0f - t), HMM_MulV4F(b, t));
}

// Angles between vectors, radians in 0..pi. The cosine is clamped to [-1, 1]
// so parallel vectors give 0 or pi; a zero vector still gives NaN.
float HMM_AngleV2(HMM_Vec2 a, HMM_Vec2 b);
float HMM_AngleV3(HMM_Vec3 a, HMM_Vec3 b);
float HMM_AngleV4(HMM_Vec4 a, HMM_Vec4 b);

// ---- 2x2 matrices
HMM_Mat2 HMM_M2();
HMM_Mat2 HMM_M2D(float diagonal);
HMM_Mat2 HMM_TransposeM2(HMM_Mat2 m);
HMM_Mat2 HMM_MulM2(HMM_Mat2 l, HMM_Mat2 r);
HMM_Vec2 HMM_MulM2V2(HMM_Mat2 m, HMM_Vec2 v);
HMM_Mat2 HMM_MulM2F(HMM_Mat2 m, float s);
float HMM_DeterminantM2(HMM_Mat2 m);
HMM_Mat2 HMM_InvGeneralM2(HMM_Mat2 m);
HMM_Mat2 HMM_RotateM2(float angle);
HMM_Mat2 HMM_ScaleM2(float sx, float sy);

// ---- 3x3 matrices
HMM_Mat3 HMM_M3();
HMM_Mat3 HMM_M3D(float diagonal);
HMM_Mat3 HMM_TransposeM3(HMM_Mat3 m);
HMM_Mat3 HMM_MulM3(HMM_Mat3 l, HMM_Mat3 r);
HMM_Vec3 HMM_MulM3V3(HMM_Mat3 m, HMM_Vec3 v);
HMM_Mat3 HMM_MulM3F(HMM_Mat3 m, float s);
float HMM_DeterminantM3(HMM_Mat3 m);
HMM_Mat3 HMM_InvGeneralM3(HMM_Mat3 m);
HMM_Mat3 HMM_Translate2D(float x, float y);
HMM_Mat3 HMM_RotateM3(float angle);
HMM_Mat3 HMM_ScaleM3(float sx, float sy);
HMM_Mat3 HMM_M2Basis(HMM_Vec2 x_axis, HMM_Vec2 y_axis);
// 2D model matrix: translation x counter-clockwise rotation x scale.
HMM_Mat3 HMM_M3TRS(float x, float y, float angle, float sx, float sy);

// ---- 4x4 matrices
HMM_Mat4 HMM_M4();
HMM_Mat4 HMM_M4D(float diagonal);
inline HMM_Vec4 HMM_M4Column(const HMM_Mat4 &m, int c) {
  return {m.Elements[c][0], m.Elements[c][1], m.Elements[c][2], m.Elements[c][3]};
}
// m x v: column 0 x v.X + column 1 x v.Y + column 2 x v.Z + column 3 x v.W.
// Every 4x4 product below goes through it.
HMM_Vec4 HMM_LinearCombineV4M4_P(const HMM_Vec4 *v, const HMM_Mat4 *m);
inline HMM_Vec4 HMM_LinearCombineV4M4(HMM_Vec4 v, HMM_Mat4 m) { return HMM_LinearCombineV4M4_P(&v, &m); }
HMM_Mat4 HMM_MulM4_P(const HMM_Mat4 *l, const HMM_Mat4 *r);
HMM_Vec4 HMM_MulM4V4_P(const HMM_Mat4 *m, const HMM_Vec4 *v);
inline HMM_Mat4 HMM_MulM4(HMM_Mat4 l, HMM_Mat4 r) { return HMM_MulM4_P(&l, &r); }
inline HMM_Vec4 HMM_MulM4V4(HMM_Mat4 m, HMM_Vec4 v) { return HMM_MulM4V4_P(&m, &v); }
HMM_Mat4 HMM_MulM4F(HMM_Mat4 m, float s);
HMM_Mat4 HMM_TransposeM4(HMM_Mat4 m);
float HMM_DeterminantM4(HMM_Mat4 m);
// General inverse; a singular matrix gives non-finite elements.
HMM_Mat4 HMM_InvGeneralM4(HMM_Mat4 m);
HMM_Mat3 HMM_Mat4ToMat3(HMM_Mat4 m);
HMM_Mat4 HMM_Translate(HMM_Vec3 t);
HMM_Mat4 HMM_Scale(HMM_Vec3 s);
HMM_Mat4 HMM_Rotate_RH(float angle, HMM_Vec3 axis);
HMM_Mat4 HMM_LookAt_RH(HMM_Vec3 eye, HMM_Vec3 center, HMM_Vec3 up);
// Model matrix T x R x S from a quaternion taken as it is (not normalised).
HMM_Mat4 HMM_M4TRS(HMM_Vec3 pos, HMM_Quat rot, HMM_Vec3 scale);

// Projections. RH/LH: handedness; NO: clip depth -1..1, ZO: clip depth 0..1.
HMM_Mat4 HMM_Orthographic_RH_NO(float l, float r, float b, float t, float n, float f);
HMM_Mat4 HMM_Orthographic_LH_NO(float l, float r, float b, float t, float n, float f);
HMM_Mat4 HMM_Orthographic_LH_ZO(float l, float r, float b, float t, float n, float f);
HMM_Mat4 HMM_Perspective_RH_NO(float fov, float aspect, float n, float f);
HMM_Mat4 HMM_Perspective_LH_NO(float fov, float aspect, float n, float f);
HMM_Mat4 HMM_Orthographic_DX(float l, float r, float b, float t, float n, float f);
HMM_Mat4 HMM_Orthographic_GL(float l, float r, float b, float t, float n, float f);
HMM_Mat4 HMM_Orthographic_Metal(float l, float r, float b, float t, float n, float f);
HMM_Mat4 HMM_Perspective_Metal(float fov, float aspect, float n, float f);

// ---- quaternions
inline HMM_Quat HMM_AddQ(HMM_Quat a, HMM_Quat b) { return {a.X + b.X, a.Y + b.Y, a.Z + b.Z, a.W + b.W}; }
inline HMM_Quat HMM_SubQ(HMM_Quat a, HMM_Quat b) { return {a.X - b.X, a.Y - b.Y, a.Z - b.Z, a.W - b.W}; }
inline HMM_Quat HMM_MulQF(HMM_Quat q, float s) { return {q.X * s, q.Y * s, q.Z * s, q.W * s}; }
inline HMM_Quat HMM_DivQF(HMM_Quat q, float s) { return {q.X / s, q.Y / s, q.Z / s, q.W / s}; }
inline float HMM_DotQ(HMM_Quat a, HMM_Quat b) { return a.X * b.X + a.Y * b.Y + a.Z * b.Z + a.W * b.W; }
inline float HMM_LenQ(HMM_Quat q) { return std::sqrt(HMM_DotQ(q, q)); }
inline HMM_Quat HMM_NormQ(HMM_Quat q) { return HMM_MulQF(q, 1.0f / HMM_LenQ(q)); }
// Hamilton product: applying the result rotates by b first, then by a.
HMM_Quat HMM_MulQ(HMM_Quat a, HMM_Quat b);
HMM_Quat HMM_InvQ(HMM_Quat q);
HMM_Quat HMM_NLerp(HMM_Quat a, float t, HMM_Quat b);
// Spherical interpolation along the shorter arc.
HMM_Quat HMM_SLerp(HMM_Quat a, float t, HMM_Quat b);
// Rotation matrix of q normalised.
HMM_Mat4 HMM_QToM4(HMM_Quat q);
HMM_Quat HMM_M4ToQ_RH(HMM_Mat4 m);
HMM_Quat HMM_QFromAxisAngle_RH(HMM_Vec3 axis, float angle);
// v rotated by the unit quaternion q.
HMM_Vec3 HMM_QVRot(HMM_Vec3 v, HMM_Quat q);
// Rotation about z, y and x; the pitch's arcsine argument is clamped to [-1, 1].
float HMM_Q_Roll(HMM_Quat q);
float HMM_Q_Pitch(HMM_Quat q);
float HMM_Q_Yaw(HMM_Quat q);

// The C library's rand() / 2^31 in float, times x.
float frand(float x);

// ---- named constants; forward is -z, up is +y, right is +x.
inline constexpr HMM_Vec2 v2zero{0, 0};
inline constexpr HMM_Vec2 v2one{1, 1};
inline constexpr HMM_Vec3 v3zero{0, 0, 0};
inline constexpr HMM_Vec3 v3one{1, 1, 1};
inline constexpr HMM_Vec4 v4zero{0, 0, 0, 0};
inline constexpr HMM_Vec3 vX{1, 0, 0};
inline constexpr HMM_Vec3 vY{0, 1, 0};
inline constexpr HMM_Vec3 vZ{0, 0, 1};
inline constexpr HMM_Vec3 vUP{0, 1, 0};
inline constexpr HMM_Vec3 vDOWN{0, -1, 0};
inline constexpr HMM_Vec3 vFWD{0, 0, -1};
inline constexpr HMM_Vec3 vBKWD{0, 0, 1};
inline constexpr HMM_Vec3 vLEFT{-1, 0, 0};
inline constexpr HMM_Vec3 vRIGHT{1, 0, 0};
inline constexpr HMM_Mat4 MAT1{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
inline constexpr HMM_Quat QUAT1{0, 0, 0, 1};
inline constexpr double e = 2.718281828459045;
inline constexpr double PI = 3.141592653589793;
