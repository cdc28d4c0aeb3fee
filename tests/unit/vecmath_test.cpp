// The vector library against GLM where the conventions agree (column-major,
// right-handed, radians) and against hand-computed tables elsewhere.
#include <gtest/gtest.h>
#include <cstring>
#include <random>
#define GLM_FORCE_CTOR_INIT
#define GLM_ENABLE_EXPERIMENTAL
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/gtx/quaternion.hpp>
#include <glm/gtx/vector_angle.hpp>
#include "vecmath/vecmath.h"

namespace {

// Default absolute error for the helpers below. One entry of a random 4x4 product sums four terms
// of at most 4 each, so it stays within 16, where neighbouring floats lie about 1e-6 apart; 1e-5
// leaves room for roughly ten such steps.
constexpr float tol = 1e-5f;

// One engine with a fixed seed feeds the random helpers below, so the numbers a test sees depend
// on how many draws earlier tests made. Running a single test by filter gives it other values than
// a full run does.
std::mt19937 rng(20240611);

float uniform(float lo = -2.0f, float hi = 2.0f) { return std::uniform_real_distribution<float>(lo, hi)(rng); }

// The sixteen entries are independent, so nothing keeps the matrix away from singular; callers
// check the determinant before they compare inverses.
HMM_Mat4 random_m4() {
  HMM_Mat4 m;
  for (auto &col : m.Elements)
    for (float &x : col) x = uniform();
  return m;
}

HMM_Quat random_unit_q() {
  // Braces evaluate their initialisers from left to right, which fixes the draw that lands in each
  // component. Function arguments would carry no such guarantee.
  HMM_Quat q{uniform(), uniform(), uniform(), uniform()};
  return HMM_NormQ(q);
}

HMM_Vec3 random_v3() { return {uniform(), uniform(), uniform()}; }

// make_mat4 copies sixteen consecutive floats column by column. No transposition happens, so this
// holds only while Elements is indexed column first.
glm::mat4 to_glm(const HMM_Mat4 &m) { return glm::make_mat4(&m.Elements[0][0]); }
glm::mat3 to_glm(const HMM_Mat3 &m) { return glm::make_mat3(&m.Elements[0][0]); }
glm::vec3 to_glm(HMM_Vec3 v) { return {v.X, v.Y, v.Z}; }
glm::vec4 to_glm(HMM_Vec4 v) { return {v.X, v.Y, v.Z, v.W}; }
// The GLM constructor takes w first, while the HMM fields run X, Y, Z, W; passing them in field
// order would compile and give a different rotation.
glm::quat to_glm(HMM_Quat q) { return glm::quat(q.W, q.X, q.Y, q.Z); }

// With eps 0 the comparison demands equal values, which suits operations that only move or copy
// numbers. A NaN on either side fails, since no difference with NaN is within a bound.
void expect_m4(const HMM_Mat4 &m, const glm::mat4 &g, float eps = tol) {
  for (int c = 0; c < 4; c++)
    for (int r = 0; r < 4; r++) EXPECT_NEAR(m.Elements[c][r], g[c][r], eps) << "column " << c << " row " << r;
}

void expect_m3(const HMM_Mat3 &m, const glm::mat3 &g, float eps = tol) {
  for (int c = 0; c < 3; c++)
    for (int r = 0; r < 3; r++) EXPECT_NEAR(m.Elements[c][r], g[c][r], eps) << "column " << c << " row " << r;
}

void expect_v3(HMM_Vec3 v, glm::vec3 g, float eps = tol) {
  EXPECT_NEAR(v.X, g.x, eps);
  EXPECT_NEAR(v.Y, g.y, eps);
  EXPECT_NEAR(v.Z, g.z, eps);
}

void expect_v4(HMM_Vec4 v, glm::vec4 g, float eps = tol) {
  EXPECT_NEAR(v.X, g.x, eps);
  EXPECT_NEAR(v.Y, g.y, eps);
  EXPECT_NEAR(v.Z, g.z, eps);
  EXPECT_NEAR(v.W, g.w, eps);
}

// This check is sensitive to sign: -q fails against q. Use it where the operation fixes the sign,
// and expect_same_rotation where it does not.
void expect_q(HMM_Quat q, glm::quat g, float eps = tol) {
  EXPECT_NEAR(q.X, g.x, eps);
  EXPECT_NEAR(q.Y, g.y, eps);
  EXPECT_NEAR(q.Z, g.z, eps);
  EXPECT_NEAR(q.W, g.w, eps);
}

// q and -q are the same rotation.
void expect_same_rotation(HMM_Quat q, glm::quat g, float eps = tol) {
  // A negative dot product means the two lie on opposite halves of the sphere. For q = (0, 0, 0,
  // 1) and g = (0, 0, 0, -1) it is -1, so g is flipped and the two then match.
  if (q.X * g.x + q.Y * g.y + q.Z * g.z + q.W * g.w < 0) g = -g;
  expect_q(q, g, eps);
}

}  // namespace

TEST(VecmathLayout, ElementKIsColumnKDivNRowKModN) {
  HMM_Mat4 m = HMM_Translate({7, 8, 9});
  float flat[16];
  std::memcpy(flat, &m, sizeof flat);
  // Index 12 is column 12 / 4 = 3, row 12 % 4 = 0, so the translation fills the start of the last
  // column and 15 is the corner.
  EXPECT_EQ(flat[12], 7);
  EXPECT_EQ(flat[13], 8);
  EXPECT_EQ(flat[14], 9);
  EXPECT_EQ(flat[15], 1);
  HMM_Mat3 t = HMM_Translate2D(4, 5);
  float flat3[9];
  std::memcpy(flat3, &t, sizeof flat3);
  // With three rows, index 6 is column 6 / 3 = 2, row 0.
  EXPECT_EQ(flat3[6], 4);
  EXPECT_EQ(flat3[7], 5);
  EXPECT_EQ(flat3[8], 1);
  // 64 is sixteen floats and 16 is four, so there is no padding and the flat copy above covers the
  // whole matrix.
  EXPECT_EQ(sizeof(HMM_Mat4), 64u);
  EXPECT_EQ(sizeof(HMM_Quat), 16u);
}

TEST(VecmathConstants, Values) {
  struct {
    HMM_Vec3 v;
    float x, y, z;
  } v3s[] = {{v3zero, 0, 0, 0}, {v3one, 1, 1, 1},   {vX, 1, 0, 0},     {vY, 0, 1, 0},
             {vZ, 0, 0, 1},     {vUP, 0, 1, 0},     {vDOWN, 0, -1, 0}, {vFWD, 0, 0, -1},
             {vBKWD, 0, 0, 1},  {vLEFT, -1, 0, 0},  {vRIGHT, 1, 0, 0}};
  for (auto &c : v3s) {
    EXPECT_EQ(c.v.X, c.x);
    EXPECT_EQ(c.v.Y, c.y);
    EXPECT_EQ(c.v.Z, c.z);
  }
  EXPECT_EQ(v2zero.X + v2zero.Y, 0);
  EXPECT_EQ(v2one.X * v2one.Y, 1);
  EXPECT_EQ(v4zero.W, 0);
  expect_m4(MAT1, glm::mat4(1.0f), 0);
  // GLM's w comes first here, so the identity is X = Y = Z = 0 and W = 1.
  expect_q(QUAT1, glm::quat(1, 0, 0, 0), 0);
  // These compare as doubles, so a constant stored as float would fail: 2.718281828459045 narrowed
  // to float is about 2.7182817.
  EXPECT_EQ(e, 2.718281828459045);
  EXPECT_EQ(PI, 3.141592653589793);
}

TEST(VecmathGlm, VectorOperations) {
  for (int i = 0; i < 200; i++) {
    HMM_Vec3 a = random_v3(), b = random_v3();
    glm::vec3 ga = to_glm(a), gb = to_glm(b);
    expect_v3(HMM_Cross(a, b), glm::cross(ga, gb));
    EXPECT_NEAR(HMM_DotV3(a, b), glm::dot(ga, gb), tol);
    EXPECT_NEAR(HMM_LenV3(a), glm::length(ga), tol);
    expect_v3(HMM_NormV3(a), glm::normalize(ga));
    EXPECT_NEAR(HMM_DistV3(a, b), glm::distance(ga, gb), tol);
    // The blend factor sits between the two vectors here but comes last in GLM; both mean 0.7 a +
    // 0.3 b.
    expect_v3(HMM_LerpV3(a, 0.3f, b), glm::mix(ga, gb, 0.3f));
    // HMM_AngleV3 gets the raw vectors, while glm::angle needs unit ones. The tolerance is wider
    // because arccosine is steep near 1 and -1: an error in the cosine is divided by the sine of
    // the angle, so at 0.01 radians it grows a hundredfold.
    EXPECT_NEAR(HMM_AngleV3(a, b), glm::angle(glm::normalize(ga), glm::normalize(gb)), 1e-4f);
    HMM_Vec4 c = HMM_V4V(a, uniform()), d = HMM_V4V(b, uniform());
    EXPECT_NEAR(HMM_DotV4(c, d), glm::dot(to_glm(c), to_glm(d)), tol);
    expect_v4(HMM_NormV4(c), glm::normalize(to_glm(c)));
    HMM_Vec2 p{a.X, a.Y}, q{b.X, b.Y};
    EXPECT_NEAR(HMM_DistV2(p, q), glm::distance(glm::vec2(p.X, p.Y), glm::vec2(q.X, q.Y)), tol);
    EXPECT_NEAR(HMM_LenV2(p), glm::length(glm::vec2(p.X, p.Y)), tol);
  }
}

TEST(VecmathGlm, MatrixProductsAndInverses) {
  for (int i = 0; i < 200; i++) {
    HMM_Mat4 a = random_m4(), b = random_m4();
    HMM_Vec4 v{uniform(), uniform(), uniform(), uniform()};
    expect_m4(HMM_MulM4(a, b), to_glm(a) * to_glm(b));
    // The pointer form is held to the same GLM product as the by-value form, so the two cannot
    // drift apart unnoticed.
    HMM_Mat4 p = HMM_MulM4_P(&a, &b);
    expect_m4(p, to_glm(a) * to_glm(b));
    expect_v4(HMM_MulM4V4(a, v), to_glm(a) * to_glm(v));
    expect_v4(HMM_MulM4V4_P(&a, &v), to_glm(a) * to_glm(v));
    expect_m4(HMM_TransposeM4(a), glm::transpose(to_glm(a)), 0);
    expect_m4(HMM_MulM4F(a, 3), to_glm(a) * 3.0f);
    float det = glm::determinant(to_glm(a));
    // A 4x4 determinant sums twenty-four products of four entries, each up to 16 in size, and much
    // of that cancels, so it needs more room than tol.
    EXPECT_NEAR(HMM_DeterminantM4(a), det, 1e-4f);
    // The inverse is divided by the determinant, so near zero rounding errors would swamp the
    // comparison.
    if (std::fabs(det) > 0.1f) {
      glm::mat4 inv = glm::inverse(to_glm(a));
      // The allowed error grows with the inverse. Diagonal entries of size 4, 3 and 5 give scale
      // 12 and a tolerance of 1.2e-3, and the floor of 1 keeps small inverses from asking for more
      // precision than 1e-4.
      float scale = std::max(1.0f, std::fabs(inv[0][0]) + std::fabs(inv[1][1]) + std::fabs(inv[2][2]));
      expect_m4(HMM_InvGeneralM4(a), inv, 1e-4f * scale);
      // Multiplying back to the identity checks the inverse without relying on GLM's own inverse.
      expect_m4(HMM_MulM4(a, HMM_InvGeneralM4(a)), glm::mat4(1.0f), 1e-4f * scale);
    }
    HMM_Mat3 a3 = HMM_Mat4ToMat3(a), b3 = HMM_Mat4ToMat3(b);
    expect_m3(a3, glm::mat3(to_glm(a)), 0);
    expect_m3(HMM_MulM3(a3, b3), to_glm(a3) * to_glm(b3));
    HMM_Vec3 w = random_v3();
    expect_v3(HMM_MulM3V3(a3, w), to_glm(a3) * to_glm(w));
    expect_m3(HMM_TransposeM3(a3), glm::transpose(to_glm(a3)), 0);
    float det3 = glm::determinant(to_glm(a3));
    EXPECT_NEAR(HMM_DeterminantM3(a3), det3, 1e-4f);
    // The upper-left block can be nearly singular when the full matrix is not, so it needs its own
    // determinant check.
    if (std::fabs(det3) > 0.1f) {
      glm::mat3 inv = glm::inverse(to_glm(a3));
      float scale = std::max(1.0f, std::fabs(inv[0][0]) + std::fabs(inv[1][1]) + std::fabs(inv[2][2]));
      expect_m3(HMM_InvGeneralM3(a3), inv, 1e-4f * scale);
    }
    // Each inner pair is one column, holding rows 0 and 1 of the 4x4 matrix, so this is its
    // upper-left block.
    HMM_Mat2 a2 = {{{a.Elements[0][0], a.Elements[0][1]}, {a.Elements[1][0], a.Elements[1][1]}}};
    HMM_Mat2 b2 = {{{b.Elements[0][0], b.Elements[0][1]}, {b.Elements[1][0], b.Elements[1][1]}}};
    glm::mat2 ga2 = glm::make_mat2(&a2.Elements[0][0]), gb2 = glm::make_mat2(&b2.Elements[0][0]);
    glm::mat2 prod = ga2 * gb2;
    HMM_Mat2 mine = HMM_MulM2(a2, b2);
    for (int c = 0; c < 2; c++)
      for (int r = 0; r < 2; r++) EXPECT_NEAR(mine.Elements[c][r], prod[c][r], tol);
    EXPECT_NEAR(HMM_DeterminantM2(a2), glm::determinant(ga2), tol);
    if (std::fabs(glm::determinant(ga2)) > 0.1f) {
      glm::mat2 inv = glm::inverse(ga2);
      HMM_Mat2 my_inv = HMM_InvGeneralM2(a2);
      // A fixed tolerance is enough here: a 2x2 inverse only rearranges entries of at most 2 and
      // divides by a determinant above 0.1, so its entries stay below 20.
      for (int c = 0; c < 2; c++)
        for (int r = 0; r < 2; r++) EXPECT_NEAR(my_inv.Elements[c][r], inv[c][r], 1e-3f);
    }
  }
}

TEST(VecmathGlm, SingularInverseIsNotFinite) {
  HMM_Mat4 m = HMM_M4();
  m.Elements[0][0] = 1;
  // Infinity or NaN times 0 is NaN, while a finite number times 0 adds nothing. The sum is
  // therefore not finite as soon as either of the two entries is not.
  EXPECT_FALSE(std::isfinite(HMM_InvGeneralM4(m).Elements[0][0] * 0 + HMM_InvGeneralM4(m).Elements[1][1]));
}

TEST(VecmathGlm, TransformsAndProjections) {
  HMM_Vec3 axis = HMM_NormV3({1, 2, 3});
  // The axis goes in with length sqrt(14), about 3.74, so the match shows that HMM_Rotate_RH
  // normalises it.
  expect_m4(HMM_Rotate_RH(0.7f, {1, 2, 3}), glm::rotate(glm::mat4(1.0f), 0.7f, to_glm(axis)));
  expect_m4(HMM_Translate({1, -2, 3}), glm::translate(glm::mat4(1.0f), glm::vec3(1, -2, 3)), 0);
  expect_m4(HMM_Scale({2, 3, 4}), glm::scale(glm::mat4(1.0f), glm::vec3(2, 3, 4)), 0);
  for (int i = 0; i < 50; i++) {
    // Shifting the target by 5 puts its z between 3 and 7 while the eye stays between -2 and 2.
    // The two points cannot meet, and the view direction cannot be parallel to vUP, which would
    // leave the camera's side axis undefined.
    HMM_Vec3 eye = random_v3(), centre = HMM_AddV3(random_v3(), {0, 0, 5});
    expect_m4(HMM_LookAt_RH(eye, centre, vUP), glm::lookAtRH(to_glm(eye), to_glm(centre), glm::vec3(0, 1, 0)));
  }
  expect_m4(HMM_Perspective_RH_NO(1.2f, 1.5f, 0.1f, 100.0f), glm::perspectiveRH_NO(1.2f, 1.5f, 0.1f, 100.0f));
  expect_m4(HMM_Perspective_LH_NO(1.2f, 1.5f, 0.1f, 100.0f), glm::perspectiveLH_NO(1.2f, 1.5f, 0.1f, 100.0f));
  // The bounds are off centre so that the translation column matters: -3 and 5 give an x offset of
  // -(5 - 3) / 8 = -0.25, which symmetric bounds would leave at 0.
  expect_m4(HMM_Orthographic_RH_NO(-3, 5, -2, 7, -1, 10), glm::orthoRH_NO(-3.0f, 5.0f, -2.0f, 7.0f, -1.0f, 10.0f));
  expect_m4(HMM_Orthographic_LH_NO(-3, 5, -2, 7, -1, 10), glm::orthoLH_NO(-3.0f, 5.0f, -2.0f, 7.0f, -1.0f, 10.0f));
  expect_m4(HMM_Orthographic_LH_ZO(-3, 5, -2, 7, -1, 10), glm::orthoLH_ZO(-3.0f, 5.0f, -2.0f, 7.0f, -1.0f, 10.0f));
  // The DX form equals the left-handed projection with depth 0 to 1, and the GL form below equals
  // the left-handed one with depth -1 to 1.
  expect_m4(HMM_Orthographic_DX(-3, 5, -2, 7, -1, 10), glm::orthoLH_ZO(-3.0f, 5.0f, -2.0f, 7.0f, -1.0f, 10.0f));
  expect_m4(HMM_Orthographic_GL(-3, 5, -2, 7, -1, 10), glm::orthoLH_NO(-3.0f, 5.0f, -2.0f, 7.0f, -1.0f, 10.0f));
}

// Z = diagonal (1, 1, 0.5, 1) with element 14 = 0.5, on the right.
TEST(VecmathProjections, MetalFormsRemapDepth) {
  // Z maps depth z to 0.5 z + 0.5, so -1 goes to 0 and 1 stays at 1.
  glm::mat4 z(1.0f);
  z[2][2] = 0.5f;
  z[3][2] = 0.5f;
  expect_m4(HMM_Orthographic_Metal(-3, 5, -2, 7, -1, 10), glm::orthoLH_ZO(-3.0f, 5.0f, -2.0f, 7.0f, -1.0f, 10.0f) * z);
  expect_m4(HMM_Perspective_Metal(1.2f, 1.5f, 0.5f, 50.0f), glm::perspectiveLH_NO(1.2f, 1.5f, 0.5f, 50.0f) * z);
  // With the projection on the left, Z acts on the point before projecting.
  HMM_Mat4 pz = HMM_Perspective_Metal(1.2f, 1.5f, 0.5f, 50.0f), p = HMM_Perspective_LH_NO(1.2f, 1.5f, 0.5f, 50.0f);
  // The view depth 7 becomes 0.5 * 7 + 0.5 = 4 before projection. Since the left-handed
  // perspective copies depth into w, both results carry w = 4, not 7; remapping after the
  // projection would give other numbers.
  HMM_Vec4 via_z = HMM_MulM4V4(pz, {1, 2, 7, 1}), remapped = HMM_MulM4V4(p, {1, 2, 0.5f * 7 + 0.5f, 1});
  EXPECT_NEAR(via_z.Z, remapped.Z, 1e-5f);
  EXPECT_NEAR(via_z.W, remapped.W, 1e-5f);
}

TEST(VecmathProjections, CameraBlockCases) {
  // Orthographic 200 x 100 centred: world (100, 50) is clip (1, 1).
  HMM_Mat4 o = HMM_Orthographic_RH_NO(-100, 100, -50, 50, -1, 1);
  HMM_Vec4 c = HMM_MulM4V4(o, {100, 50, 0, 1});
  EXPECT_FLOAT_EQ(c.X, 1);
  EXPECT_FLOAT_EQ(c.Y, 1);
  // A field of view of 90 degrees with aspect 1 makes both scale entries 1 / tan(45 degrees) = 1.
  HMM_Mat4 p = HMM_Perspective_RH_NO(float(PI / 2), 1, 1, 10);
  EXPECT_NEAR(p.Elements[0][0], 1, 1e-6);
  EXPECT_NEAR(p.Elements[1][1], 1, 1e-6);
  // Column 2, row 3 puts -z into w, so points in front of a right-handed camera, where z is
  // negative, get a positive w.
  EXPECT_EQ(p.Elements[2][3], -1);
}

TEST(VecmathGlm, Quaternions) {
  for (int i = 0; i < 200; i++) {
    HMM_Quat a = random_unit_q(), b = random_unit_q();
    expect_q(HMM_MulQ(a, b), to_glm(a) * to_glm(b));
    expect_q(HMM_InvQ(a), glm::inverse(to_glm(a)));
    // A quaternion of length 3 separates the inverse from the plain conjugate: the conjugate must
    // be divided by the squared length 9, a step that a unit quaternion would not reveal.
    HMM_Quat big = HMM_MulQF(a, 3);
    expect_q(HMM_InvQ(big), glm::inverse(to_glm(big)));
    expect_m4(HMM_QToM4(a), glm::mat4_cast(to_glm(a)));
    // The reference is built from the unit quaternion, so HMM_QToM4 has to remove the length of
    // its argument itself.
    expect_m4(HMM_QToM4(big), glm::mat4_cast(to_glm(a)));
    // A matrix does not record whether it came from q or -q, so only the rotation can be compared.
    expect_same_rotation(HMM_M4ToQ_RH(HMM_QToM4(a)), to_glm(a), 1e-4f);
    HMM_Vec3 v = random_v3();
    expect_v3(HMM_QVRot(v, a), to_glm(a) * to_glm(v));
    HMM_Vec3 axis = random_v3();
    float angle = uniform(-6, 6);
    // The axis is not normalised on our side. Angles beyond pi keep their sign: 6 radians gives W
    // = cos(3), about -0.99, and both libraries must return that same quaternion, not its
    // negative.
    expect_q(HMM_QFromAxisAngle_RH(axis, angle), glm::angleAxis(angle, glm::normalize(to_glm(axis))));
    // Slerp divides by the sine of the angle between its ends, which is about 0.14 at a dot
    // product of 0.99 and falls to 0 beyond. Such pairs are left to the separate test of nearly
    // equal quaternions.
    if (std::fabs(HMM_DotQ(a, b)) < 0.99f)
      expect_same_rotation(HMM_SLerp(a, 0.3f, b), glm::slerp(to_glm(a), to_glm(b), 0.3f), 1e-4f);
    // glm::lerp does not flip signs, so HMM_NLerp has to blend as given even when the dot product
    // is negative, unlike HMM_SLerp, which takes the short arc.
    glm::quat mixed = glm::normalize(glm::lerp(to_glm(a), to_glm(b), 0.6f));
    expect_q(HMM_NLerp(a, 0.6f, b), mixed);
    HMM_Vec3 pos = random_v3(), scale = random_v3();
    // The rightmost factor acts first: scale, then rotation, then translation. The random scales
    // include negative values, so mirrored transforms are covered too.
    glm::mat4 trs = glm::translate(glm::mat4(1.0f), to_glm(pos)) * glm::mat4_cast(to_glm(a)) *
                    glm::scale(glm::mat4(1.0f), to_glm(scale));
    expect_m4(HMM_M4TRS(pos, a, scale), trs);
    // GLM names the rotation about x "pitch" and about y "yaw".
    EXPECT_NEAR(HMM_Q_Roll(a), glm::roll(to_glm(a)), 1e-4f);
    // The crossed names are intended: HMM yaw turns about x, which GLM calls pitch, and HMM pitch
    // turns about y. The RollPitchYaw table fixes the same convention.
    EXPECT_NEAR(HMM_Q_Yaw(a), glm::pitch(to_glm(a)), 1e-4f);
    EXPECT_NEAR(HMM_Q_Pitch(a), glm::yaw(to_glm(a)), 1e-4f);
  }
}

TEST(VecmathQuat, M4ToQEveryBranch) {
  // Rotations of pi about each axis and the identity reach all four branches.
  HMM_Vec3 axes[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0, 1, 1}};
  for (HMM_Vec3 axis : axes)
    for (float angle : {0.0f, 0.5f, 2.0f, 3.14159f}) {
      // At angle 0 the matrix trace is 3 and W is 1. Near pi the trace is close to -1 and W is
      // only about 1.3e-6, so the conversion must start from a large diagonal entry instead of
      // dividing by W.
      HMM_Quat q = HMM_QFromAxisAngle_RH(axis, angle);
      expect_same_rotation(HMM_M4ToQ_RH(HMM_QToM4(q)), to_glm(q), 1e-4f);
    }
}

TEST(VecmathQuat, SLerpEndsAndShortestArc) {
  HMM_Quat a = HMM_QFromAxisAngle_RH(vZ, 0.2f), b = HMM_QFromAxisAngle_RH(vZ, 1.4f);
  expect_q(HMM_SLerp(a, 0, b), to_glm(a));
  expect_q(HMM_SLerp(a, 1, b), to_glm(b));
  expect_q(HMM_SLerp(a, 0.5f, b), to_glm(HMM_QFromAxisAngle_RH(vZ, 0.8f)));
  // -b is the same rotation; the path stays on the short arc.
  expect_same_rotation(HMM_SLerp(a, 0.5f, HMM_MulQF(b, -1)), to_glm(HMM_QFromAxisAngle_RH(vZ, 0.8f)));
  // Nearly equal quaternions take the normalised linear path.
  HMM_Quat c = HMM_QFromAxisAngle_RH(vZ, 0.2001f);
  // The two quaternions are 0.00005 radians apart, and the cosine of that rounds to 1 in single
  // precision. Weights made from sines would then divide by zero.
  HMM_Quat mid = HMM_SLerp(a, 0.5f, c);
  EXPECT_NEAR(HMM_LenQ(mid), 1.0f, 1e-6f);
  expect_q(mid, to_glm(HMM_QFromAxisAngle_RH(vZ, 0.20005f)));
}

TEST(VecmathTables, M4TRS) {
  HMM_Mat4 m = HMM_M4TRS({1, 2, 3}, QUAT1, {2, 2, 2});
  float expect[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1};
  // Comparing bytes is stricter than comparing numbers: a -0 in place of a 0 fails here although
  // the two are equal.
  EXPECT_EQ(std::memcmp(&m, expect, sizeof expect), 0);
  // The quaternion is taken as it is: doubling it is not a pure rotation.
  HMM_Mat4 doubled = HMM_M4TRS(v3zero, {0, 0, 0, 2}, v3one);
  // This entry is 1 - 2 (y^2 + z^2), which does not contain W, so the doubled W leaves it at 1.
  EXPECT_EQ(doubled.Elements[0][0], 1);
  // This has length sqrt(2). Normalised, it would be a quarter turn about x and give 0 and 1 for
  // the two entries below instead of -1 and 2.
  HMM_Mat4 unnorm = HMM_M4TRS(v3zero, {1, 0, 0, 1}, v3one);
  EXPECT_EQ(unnorm.Elements[1][1], -1);  // 1 - 2x^2 with x = 1
  EXPECT_EQ(unnorm.Elements[1][2], 2);   // 2yz + 2xw
}

TEST(VecmathTables, M3TRSAndPlaneMatrices) {
  HMM_Mat3 m = HMM_M3TRS(0, 0, float(PI / 2), 1, 1);
  // The third component 1 marks a point, so a translation would apply to it; with (1, 0) a quarter
  // turn leads to (0, 1).
  HMM_Vec3 p = HMM_MulM3V3(m, {1, 0, 1});
  EXPECT_NEAR(p.X, 0, 1e-6);
  EXPECT_NEAR(p.Y, 1, 1e-6);
  EXPECT_NEAR(p.Z, 1, 1e-6);
  // M3TRS = translate x rotate x scale.
  HMM_Mat3 trs = HMM_M3TRS(3, 4, 0.6f, 2, 5);
  // The unequal scale 2 and 5 makes the order visible: rotating before scaling would give a
  // different matrix.
  HMM_Mat3 composed = HMM_MulM3(HMM_MulM3(HMM_Translate2D(3, 4), HMM_RotateM3(0.6f)), HMM_ScaleM3(2, 5));
  for (int c = 0; c < 3; c++)
    for (int r = 0; r < 3; r++) EXPECT_NEAR(trs.Elements[c][r], composed.Elements[c][r], 1e-6);
  HMM_Mat2 r2 = HMM_RotateM2(float(PI / 2));
  HMM_Vec2 q = HMM_MulM2V2(r2, {1, 0});
  EXPECT_NEAR(q.X, 0, 1e-6);
  EXPECT_NEAR(q.Y, 1, 1e-6);
  HMM_Vec2 s = HMM_MulM2V2(HMM_ScaleM2(2, 3), {1, 1});
  EXPECT_EQ(s.X, 2);
  EXPECT_EQ(s.Y, 3);
  // The two vectors become the first two columns, and the third column is that of the identity.
  HMM_Mat3 basis = HMM_M2Basis({1, 2}, {3, 4});
  float expect[9] = {1, 2, 0, 3, 4, 0, 0, 0, 1};
  EXPECT_EQ(std::memcmp(&basis, expect, sizeof expect), 0);
  HMM_Mat3 sc = HMM_ScaleM3(2, 3);
  float expect_sc[9] = {2, 0, 0, 0, 3, 0, 0, 0, 1};
  EXPECT_EQ(std::memcmp(&sc, expect_sc, sizeof expect_sc), 0);
}

TEST(VecmathTables, QVRotQuarterTurn) {
  HMM_Vec3 r = HMM_QVRot({1, 0, 0}, HMM_QFromAxisAngle_RH(vZ, float(PI / 2)));
  EXPECT_NEAR(r.X, 0, 1e-6);
  EXPECT_NEAR(r.Y, 1, 1e-6);
  EXPECT_NEAR(r.Z, 0, 1e-6);
  // Forward of a camera turned a quarter turn to the left about +y is -x.
  HMM_Vec3 f = HMM_QVRot(vFWD, HMM_QFromAxisAngle_RH(vUP, float(PI / 2)));
  EXPECT_NEAR(f.X, -1, 1e-6);
  EXPECT_NEAR(f.Z, 0, 1e-6);
}

TEST(VecmathTables, RollPitchYaw) {
  // Roll is about z, pitch about y and yaw about x. The angles stay inside a quarter turn either
  // way, so the arcsine used for pitch can return them unchanged.
  struct {
    HMM_Vec3 axis;
    float angle, roll, pitch, yaw;
  } cases[] = {
      {vZ, 0.5f, 0.5f, 0, 0},   {vZ, -1.2f, -1.2f, 0, 0}, {vX, 0.5f, 0, 0, 0.5f},
      {vX, -1.2f, 0, 0, -1.2f}, {vY, 0.5f, 0, 0.5f, 0},   {vY, -1.2f, 0, -1.2f, 0},
  };
  for (auto &c : cases) {
    HMM_Quat q = HMM_QFromAxisAngle_RH(c.axis, c.angle);
    EXPECT_NEAR(HMM_Q_Roll(q), c.roll, 1e-6);
    EXPECT_NEAR(HMM_Q_Pitch(q), c.pitch, 1e-6);
    EXPECT_NEAR(HMM_Q_Yaw(q), c.yaw, 1e-6);
  }
}

// A quaternion a little longer than 1 pushes the arcsine argument past 1.
TEST(VecmathTables, PitchArgumentIsClamped) {
  HMM_Quat q = HMM_MulQF(HMM_QFromAxisAngle_RH(vY, float(PI / 2)), 1.001f);
  // This guards the fixture: with X = Z = 0 the argument is 2WY, about 1.001 squared or 1.002. If
  // it did not exceed 1, the next line would pass without any clamping.
  ASSERT_GT(-2.0f * (q.X * q.Z - q.W * q.Y), 1.0f);
  EXPECT_FLOAT_EQ(HMM_Q_Pitch(q), float(PI / 2));
  HMM_Quat n = HMM_MulQF(HMM_QFromAxisAngle_RH(vY, float(-PI / 2)), 1.001f);
  EXPECT_FLOAT_EQ(HMM_Q_Pitch(n), float(-PI / 2));
}

TEST(VecmathTables, V2RotateProjScale) {
  HMM_Vec2 v{3, 4};
  HMM_Vec2 same = HMM_V2Rotate(v, 0);
  EXPECT_FLOAT_EQ(same.X, 3);
  EXPECT_FLOAT_EQ(same.Y, 4);
  HMM_Vec2 quarter = HMM_V2Rotate(v, float(PI / 2));
  EXPECT_NEAR(quarter.X, -4, 1e-5);
  EXPECT_NEAR(quarter.Y, 3, 1e-5);
  // The projection does not depend on the length of the second vector: the dot product 6 over the
  // squared length 9, times 3, gives 2.
  HMM_Vec2 proj = HMM_ProjV2({2, 2}, {3, 0});
  EXPECT_EQ(proj.X, 2);
  EXPECT_EQ(proj.Y, 0);
  // The product is taken in double and narrowed once.
  HMM_Vec2 scaled = HMM_ScaleV2({16777216.0f, 1}, 1.0000000596046448);
  EXPECT_EQ(scaled.X, float(16777216.0 * 1.0000000596046448));
  EXPECT_EQ(scaled.Y, float(1.0000000596046448));
  HMM_Vec3 three = HMM_V3i(2.5f);
  EXPECT_EQ(three.X + three.Y + three.Z, 7.5f);
}

TEST(VecmathTables, LinearCombineSumsColumnsInOrder) {
  for (int i = 0; i < 100; i++) {
    HMM_Mat4 m = random_m4();
    HMM_Vec4 v{uniform(), uniform(), uniform(), uniform()};
    HMM_Vec4 r = HMM_LinearCombineV4M4_P(&v, &m);
    HMM_Vec4 by_value = HMM_LinearCombineV4M4(v, m);
    // This local name hides the constant e for the rest of the loop body.
    const auto &e = m.Elements;
    for (int k = 0; k < 4; k++) {
      // The sum is built one column at a time in a fixed order because the checks below demand
      // equality; adding the same products in another order can round differently.
      float expect = e[0][k] * v.X;
      expect += e[1][k] * v.Y;
      expect += e[2][k] * v.Z;
      expect += e[3][k] * v.W;
      EXPECT_EQ((&r.X)[k], expect);
      EXPECT_EQ((&by_value.X)[k], expect);
    }
  }
}

TEST(VecmathAngles, ZeroVectorIsNaN) {
  // A zero vector has no direction, and 0 / 0 gives NaN. Whatever keeps the cosine in range must
  // let that NaN through rather than turn it into a valid angle.
  EXPECT_TRUE(std::isnan(HMM_AngleV2({0, 0}, {1, 0})));
  EXPECT_TRUE(std::isnan(HMM_AngleV3(v3zero, vX)));
  EXPECT_TRUE(std::isnan(HMM_AngleV4(v4zero, {1, 0, 0, 0})));
}

TEST(VecmathAngles, RightAndOpposite) {
  EXPECT_FLOAT_EQ(HMM_AngleV2({1, 0}, {0, 1}), float(PI / 2));
  EXPECT_FLOAT_EQ(HMM_AngleV3(vX, vLEFT), float(PI));
  EXPECT_FLOAT_EQ(HMM_AngleV4({0, 0, 0, 2}, {0, 0, 0, -3}), float(PI));
}

// In single precision the cosine of parallel vectors often exceeds 1.
TEST(VecmathAngles, ParallelVectorsAreNeverNaN) {
  int over_one = 0;
  for (int i = 1; i <= 2000; i++) {
    HMM_Vec2 a{i * 0.37f, i * 1.13f + 0.5f}, b = HMM_MulV2F(a, 2.7f);
    HMM_Vec3 c{i * 0.37f, 2.1f, i * -0.71f}, d = HMM_MulV3F(c, 0.3f);
    HMM_Vec4 p{i * 0.1f, 1.7f, -0.3f, i * 0.9f}, q = HMM_MulV4F(p, 5.5f);
    // The unclamped cosine is computed here only to count how often it passes 1.
    over_one += HMM_DotV2(a, b) / (HMM_LenV2(a) * HMM_LenV2(b)) > 1.0f;
    over_one += HMM_DotV3(c, d) / (HMM_LenV3(c) * HMM_LenV3(d)) > 1.0f;
    ASSERT_FALSE(std::isnan(HMM_AngleV2(a, b))) << i;
    ASSERT_FALSE(std::isnan(HMM_AngleV3(c, d))) << i;
    ASSERT_FALSE(std::isnan(HMM_AngleV4(p, q))) << i;
    // The true angle is 0, but arccosine magnifies rounding: a cosine one float step below 1
    // already gives about 3.5e-4, so the bound cannot be as tight as tol.
    ASSERT_LT(HMM_AngleV2(a, b), 1e-3f);
    ASSERT_FALSE(std::isnan(HMM_AngleV2(a, HMM_MulV2F(a, -1)))) << i;
    ASSERT_NEAR(HMM_AngleV3(c, HMM_MulV3F(c, -2)), float(PI), 1e-3f);
  }
  EXPECT_GT(over_one, 0) << "the fixture no longer reaches a cosine above 1";
}

TEST(VecmathMisc, FrandStaysInRange) {
  srand(3);
  for (int i = 0; i < 1000; i++) {
    float f = frand(10);
    ASSERT_GE(f, 0);
    ASSERT_LE(f, 10);
  }
}

// ---- kernels of the script math functions
#include <vector>
#include "vecmath/vecarray.h"

TEST(VecArray, DotProjectMidpoint) {
  float a[] = {1, 2, 3}, b[] = {4, 5};
  EXPECT_EQ(vecn_dot(a, b, 2), 14);
  EXPECT_EQ(vecn_dot(a, b, 0), 0);
  // The output starts at 9 so that the zeros expected below must have been written by the call.
  float p[2] = {9, 9}, two[] = {2, 2}, zero[] = {0, 0};
  vecn_project(two, zero, 2, p);
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(p[1], 0);
  float x_axis[] = {4, 0};
  vecn_project(two, x_axis, 2, p);
  EXPECT_EQ(p[0], 2);
  EXPECT_EQ(p[1], 0);
  float m[3], c[] = {3, 0, -3};
  vecn_midpoint(a, c, 3, m);
  EXPECT_EQ(m[0], 2);
  EXPECT_EQ(m[1], 1);
  EXPECT_EQ(m[2], 0);
}

TEST(VecArray, ReflectDistanceDirection) {
  float v[] = {1, -1}, up[] = {0, 1}, zero[] = {0, 0}, out[2];
  vecn_reflect(v, up, 2, out);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 1);
  float long_up[] = {0, 10};
  // The normal may have any nonzero length. Without normalising, a length of 10 would turn -1 into
  // 199 instead of 1.
  vecn_reflect(v, long_up, 2, out);
  EXPECT_EQ(out[1], 1);
  // A zero normal leaves the vector unchanged, since there is nothing to reflect about.
  vecn_reflect(v, zero, 2, out);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], -1);
  float a[] = {1, 1, 1}, b[] = {4, 5, 1}, d[3];
  EXPECT_EQ(vecn_distance(a, b, 3), 5);
  EXPECT_EQ(vecn_distance(a, b, 0), 0);
  vecn_direction(a, b, 3, d);
  EXPECT_FLOAT_EQ(d[0], 0.6f);
  EXPECT_FLOAT_EQ(d[1], 0.8f);
  EXPECT_EQ(d[2], 0);
  // Two equal points have no direction; the result is zeros rather than the NaN of 0 / 0.
  vecn_direction(a, a, 3, d);
  EXPECT_EQ(d[0], 0);
  EXPECT_FALSE(std::isnan(d[1]));
}

TEST(VecArray, Statistics) {
  // The squared deviations from the mean 5 add up to 32. Dividing by all 8 values gives 4 and
  // sigma 2; dividing by 7 would give about 2.14.
  float s[] = {2, 4, 4, 4, 5, 5, 7, 9};
  EXPECT_EQ(vecn_sum(s, 8), 40);
  EXPECT_EQ(vecn_mean(s, 8), 5);
  EXPECT_EQ(vecn_sigma(s, 8), 2);
  EXPECT_EQ(vecn_sum(s, 0), 0);
  EXPECT_TRUE(std::isnan(vecn_mean(s, 0)));
  EXPECT_TRUE(std::isnan(vecn_sigma(s, 0)));
  // An even count averages the two middle values: 1, 2, 3, 4 gives 2.5, and 1, 1, 9, 9 gives 5.
  // Infinity simply sorts last.
  struct {
    std::vector<float> in;
    float median;
  } cases[] = {{{3, 1, 2}, 2}, {{4, 1, 3, 2}, 2.5f}, {{7}, 7}, {{-1, INFINITY, 5}, 5}, {{9, 9, 1, 1}, 5}};
  for (auto &c : cases) EXPECT_EQ(vecn_median(c.in.data(), int(c.in.size())), c.median);
  EXPECT_TRUE(std::isnan(vecn_median(nullptr, 0)));
  std::vector<float> with_nan = {NAN, 3, NAN, 1, 2};
  // NaNs count as elements and sort after the numbers: in 1, 2, 3, NaN, NaN the middle one is 3.
  // Dropping them would give 2.
  EXPECT_EQ(vecn_median(with_nan.data(), 5), 3);
}

TEST(VecArray, GcdLcm) {
  // Operands are cut to 64-bit integers first, so 7.9 and 3.2 act as 7 and 3, huge values stop at
  // the limits and NaN acts as 0. The sign follows the remainders: for 4 and -6 they run 4, -2, 0
  // and leave -2.
  struct {
    double a, b, gcd;
  } cases[] = {
      {12, 18, 6},
      {4, -6, -2},
      {-4, 6, 2},
      {0, 0, 0},
      {7, 0, 7},
      {0, -7, -7},
      {7.9, 3.2, 1},
      {-2147483648.0, -1, -1},
      {-9223372036854775808.0, -1, -1},
      {-1e300, -1, -1},
      {1e300, 0, 9223372036854775807.0},
      {NAN, 5, 5},
      {INFINITY, 0, 9223372036854775807.0},
      {6e15, 4e15, 2e15},
  };
  for (auto &c : cases) EXPECT_EQ(math_gcd(c.a, c.b), c.gcd) << c.a << ", " << c.b;
  EXPECT_EQ(math_lcm(4, 6), 12);
  EXPECT_EQ(math_lcm(4.5, 6), 13.5);  // untruncated product over gcd(4, 6)
}

TEST(VecArray, ClampAngledistLerp) {
  EXPECT_EQ(math_clamp(5, 0, 3), 3);
  // With the limits crossed, the upper one wins.
  EXPECT_EQ(math_clamp(5, 10, 3), 3);
  EXPECT_EQ(math_clamp(-1, 0, 3), 0);
  EXPECT_EQ(math_clamp(2, 0, 3), 2);
  EXPECT_NEAR(math_angledist(0.9, 0.1), 0.2, 1e-12);
  // One unit is a full turn. The raw difference 1.8 loses a single turn and gives 0.8, so the
  // result can exceed half a turn.
  EXPECT_NEAR(math_angledist(-0.9, 0.9), 0.8, 1e-12);
  EXPECT_NEAR(math_angledist(0.1, 0.9), -0.2, 1e-12);
  // Whole turns are dropped from the operands first: 2.25 becomes 0.25, and 0.5 - 0.25 = 0.25.
  EXPECT_NEAR(math_angledist(2.25, 0.5), 0.25, 1e-12);
  EXPECT_EQ(math_lerp(2, 4, 0.5), 3);
  EXPECT_EQ(math_lerp(2, 4, 2), 6);
}

TEST(VecArray, RotateAbout) {
  HMM_Vec2 r = rotate_about({1, 0}, float(PI / 2), v2zero);
  EXPECT_NEAR(r.X, 0, 1e-6);
  EXPECT_NEAR(r.Y, 1, 1e-6);
  // Relative to the pivot (1, 1) the point is (1, 0); it turns to (0, 1) and moves back to (1, 2).
  HMM_Vec2 p = rotate_about({2, 1}, float(PI / 2), {1, 1});
  EXPECT_NEAR(p.X, 1, 1e-6);
  EXPECT_NEAR(p.Y, 2, 1e-6);
}

namespace {

std::vector<std::pair<double, double>> from_to(HMM_Vec2 from, HMM_Vec2 to, float space, float fo, float to_o,
                                               from_to_status *status) {
  from_to_plan plan;
  std::vector<std::pair<double, double>> out;
  *status = from_to_prepare(from, to, space, fo, to_o, &plan);
  // The plan is read only after success; on failure the caller gets an empty list and the reason
  // in status.
  if (*status != FROM_TO_OK) return out;
  for (int64_t i = 0; i < plan.points; i++) {
    double x, y;
    from_to_point(&plan, i, &x, &y);
    out.push_back({x, y});
  }
  return out;
}

}  // namespace

TEST(VecArray, FromTo) {
  using points = std::vector<std::pair<double, double>>;
  from_to_status st;
  // The number of gaps is the length over the spacing, rounded down, plus one: 10 / 3 gives 3 + 1
  // = 4 gaps of 2.5, hence five points.
  EXPECT_EQ(from_to({0, 0}, {10, 0}, 3, 0, 0, &st), (points{{0, 0}, {2.5, 0}, {5, 0}, {7.5, 0}, {10, 0}}));
  EXPECT_EQ(st, FROM_TO_OK);
  // Offsets of 1 at both ends leave a length of 8 from 1 to 9, which makes 2 + 1 = 3 gaps and four
  // points.
  points off = from_to({0, 0}, {10, 0}, 3, 1, 1, &st);
  ASSERT_EQ(off.size(), 4u);
  EXPECT_EQ(off.front(), (std::pair<double, double>{1, 0}));
  EXPECT_EQ(off.back(), (std::pair<double, double>{9, 0}));
  EXPECT_NEAR(off[1].first, 1 + 8.0 / 3, 1e-6);
  EXPECT_EQ(from_to({0, 0}, {0, 2}, 5, 0, 0, &st), (points{{0, 0}, {0, 2}}));
  // Equal ends: no direction, just the two ends (offsets have nothing to act on).
  EXPECT_EQ(from_to({3, 4}, {3, 4}, 1, 2, 2, &st), (points{{3, 4}, {3, 4}}));
  EXPECT_EQ(st, FROM_TO_OK);
  for (float bad : {0.0f, -1.0f, NAN, -INFINITY}) {
    from_to({0, 0}, {10, 0}, bad, 0, 0, &st);
    EXPECT_EQ(st, FROM_TO_BAD_SPACE) << bad;
  }
  from_to({0, 0}, {10, 0}, 1e-6f, 0, 0, &st);
  EXPECT_EQ(st, FROM_TO_TOO_MANY);
  from_to({0, 0}, {INFINITY, 0}, 1, 0, 0, &st);
  EXPECT_EQ(st, FROM_TO_TOO_MANY);
  // The largest allowed plan, and one point more.
  points edge = from_to({0, 0}, {float(from_to_max_points - 2), 0}, 1, 0, 0, &st);
  EXPECT_EQ(st, FROM_TO_OK);
  // An exact multiple still gets the extra gap: a length of max - 2 at spacing 1 has max - 1 gaps
  // and so max points.
  EXPECT_EQ(int64_t(edge.size()), from_to_max_points);
  from_to({0, 0}, {float(from_to_max_points - 1), 0}, 1, 0, 0, &st);
  EXPECT_EQ(st, FROM_TO_TOO_MANY);
}

// ---- simplex noise
#include "simplex.h"

namespace {

using noise_at = double (*)(const double *p);
// These wrappers give the three noise functions one signature, so a single table can drive the
// same checks in each dimension.
double at2(const double *p) { return Noise2D(p[0], p[1]); }
double at3(const double *p) { return Noise3D(p[0], p[1], p[2]); }
double at4(const double *p) { return Noise4D(p[0], p[1], p[2], p[3]); }

}  // namespace

// A wrong corner order or traversal table makes the noise jump by a large
// fraction of its range where the simplex changes. The classic kernel radius
// (0.6 in 3D and 4D) leaves only tiny steps, well under 0.01.
TEST(Simplex, SmoothAndBounded) {
  struct {
    noise_at fn;
    int dim;
  } cases[] = {{at2, 2}, {at3, 3}, {at4, 4}};
  // A private engine keeps these samples independent of the draws other tests take from rng.
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> u(-50, 50), unit(-1, 1);
  for (auto &c : cases) {
    double lo = 0, hi = 0, steepest = 0;
    for (int i = 0; i < 200000; i++) {
      double p[4], q[4];
      double len = 0;
      for (int a = 0; a < c.dim; a++) {
        p[a] = u(gen);
        q[a] = unit(gen);
        len += q[a] * q[a];
      }
      len = std::sqrt(len);
      // Until here q holds a random direction; now it becomes the neighbour of p at distance 1e-4.
      for (int a = 0; a < c.dim; a++) q[a] = p[a] + q[a] / len * 1e-4;
      double n = c.fn(p);
      lo = std::min(lo, n);
      hi = std::max(hi, n);
      steepest = std::max(steepest, std::fabs(c.fn(q) - n) / 1e-4);
    }
    EXPECT_GE(lo, -1.0) << c.dim;
    EXPECT_LE(hi, 1.0) << c.dim;
    // Without a lower limit on the spread, a function that returned 0 everywhere would pass the
    // bounds and the smoothness check.
    EXPECT_LT(lo, -0.6) << c.dim;
    EXPECT_GT(hi, 0.6) << c.dim;
    EXPECT_LT(steepest * 1e-4, 0.01) << c.dim;
  }
}

TEST(Simplex, LatticeOriginAndDeterminism) {
  EXPECT_EQ(Noise2D(0, 0), 0);
  EXPECT_EQ(Noise3D(0, 0, 0), 0);
  EXPECT_EQ(Noise4D(0, 0, 0, 0), 0);
  double a = Noise3D(1.3, -2.7, 0.4);
  // The call must leave the noise values as they were.
  con();
  EXPECT_EQ(Noise3D(1.3, -2.7, 0.4), a);
  EXPECT_NE(a, Noise3D(1.31, -2.7, 0.4));
}

TEST(Simplex, NonFiniteAndHugeInputsDoNotCrash) {
  double odd[] = {NAN, INFINITY, -INFINITY, 1e300, -1e300, 3e9};
  for (double v : odd) {
    // Written as "not greater than 1" because comparisons with NaN are false: a NaN result is
    // accepted here, whereas a "less or equal" check would reject it.
    EXPECT_FALSE(std::fabs(Noise2D(v, 0.5)) > 1.0) << v;
    EXPECT_FALSE(std::fabs(Noise3D(0.5, v, 0.5)) > 1.0) << v;
    EXPECT_FALSE(std::fabs(Noise4D(0.5, 0.5, v, 0.5)) > 1.0) << v;
  }
}

TEST(Simplex, OctavesAndGenericForms) {
  double x = 0.7, y = -1.9, z = 3.3;
  EXPECT_EQ(octave_3d(1, x, y, z, 0.5), Noise3D(x, y, z));
  // The second octave has twice the frequency and weight 0.5, and the sum is divided by the total
  // weight 1.5. FractalSumNoise below does not divide.
  EXPECT_NEAR(octave_3d(2, x, y, z, 0.5), (Noise3D(x, y, z) + 0.5 * Noise3D(2 * x, 2 * y, 2 * z)) / 1.5, 1e-15);
  double c[4] = {x, y, z, 0.25};
  EXPECT_EQ(Noise(&simplex_noise, 2, c), Noise2D(x, y));
  EXPECT_EQ(Noise(&simplex_noise, 3, c), Noise3D(x, y, z));
  EXPECT_EQ(Noise(&simplex_noise, 4, c), Noise4D(x, y, z, 0.25));
  // A dimension without a noise function yields 0.
  EXPECT_EQ(Noise(&simplex_noise, 5, c), 0);
  double n1 = Noise3D(x, y, z), n2 = Noise3D(2 * x, 2 * y, 2 * z);
  EXPECT_EQ(FractalSumNoise(&simplex_noise, 1, 3, c), n1);
  EXPECT_NEAR(FractalSumNoise(&simplex_noise, 2, 3, c), n1 + n2 / 2, 1e-15);
  EXPECT_NEAR(FractalSumAbsNoise(&simplex_noise, 2, 3, c), std::fabs(n1) + std::fabs(n2) / 2, 1e-15);
  EXPECT_NEAR(TurbulentNoise(&simplex_noise, 2, 3, c), std::sin(x + std::fabs(n1) + std::fabs(n2) / 2), 1e-15);
}

TEST(Simplex, GaussianWeights) {
  EXPECT_NEAR(GBlur1D(1, 0), 0.3989422804014327, 1e-15);
  // With sigma 2 at distance 2 the exponent is -4 / (2 * 4) = -0.5.
  EXPECT_NEAR(GBlur1D(2, 2), std::exp(-0.5) / (std::sqrt(2 * PI) * 2), 1e-15);
  EXPECT_NEAR(GBlur2D(1, 0, 0), 0.15915494309189535, 1e-15);
  EXPECT_NEAR(GBlur2D(1, 1, 1), std::exp(-1.0) / (2 * PI), 1e-15);
  // A sigma of 0 gives 0 instead of a division by zero.
  EXPECT_EQ(GBlur1D(0, 1), 0);
  EXPECT_EQ(GBlur2D(0, 1, 1), 0);
}
