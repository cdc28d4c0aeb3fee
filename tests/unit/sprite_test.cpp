// The sprite record's kernels: the affine, the sort orders and the quad pass.
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <random>
#include "sprite.h"

namespace {

// Builds a zeroed sprite that carries just the sort keys: layer, y and an image identity. An image
// of 0 becomes JS_UNDEFINED, so records made without one cannot differ by image.
sprite record(int32_t layer, float y, uintptr_t image = 0) {
  sprite s{};
  s.layer = layer;
  s.pos = {0, y};
  // Image identities stand in as object pointers; nothing dereferences them.
  s.image = image ? JS_MKPTR(JS_TAG_OBJECT, reinterpret_cast<void *>(image)) : JS_UNDEFINED;
  return s;
}

// The expected values follow the order of the affine array: elements 0 and 1 say where the x axis
// goes, 2 and 3 where the y axis goes. So skew.X = 0.5 lands in element 2, and a rotation puts
// -sin there.
struct affine_case {
  float rotation;
  HMM_Vec2 skew;
  float expected[4];
};

TEST(Sprite, AffineFromRotationAndSkew) {
  const float quarter = 1.5707963705062866f;
  const affine_case cases[] = {
      {0, {0, 0}, {1, 0, 0, 1}},
      {0, {0.5f, 0}, {1, 0, 0.5f, 1}},
      {0, {0, 0.25f}, {1, 0.25f, 0, 1}},
      {quarter, {0, 0}, {std::cos(quarter), std::sin(quarter), -std::sin(quarter), std::cos(quarter)}},
  };
  for (const affine_case &c : cases) {
    sprite s{};
    s.rotation = c.rotation;
    s.skew = c.skew;
    sprite_apply(&s);
    for (int i = 0; i < 4; i++) EXPECT_FLOAT_EQ(s.affine[i], c.expected[i]) << c.rotation << " element " << i;
  }
  sprite sheared{};
  sheared.skew = {0.5f, 0};
  sprite_apply(&sheared);
  // The shear adds 0.5 * 2 = 1 to x and leaves y at 2.
  HMM_Vec2 p = sprite_transform(sheared, {0, 2});
  EXPECT_EQ(p.X, 1);
  EXPECT_EQ(p.Y, 2);
}

TEST(Sprite, NamedComparatorsKeepTheirOrdersWithoutOverflow) {
  // Plain 32-bit subtraction would wrap INT32_MIN - INT32_MAX round to 1 and reverse the order.
  sprite low = record(INT32_MIN, 0), high = record(INT32_MAX, 0);
  EXPECT_LT(sort_sprite(&low, &high), 0);
  EXPECT_GT(sort_sprite(&high, &low), 0);
  EXPECT_GT(sort_sprite_fronttoback(&low, &high), 0);
  sprite a = record(0, 10.2f, 16), b = record(0, 10.7f, 32);
  EXPECT_EQ(sort_sprite(&a, &b), 0) << "y closer than 1 ties whatever the images";
  sprite top = record(0, 30), bottom = record(0, 10);
  EXPECT_LT(sort_sprite(&top, &bottom), 0) << "larger y first";
  sprite nan = record(0, std::nanf("")), huge = record(0, 3e38f), tiny = record(0, -3e38f);
  EXPECT_EQ(sort_sprite(&nan, &huge), 0);
  // The difference overflows to -infinity and saturates.
  EXPECT_EQ(sort_sprite(&huge, &tiny), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(sort_sprite(&tiny, &huge), std::numeric_limits<int32_t>::max());
  // With y exactly equal the image identity decides, 16 before 32, in all three comparators.
  sprite i1 = record(0, 5, 16), i2 = record(0, 5, 32);
  EXPECT_LT(sort_sprite(&i1, &i2), 0);
  EXPECT_LT(sort_sprite_texture(&i1, &i2), 0);
  EXPECT_LT(sort_sprite_backtofront(&i1, &i2), 0);
}

TEST(Sprite, MergeSortIsStableAndSurvivesAnyComparator) {
  // The third argument tags the input order. Sorting by layer alone must give 1, 4 from layer 0
  // and then 3, 2 from layer 1, each pair as it was entered.
  std::vector<sprite> v = {record(1, 0, 3), record(0, 0, 1), record(1, 0, 2), record(0, 0, 4)};
  better_sort_sprites(v.data(), v.size(), [](const sprite *a, const sprite *b) { return a->layer - b->layer; });
  const uintptr_t order[] = {1, 4, 3, 2};
  for (size_t i = 0; i < v.size(); i++) EXPECT_EQ(reinterpret_cast<uintptr_t>(JS_VALUE_GET_PTR(v[i].image)), order[i]);
  std::mt19937 rng(7);
  std::vector<sprite> many(500);
  // Whole-number y values differ by 0 or at least 1, so the comparator's tie for closer values
  // never arises and checking neighbours is enough.
  for (sprite &s : many) s = record(int32_t(rng() % 3), float(rng() % 50));
  // A comparator that answers at random has no consistent order; the sort still has to finish and
  // keep to the array.
  better_sort_sprites(many.data(), many.size(), [](const sprite *, const sprite *) { return int(std::rand() % 3) - 1; });
  better_sort_sprites(many.data(), many.size());
  for (size_t i = 1; i < many.size(); i++) EXPECT_LE(sort_sprite(&many[i - 1], &many[i]), 0) << i;
}

TEST(Sprite, QueueOrderAgreesWithTheComparatorOnEveryPairItOrders) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> y(-100, 100);
  std::vector<sprite> v(3000);
  for (sprite &s : v) {
    // Random y values rarely repeat, so the -0.0f records supply the equal-y pairs in which the
    // image has to decide.
    float py = rng() % 10 == 0 ? std::nanf("") : rng() % 10 == 1 ? -0.0f : y(rng);
    s = record(int32_t(rng() % 5) - 2, py, 16 * (1 + rng() % 8));
  }
  v[0].layer = INT32_MIN;
  v[1].layer = INT32_MAX;
  sort_sprite_queue(v.data(), v.size());
  for (size_t i = 0; i + 1 < v.size(); i++) {
    const sprite &a = v[i], &b = v[i + 1];
    ASSERT_LE(a.layer, b.layer) << i;
    if (a.layer != b.layer) continue;
    // NaN equals nothing, itself included, so these pairs also skip the image check below.
    if (std::isnan(a.pos.Y)) ASSERT_TRUE(std::isnan(b.pos.Y)) << "NaN after every number, " << i;
    else if (!std::isnan(b.pos.Y)) ASSERT_GE(a.pos.Y, b.pos.Y) << i;
    if (a.pos.Y == b.pos.Y) ASSERT_LE(sort_sprite(&a, &b), 0) << i;
  }
  // Neighbours in order do not prove distant pairs, because ties within 1 of y are not transitive.
  // The strides 37 and 41 sample such pairs.
  for (size_t i = 0; i < v.size(); i += 37)
    for (size_t j = i + 1; j < v.size(); j += 41)
      if (!std::isnan(v[i].pos.Y) && !std::isnan(v[j].pos.Y)) ASSERT_LE(sort_sprite(&v[i], &v[j]), 0) << i << " " << j;
}

TEST(Sprite, QueueOrderIsStable) {
  std::vector<sprite> v;
  for (int i = 0; i < 100; i++) {
    // Layer and y tie within each half, so the colour records the insertion index. Layer 0 fills
    // slots 0 to 49 with even indices and layer 1 the rest; the loops skip the boundary between
    // them.
    sprite s = record(i % 2, 1);
    s.color.X = float(i);
    v.push_back(s);
  }
  sort_sprite_queue(v.data(), v.size());
  for (size_t i = 1; i < 50; i++) EXPECT_LT(v[i - 1].color.X, v[i].color.X);
  for (size_t i = 51; i < 100; i++) EXPECT_LT(v[i - 1].color.X, v[i].color.X);
}

TEST(Sprite, QuadCornersUvsAndColours) {
  sprite s{};
  s.pos = {100, 100};
  s.center = {0.5f, 0.5f};
  s.scale = {2, 1};
  s.color = {1, 0.5f, 0.25f, 1};
  sprite_apply(&s);
  float pos[8], uv[8], color[16];
  sprite_quad(s, {0, 0, 16, 8}, {0.25f, 0.5f, 0.5f, 0.25f}, pos, uv, color);
  // The 16 by 8 rectangle scaled by (2, 1) is 32 by 8. Centred on (100, 100), it spans x 84 to 116
  // and y 96 to 104.
  const float corners[8] = {84, 96, 116, 96, 84, 104, 116, 104};
  // V runs against y: the corners at y = 96 take 0.5 + 0.25 = 0.75, and those at 104 take 0.5.
  const float uvs[8] = {0.25f, 0.75f, 0.75f, 0.75f, 0.25f, 0.5f, 0.75f, 0.5f};
  for (int i = 0; i < 8; i++) {
    EXPECT_EQ(pos[i], corners[i]) << i;
    EXPECT_EQ(uv[i], uvs[i]) << i;
  }
  for (int k = 0; k < 4; k++) EXPECT_EQ(color[4 * k + 1], 0.5f);
}

TEST(Sprite, QuadBuffersHoldTheirVertices) {
  quad_buffers b;
  ASSERT_TRUE(quad_buffers_new(8, &b));
  EXPECT_EQ(b.vertices, 8u);
  // Eight vertices of four colour floats make 32, so index 31 is the last one.
  b.color[31] = 1;
  quad_buffers_free(&b);
  // A count this large must be refused, and pos must come back null instead of keeping the pointer
  // just freed.
  EXPECT_FALSE(quad_buffers_new(SIZE_MAX / 2, &b));
  EXPECT_EQ(b.pos, nullptr);
}

}  // namespace
