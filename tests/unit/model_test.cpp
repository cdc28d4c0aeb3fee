// Skins, animations and the accessor reader on glTF made in memory, and one
// file read by tinygltf's own parser to show the reader agrees with it.
#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#define TINYGLTF_NO_FS
#include <gtest/gtest.h>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include "model.h"
#include "support/gltf_builder.h"

namespace {

const float H = 0.70710677f;  // sin and cos of 45 degrees
// A quaternion holds the sine and cosine of half the angle, in the order x, y, z, w, so 45 degrees
// here makes a turn of 90.
const HMM_Quat QUARTER_TURN_Z = {0, 0, H, H};

// Matrices are stored by column, Elements[column][row]. The arguments read as the images of the x,
// y and z axes, followed by the translation.
HMM_Mat4 columns(HMM_Vec4 c0, HMM_Vec4 c1, HMM_Vec4 c2, HMM_Vec4 c3) {
  return {{{c0.X, c0.Y, c0.Z, c0.W}, {c1.X, c1.Y, c1.Z, c1.W}, {c2.X, c2.Y, c2.Z, c2.W}, {c3.X, c3.Y, c3.Z, c3.W}}};
}

void expect_mat4_near(const HMM_Mat4 &got, const HMM_Mat4 &want) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(got.Elements[c][r], want.Elements[c][r], 1e-5) << "[" << c << "][" << r << "]";
}

// Hand-computed: the root joint sits at (1, 0, 0) turned a quarter about z;
// its child is 2 up in the root's frame, scaled 2.
const HMM_Mat4 ROOT_WORLD = columns({0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 1});
// The child's origin (0, 2, 0) turns to (-2, 0, 0) in the root's frame and moves by (1, 0, 0) to
// (-1, 0, 0). The scale of 2 lengthens the turned axes.
const HMM_Mat4 CHILD_WORLD = columns({0, 2, 0, 0}, {-2, 0, 0, 0}, {0, 0, 2, 0}, {-1, 0, 0, 1});
// Not the inverses of the poses above, so the skinning matrices do not collapse to identity and a
// wrong order of multiplication shows. For the child, (0, -3, 0) maps to (6, 0, 0), and adding
// (-1, 0, 0) gives the 5 in CHILD_SKINNING.
const HMM_Mat4 ROOT_INVERSE_BIND = HMM_Translate({-1, 0, 0});
const HMM_Mat4 CHILD_INVERSE_BIND = HMM_Translate({0, -3, 0});
// World x inverse bind.
const HMM_Mat4 ROOT_SKINNING = columns({0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {1, -1, 0, 1});
const HMM_Mat4 CHILD_SKINNING = columns({0, 2, 0, 0}, {-2, 0, 0, 0}, {0, 0, 2, 0}, {5, 0, 0, 1});

// Nodes: 0 the root joint, 1 its child joint, 2 a scene node above the root
// that is no joint. The skin lists the joints in the given order.
gltf_builder chain(bool child_first) {
  gltf_builder b;
  b.node({1, 0, 0}, QUARTER_TURN_Z, {1, 1, 1}, {1});
  b.node({0, 2, 0}, {0, 0, 0, 1}, {2, 2, 2});
  // The shift of 100 must not appear in any result: a node outside the skin's joint list adds
  // nothing to the pose.
  b.node({100, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}, {0});
  // Inverse binds match joints by position in the list, so both lists have to be swapped together.
  if (child_first)
    b.skin({1, 0}, b.matrices({CHILD_INVERSE_BIND, ROOT_INVERSE_BIND}));
  else
    b.skin({0, 1}, b.matrices({ROOT_INVERSE_BIND, CHILD_INVERSE_BIND}));
  return b;
}

TEST(Skin, TwoJointChainGivesTheHandComputedMatricesInEitherOrder) {
  for (bool child_first : {false, true}) {
    SCOPED_TRACE(child_first ? "child listed first" : "root listed first");
    gltf_builder b = chain(child_first);
    auto s = make_gltf_skin(b.m.skins[0], b.m);
    ASSERT_NE(s, nullptr);
    // Indices into s->joints follow the skin's list, not the node numbers. With the child first,
    // its matrix still needs the root's, so skin_calculate cannot simply work through the array in
    // order.
    int root = child_first ? 1 : 0, child = 1 - root;
    EXPECT_EQ(s->joints[root].parent, nullptr) << "a joint under a node that is no joint is a root";
    EXPECT_EQ(s->joints[child].parent, &s->joints[root]);
    // Every slot is identity before the first skin_calculate, and slots beyond the skin's joints,
    // such as 2 below, stay that way afterwards.
    for (int i = 0; i < MAX_JOINTS; ++i) expect_mat4_near(s->skinning[i], HMM_M4D(1));
    skin_calculate(*s);
    expect_mat4_near(s->joints[root].matrix, ROOT_WORLD);
    expect_mat4_near(s->joints[child].matrix, CHILD_WORLD);
    expect_mat4_near(s->skinning[root], ROOT_SKINNING);
    expect_mat4_near(s->skinning[child], CHILD_SKINNING);
    expect_mat4_near(s->skinning[2], HMM_M4D(1));
  }
}

TEST(Skin, SkeletonRootHasNoParentAndMissingInverseBindsAreIdentities) {
  gltf_builder b = chain(false);
  // Naming node 1 as the skeleton root cuts its link to node 0, although that is a joint too. Its
  // world matrix is then just its own translation and scale.
  b.m.skins[0].skeleton = 1;
  // -1 means no accessor. With identity inverse binds the skinning matrix equals the world matrix,
  // which is what the last two checks compare.
  b.m.skins[0].inverseBindMatrices = -1;
  auto s = make_gltf_skin(b.m.skins[0], b.m);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->joints[1].parent, nullptr);
  skin_calculate(*s);
  expect_mat4_near(s->skinning[1], HMM_M4TRS({0, 2, 0}, {0, 0, 0, 1}, {2, 2, 2}));
  expect_mat4_near(s->skinning[0], ROOT_WORLD);
}

TEST(Skin, ChannelsPointAtTheNamedJointFields) {
  gltf_builder b = chain(true);
  // One set of two keys shared by all four samplers; each sampler therefore needs an output that
  // fits two keys.
  int times = b.floats({0, 1}, TINYGLTF_TYPE_SCALAR, 1);
  int moves = b.sampler(times, b.floats({0, 2, 0, 0, 4, 0}, TINYGLTF_TYPE_VEC3, 3));
  int turns = b.sampler(times, b.floats({0, 0, 0, 1, 0, 0, H, H}, TINYGLTF_TYPE_VEC4, 4));
  int sizes = b.sampler(times, b.floats({1, 1, 1, 2, 2, 2}, TINYGLTF_TYPE_VEC3, 3), "STEP");
  int weights = b.sampler(times, b.floats({0, 1, 1, 0}, TINYGLTF_TYPE_SCALAR, 1));
  b.channel(moves, 1, "translation");
  b.channel(turns, 0, "rotation");
  b.channel(sizes, 1, "scale");
  b.channel(moves, 2, "translation");  // node 2 is no joint
  b.channel(weights, 1, "weights");
  auto s = make_gltf_skin(b.m.skins[0], b.m);
  ASSERT_NE(s, nullptr);
  const animation &a = s->anim;
  ASSERT_EQ(a.samplers.size(), 4u);
  ASSERT_EQ(a.channels.size(), 5u);
  // References into the skin, since the checks below compare addresses: a channel must point at
  // the joint field itself, not at a copy.
  joint &root = s->joints[1], &child = s->joints[0];  // child first
  EXPECT_EQ(a.channels[0].target, &child.translation.X);
  EXPECT_EQ(a.channels[1].target, &root.rotation.X);
  EXPECT_EQ(a.channels[2].target, &child.scale.X);
  // Channels without a joint field to drive, whether for a node outside the skin or for morph
  // weights, stay in the list with a null target. Code that plays the animation has to skip them.
  EXPECT_EQ(a.channels[3].target, nullptr);
  EXPECT_EQ(a.channels[4].target, nullptr);
  // Channels hold pointers into a.samplers, so growing that vector after the skin is built would
  // leave them dangling.
  EXPECT_EQ(a.channels[0].sampler, &a.samplers[moves]);
  EXPECT_EQ(a.channels[3].sampler, &a.samplers[moves]);
  EXPECT_EQ(a.channels[2].sampler, &a.samplers[sizes]);
  EXPECT_EQ(a.samplers[moves].interpolation, INTERPOLATE_LINEAR);
  // The moves and turns samplers were added with the same default mode, but the rotation one
  // becomes slerp. An explicit STEP is kept as it is.
  EXPECT_EQ(a.samplers[turns].interpolation, INTERPOLATE_SLERP);
  EXPECT_EQ(a.samplers[sizes].interpolation, INTERPOLATE_STEP);
  EXPECT_EQ(a.samplers[moves].times, (std::vector<float>{0, 1}));
  ASSERT_EQ(a.samplers[moves].values.size(), 2u);
  EXPECT_EQ(a.samplers[moves].values[1].Y, 4);
  EXPECT_EQ(a.samplers[moves].values[1].W, 0) << "three components widened with 0";
  EXPECT_EQ(a.samplers[turns].values[1].W, H);
  // A channel writes straight into the pose.
  memcpy(a.channels[0].target, &a.samplers[moves].values[1], sizeof(float) * 3);
  skin_calculate(*s);
  // A translation of (0, 4, 0) turns to (-4, 0, 0) under the root, and the root's own x of 1 makes
  // it -3.
  EXPECT_NEAR(s->joints[0].matrix.Elements[3][0], -3, 1e-5);
}

TEST(Skin, Node2JointFindsJointsOnly) {
  gltf_builder b = chain(true);
  auto s = make_gltf_skin(b.m.skins[0], b.m);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(node2joint(*s, 0, b.m.skins[0]), &s->joints[1]);
  EXPECT_EQ(node2joint(*s, 1, b.m.skins[0]), &s->joints[0]);
  // Node 2 exists but is no joint, and the other two are no nodes at all; each must give null
  // instead of an index out of range.
  for (int node : {2, -1, 99}) EXPECT_EQ(node2joint(*s, node, b.m.skins[0]), nullptr) << node;
}

// The chain with one change that breaks it.
struct refusal_case {
  const char *what;
  // A plain function pointer, so the lambdas in the table cannot capture anything; they work on
  // the builder they are given.
  void (*spoil)(gltf_builder &b);
};

TEST(Skin, SkinsThatDoNotHoldTogetherAreRefused) {
  const refusal_case cases[] = {
      {"51 joints",
       [](gltf_builder &b) {
         std::vector<int> joints;
         for (int i = 0; i < 51; ++i) joints.push_back(b.node());
         // The fresh skin carries no inverse binds, so nothing but the count of 51, one above
         // MAX_JOINTS, can cause the refusal.
         b.m.skins[0] = tinygltf::Skin{};
         b.m.skins[0].joints = joints;
       }},
      {"one inverse bind for two joints",
       [](gltf_builder &b) { b.m.skins[0].inverseBindMatrices = b.matrices({HMM_M4D(1)}); }},
      {"inverse binds of no accessor", [](gltf_builder &b) { b.m.skins[0].inverseBindMatrices = 40; }},
      {"a joint that is no node", [](gltf_builder &b) { b.m.skins[0].joints.push_back(7); }},
      {"a negative joint", [](gltf_builder &b) { b.m.skins[0].joints.push_back(-1); }},
      {"a cycle of parents", [](gltf_builder &b) { b.m.nodes[1].children = {2}; }},
      {"a node its own child", [](gltf_builder &b) { b.m.nodes[1].children = {1}; }},
      {"a child that is no node", [](gltf_builder &b) { b.m.nodes[1].children = {9}; }},
      {"three keys, two values",
       [](gltf_builder &b) {
         b.sampler(b.floats({0, 1, 2}, TINYGLTF_TYPE_SCALAR, 1), b.floats({0, 0, 0, 1, 1, 1}, TINYGLTF_TYPE_VEC3, 3));
       }},
      {"a cubic spline without tangents",
       [](gltf_builder &b) {
         // A cubic spline stores an in-tangent, a value and an out-tangent for each key, so two
         // keys need six elements; this sampler has two.
         b.sampler(b.floats({0, 1}, TINYGLTF_TYPE_SCALAR, 1), b.floats({0, 0, 0, 1, 1, 1}, TINYGLTF_TYPE_VEC3, 3),
                   "CUBICSPLINE");
       }},
      {"keys that are no scalars",
       [](gltf_builder &b) {
         // One VEC2 key and one VEC3 value agree in number, so the type of the keys is the only
         // thing wrong.
         b.sampler(b.floats({0, 1}, TINYGLTF_TYPE_VEC2, 2), b.floats({0, 0, 0}, TINYGLTF_TYPE_VEC3, 3));
       }},
      {"a sampler of no accessor", [](gltf_builder &b) { b.sampler(30, 31); }},
      {"a channel of no sampler", [](gltf_builder &b) { b.channel(3, 0, "rotation"); }},
  };
  {
    // Control: the chain has to be accepted unspoiled, or the refusals below would prove nothing.
    gltf_builder b = chain(false);
    ASSERT_NE(make_gltf_skin(b.m.skins[0], b.m), nullptr) << "the unbroken chain";
  }
  for (const auto &c : cases) {
    // Each case spoils a chain of its own, so one fault cannot hide another.
    gltf_builder b = chain(false);
    c.spoil(b);
    EXPECT_EQ(make_gltf_skin(b.m.skins[0], b.m), nullptr) << c.what;
  }
}

TEST(Skin, SamplersThatFitTheirKeysAreKept) {
  struct fit_case {
    const char *what;
    std::vector<float> out;
    int type, components;
    const char *interpolation;
  };
  // Sizes for two keys: 18 floats are 2 keys * 3 elements * 3 components, and four scalars are two
  // morph weights for each key. More outputs than keys is therefore not an error in itself.
  const fit_case cases[] = {
      {"cubic spline with tangents", std::vector<float>(18, 0), TINYGLTF_TYPE_VEC3, 3, "CUBICSPLINE"},
      {"two morph weights a key", {0, 1, 1, 0}, TINYGLTF_TYPE_SCALAR, 1, "LINEAR"},
      {"step rotations", {0, 0, 0, 1, 0, 0, 0, 1}, TINYGLTF_TYPE_VEC4, 4, "STEP"},
  };
  for (const auto &c : cases) {
    gltf_builder b = chain(false);
    // No channel uses this sampler, so the fit is judged for samplers on their own, used or not.
    b.sampler(b.floats({0, 1}, TINYGLTF_TYPE_SCALAR, 1), b.floats(c.out, c.type, c.components), c.interpolation);
    EXPECT_NE(make_gltf_skin(b.m.skins[0], b.m), nullptr) << c.what;
  }
}

TEST(Skin, FiftyJointsAreKept) {
  gltf_builder b;
  std::vector<int> joints;
  for (int i = 0; i < MAX_JOINTS; ++i) joints.push_back(b.node({1, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}, {i + 1}));
  // Each node names the next as its child, so the last one points at node 50, which does not
  // exist. Without this line the skin would be refused.
  b.m.nodes.back().children.clear();
  b.skin(joints);
  auto s = make_gltf_skin(b.m.skins[0], b.m);
  ASSERT_NE(s, nullptr);
  skin_calculate(*s);
  EXPECT_NEAR(s->skinning[MAX_JOINTS - 1].Elements[3][0], 50, 1e-4) << "fifty steps of 1 along x";
}

// The expected fields fit (v + 1) * 511 with the fraction dropped: 0.5 gives 766.5, stored as 766.
// Inputs are clamped to -1 and 1 first, infinities included, and NaN packs like 0.
TEST(Pack, Int10FieldsClampTheirInputs) {
  struct pack_case {
    float x, y, z;
    uint32_t fx, fy, fz;
  };
  const float nan = std::nanf("");
  const pack_case cases[] = {
      {1, -1, 0, 1022, 0, 511},
      {2, -3, nan, 1022, 0, 511},
      {0.5f, -0.5f, 1e30f, 766, 255, 1022},
      {-1e30f, INFINITY, -INFINITY, 0, 1022, 0},
  };
  for (const auto &c : cases) {
    uint32_t p = pack_int10_n2(c.x, c.y, c.z);
    EXPECT_EQ(p & 0x3FF, c.fx);
    EXPECT_EQ((p >> 10) & 0x3FF, c.fy);
    EXPECT_EQ((p >> 20) & 0x3FF, c.fz);
    // The three fields fill 30 bits; the top two must stay clear.
    EXPECT_EQ(p >> 30, 0u);
  }
}

TEST(Pack, FloatsInThreesBecomeFours) {
  const float src[] = {1, 2, 3, 4, 5, 6, 7};
  float dst[9];
  std::fill(std::begin(dst), std::end(dst), -9.0f);
  // The count is in floats, not triples. Of 7, two whole triples are copied, each followed by 0;
  // the leftover float is dropped and the last slot keeps its -9.
  packFloats(src, dst, 7);
  EXPECT_EQ(std::vector<float>(dst, dst + 9), (std::vector<float>{1, 2, 3, 0, 4, 5, 6, 0, -9}));
}

// ---- the accessor reader

std::vector<float> read(const gltf_builder &b, int accessor) {
  accessor_floats f;
  EXPECT_TRUE(read_accessor(b.m, accessor, f));
  // Values are stored flat, components after components, so the vector length must equal elements
  // times components.
  EXPECT_EQ(f.values.size(), f.count * f.components);
  return f.values;
}

bool refused(const gltf_builder &b, int accessor) {
  accessor_floats f;
  // A refusal must also leave the values empty, so that a caller who misses the result does not go
  // on with half-read data.
  return !read_accessor(b.m, accessor, f) && f.values.empty();
}

TEST(Accessor, StridedElementsSkipTheBytesBetween) {
  gltf_builder b;
  const float interleaved[] = {1, 2, 3, -1, 4, 5, 6, -1, 7, 8, 9, -1};
  // A stride of 16 bytes covers four floats: three of data and a -1 that belongs to no VEC3.
  // Offset 12 with the same stride then picks out just the -1s.
  int v = b.view(interleaved, sizeof interleaved, 16);
  EXPECT_EQ(read(b, b.accessor(v, 0, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, 3)),
            (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(read(b, b.accessor(v, 12, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_SCALAR, 3)),
            (std::vector<float>{-1, -1, -1}));
}

TEST(Accessor, IntegersAndNormalisedIntegers) {
  gltf_builder b;
  const uint8_t ubytes[] = {0, 255, 51, 0};
  const int8_t bytes[] = {-128, -127, 127, 0};
  const uint16_t ushorts[] = {0, 65535, 300, 0};
  const int16_t shorts[] = {-32768, 32767, -32767, 0};
  const uint32_t uints[] = {7, 4000000000u};
  struct int_case {
    const void *data;
    size_t count, bytes;
    int type;
    bool normalized;
    std::vector<float> want;
  };
  // Normalised unsigned values divide by the type's maximum, so 51 / 255 is 0.2. Signed ones
  // divide by 127 or 32767 and stop at -1, so both -128 and -127 give -1. Without the flag the
  // integer is just converted.
  const int_case cases[] = {
      {ubytes, 3, 3, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, true, {0, 1, 0.2f}},
      {ubytes, 3, 3, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, false, {0, 255, 51}},
      {bytes, 3, 3, TINYGLTF_COMPONENT_TYPE_BYTE, true, {-1, -1, 1}},
      {ushorts, 3, 6, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, true, {0, 1, 300 / 65535.0f}},
      {ushorts, 3, 6, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, false, {0, 65535, 300}},
      {shorts, 3, 6, TINYGLTF_COMPONENT_TYPE_SHORT, true, {-1, 1, -1}},
      {uints, 2, 8, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, false, {7, 4e9f}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << (c.normalized ? " normalised" : ""));
    int v = b.view(c.data, c.bytes);
    std::vector<float> got = read(b, b.accessor(v, 0, c.type, TINYGLTF_TYPE_SCALAR, c.count, c.normalized));
    ASSERT_EQ(got.size(), c.want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.want[i], 1e-6f) << i;
  }
}

TEST(Accessor, MatrixColumnsStartOnFourByteBoundaries) {
  gltf_builder b;
  // Two MAT3 of bytes: each column is three bytes and one of padding.
  const uint8_t m[] = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0, 13, 14, 15, 0, 16, 17, 18, 0};
  int v = b.view(m, sizeof m);
  std::vector<float> want;
  for (int i = 1; i <= 18; ++i) want.push_back(static_cast<float>(i));
  // Each matrix takes 12 bytes, and the zero at the end of each column must be skipped. From
  // offset 4 the second matrix would need bytes beyond the 24 in the view.
  EXPECT_EQ(read(b, b.accessor(v, 0, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_TYPE_MAT3, 2)), want);
  EXPECT_TRUE(refused(b, b.accessor(v, 4, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_TYPE_MAT3, 2)))
      << "the second matrix would end past the view";
}

// A sparse accessor: elements 1 and 3 of four VEC2 replaced.
int sparse_accessor(gltf_builder &b, int base_view) {
  const uint16_t indices[] = {1, 3};
  const float values[] = {10, 11, 30, 31};
  // Passing -1 as the base view makes the untouched elements zeros.
  int a = b.accessor(base_view, 0, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC2, 4);
  // A reference into the accessors vector: adding another accessor while it is in use could move
  // the vector and leave it dangling.
  tinygltf::Accessor &acc = b.m.accessors[a];
  acc.sparse.isSparse = true;
  acc.sparse.count = 2;
  // The order of the view calls matters to callers: after a base view 0, the indices become view 1
  // and the values view 2, and later tests use those numbers.
  acc.sparse.indices.bufferView = b.view(indices, sizeof indices);
  acc.sparse.indices.byteOffset = 0;
  acc.sparse.indices.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT;
  acc.sparse.values.bufferView = b.view(values, sizeof values);
  acc.sparse.values.byteOffset = 0;
  return a;
}

TEST(Accessor, SparseElementsReplaceTheBaseOrZeros) {
  gltf_builder b;
  const float base[] = {1, 2, 3, 4, 5, 6, 7, 8};
  int over_view = sparse_accessor(b, b.view(base, sizeof base));
  EXPECT_EQ(read(b, over_view), (std::vector<float>{1, 2, 10, 11, 5, 6, 30, 31}));
  int over_zeros = sparse_accessor(b, -1);
  EXPECT_EQ(read(b, over_zeros), (std::vector<float>{0, 0, 10, 11, 0, 0, 30, 31}));
  // With neither a view nor sparse data, two VEC3 read as six zeros.
  int no_view = b.accessor(-1, 0, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, 2);
  EXPECT_EQ(read(b, no_view), std::vector<float>(6, 0));
}

TEST(Accessor, AccessorsThatLeaveTheirBuffersAreRefused) {
  struct bounds_case {
    const char *what;
    void (*spoil)(gltf_builder &b, int a);
  };
  // The unspoiled accessor reads four VEC2 of floats, exactly the 32 bytes of its view, so one
  // more element or an offset of 4 already leaves it. A count of 2^61 at 8 bytes each is 2^64,
  // which wraps to 0 in 64 bits, so a bounds check that simply multiplies would accept it.
  const bounds_case cases[] = {
      {"one element too many", [](gltf_builder &b, int a) { b.m.accessors[a].count = 5; }},
      {"offset past the view", [](gltf_builder &b, int a) { b.m.accessors[a].byteOffset = 40; }},
      {"last element cut", [](gltf_builder &b, int a) { b.m.accessors[a].byteOffset = 4; }},
      {"stride shorter than an element", [](gltf_builder &b, int a) { b.m.bufferViews[0].byteStride = 4; }},
      {"view past the buffer", [](gltf_builder &b, int a) { b.m.bufferViews[0].byteLength = 1000; }},
      {"view offset past the buffer", [](gltf_builder &b, int a) { b.m.bufferViews[0].byteOffset = size_t{1} << 62; }},
      {"no such view", [](gltf_builder &b, int a) { b.m.accessors[a].bufferView = 9; }},
      {"no such buffer", [](gltf_builder &b, int a) { b.m.bufferViews[0].buffer = 3; }},
      {"a huge count", [](gltf_builder &b, int a) { b.m.accessors[a].count = size_t{1} << 61; }},
      {"a huge count without a view",
       [](gltf_builder &b, int a) {
         b.m.accessors[a].bufferView = -1;
         b.m.accessors[a].sparse.isSparse = false;
         // Two components per element make this twice the limit on floats. Without a view there is
         // no buffer size to bound the count, so the limit itself has to stop the allocation.
         b.m.accessors[a].count = MAX_ACCESSOR_FLOATS;
       }},
      {"component type INT", [](gltf_builder &b, int a) { b.m.accessors[a].componentType = TINYGLTF_COMPONENT_TYPE_INT; }},
      {"unknown type", [](gltf_builder &b, int a) { b.m.accessors[a].type = 7; }},
      {"sparse index past the count",
       [](gltf_builder &b, int a) {
         // Valid indices are 0 to 3. The value goes 2 bytes into view 1 and replaces the second of
         // the two 16-bit indices.
         uint16_t far = 4;
         memcpy(b.data().data() + b.m.bufferViews[1].byteOffset + 2, &far, 2);
       }},
      {"more sparse elements than elements", [](gltf_builder &b, int a) { b.m.accessors[a].sparse.count = 5; }},
      {"sparse values past their view", [](gltf_builder &b, int a) { b.m.accessors[a].sparse.values.byteOffset = 4; }},
      {"negative sparse offset", [](gltf_builder &b, int a) { b.m.accessors[a].sparse.indices.byteOffset = -2; }},
      {"sparse indices of floats",
       [](gltf_builder &b, int a) {
         b.m.accessors[a].sparse.indices.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
       }},
  };
  for (const auto &c : cases) {
    gltf_builder b;
    const float base[] = {1, 2, 3, 4, 5, 6, 7, 8};
    int a = sparse_accessor(b, b.view(base, sizeof base));
    // Shows that the accessor is readable before it is spoiled.
    ASSERT_FALSE(refused(b, a));
    c.spoil(b, a);
    EXPECT_TRUE(refused(b, a)) << c.what;
  }
  gltf_builder b;
  // The builder is empty here, so even index 0 is out of range.
  for (int a : {-1, 0, 5}) EXPECT_TRUE(refused(b, a)) << "accessor " << a;
}

TEST(Parents, ParentMapAndCycles) {
  gltf_builder b;
  b.node({}, {0, 0, 0, 1}, {1, 1, 1}, {2, 3});
  b.node({}, {0, 0, 0, 1}, {1, 1, 1}, {3});  // 3 listed twice: the first parent holds
  b.node();
  b.node();
  std::vector<int> parents;
  ASSERT_TRUE(node_parents(b.m, parents));
  // -1 marks a node without a parent.
  EXPECT_EQ(parents, (std::vector<int>{-1, -1, 0, 0}));
  b.node({}, {0, 0, 0, 1}, {1, 1, 1}, {5});
  b.node({}, {0, 0, 0, 1}, {1, 1, 1}, {6});
  b.node({}, {0, 0, 0, 1}, {1, 1, 1}, {4});
  EXPECT_FALSE(node_parents(b.m, parents)) << "4 -> 5 -> 6 -> 4";
  b.m.nodes[6].children = {};
  ASSERT_TRUE(node_parents(b.m, parents));
  // Node 3 keeps 0 as its recorded parent, so a walk up the parent map would go 1, 3, 0 and end
  // without noticing a loop. Finding this one requires following the child lists.
  b.m.nodes[3].children = {1};
  EXPECT_FALSE(node_parents(b.m, parents)) << "1 -> 3 -> 1, though 3's first parent is 0";
}

TEST(Placeholders, ReadersGiveNoBuffer) {
  gltf_builder b;
  // A readable accessor, so the null results come from the functions themselves and not from bad
  // input.
  int a = b.floats({1, 2, 3}, TINYGLTF_TYPE_VEC3, 3);
  for (auto reader : {texcoord_floats, float_buffer, index_buffer, normal_floats, ubyten_buffer, ubyte_buffer,
                      accessor2buffer})
    EXPECT_EQ(reader(b.m, a), nullptr);
}

// A file as glTF writes it, read by tinygltf's parser: its buffer as a data
// URI, a sparse accessor, a skin and an animation.
std::string base64(const std::vector<uint8_t> &bytes) {
  const char *digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // Three bytes form 24 bits, read out as four digits of 6 bits; missing bytes count as 0 and
    // their digits become '='. A lone last byte of 255 gives digits 63 and 48, so the output is
    // /w==.
    uint32_t n = bytes[i] << 16 | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) | (i + 2 < bytes.size() ? bytes[i + 2] : 0);
    out += digits[n >> 18 & 63];
    out += digits[n >> 12 & 63];
    out += i + 1 < bytes.size() ? digits[n >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? digits[n & 63] : '=';
  }
  return out;
}

TEST(ParsedFile, TheReaderAgreesWithTinygltfsParser) {
  gltf_builder data;
  const float base[] = {1, 2, 3, 4, 5, 6, 7, 8};
  int base_view = data.view(base, sizeof base);
  sparse_accessor(data, base_view);
  // The matrices become view 3, after the base, indices and values. The JSON below names the views
  // by these numbers, so the order of these calls must not change.
  data.matrices({ROOT_INVERSE_BIND, CHILD_INVERSE_BIND});
  std::vector<uint8_t> buffer = data.data();
  using nlohmann::json;
  json views = json::array();
  for (const auto &v : data.m.bufferViews)
    views.push_back({{"buffer", 0}, {"byteOffset", v.byteOffset}, {"byteLength", v.byteLength}});
  // In nlohmann's initialiser lists, a list made up of pairs that start with a string becomes an
  // object and other lists become arrays. The extra braces around single entries are what make
  // them arrays of one object.
  json file = {
      {"asset", {{"version", "2.0"}}},
      {"buffers", {{{"byteLength", buffer.size()}, {"uri", "data:application/octet-stream;base64," + base64(buffer)}}}},
      {"bufferViews", views},
      {"accessors",
       {{{"bufferView", 0}, {"componentType", 5126}, {"type", "VEC2"}, {"count", 4},
         {"sparse",
          {{"count", 2},
           {"indices", {{"bufferView", 1}, {"componentType", 5123}}},
           {"values", {{"bufferView", 2}}}}}},
        {{"bufferView", 3}, {"componentType", 5126}, {"type", "MAT4"}, {"count", 2}}}},
      {"nodes",
       {{{"translation", {1, 0, 0}}, {"rotation", {0, 0, H, H}}, {"children", {1}}},
        {{"translation", {0, 2, 0}}, {"scale", {2, 2, 2}}}}},
      // Child first: joint 0 (node 1) takes the first matrix, the root's.
      {"skins", {{{"joints", {1, 0}}, {"inverseBindMatrices", 1}}}},
  };
  std::string text = file.dump();
  tinygltf::TinyGLTF loader;
  tinygltf::Model m;
  std::string err, warn;
  // The buffer travels inside the text as a data URI, so no file is opened and the parser has to
  // decode it before the accessors can be read.
  ASSERT_TRUE(loader.LoadASCIIFromString(&m, &err, &warn, text.c_str(), static_cast<unsigned>(text.size()), ""))
      << err;
  accessor_floats f;
  ASSERT_TRUE(read_accessor(m, 0, f));
  EXPECT_EQ(f.values, (std::vector<float>{1, 2, 10, 11, 5, 6, 30, 31}));
  auto s = make_gltf_skin(m.skins[0], m);
  ASSERT_NE(s, nullptr);
  skin_calculate(*s);
  expect_mat4_near(s->joints[1].matrix, ROOT_WORLD);
  expect_mat4_near(s->joints[0].matrix, CHILD_WORLD);
  // Joint 1 is node 0, the root, yet it takes the second matrix, which is the child's. Matching
  // matrices by node instead of by place in the joint list would give ROOT_SKINNING here.
  expect_mat4_near(s->skinning[1], HMM_MulM4(ROOT_WORLD, CHILD_INVERSE_BIND));
}

}  // namespace
