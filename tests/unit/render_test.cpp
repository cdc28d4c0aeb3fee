/*
 * Checks the arithmetic behind drawing: the camera and HUD transform blocks, the quad index
 * pattern, the mapping between world and screen, and the filtering of vertices and triangles. Most
 * camera tests fill a camera_view, turn it into a TransformBuffer with camera_block and send known
 * points through its matrices. The world-to-screen tests pass the same kind of block on to the 2D
 * mapping, so a change to the matrices can show up in both groups. The filtering tests work on
 * plain arrays, with expected values small enough to follow by hand.
 */
#include "render.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

const float PI = 3.14159265358979f;

// A point through a matrix, divided by w.
HMM_Vec3 through(const HMM_Mat4 &m, float x, float y, float z = 0) {
  // An orthographic matrix leaves w at 1, so the division matters only for perspective, where w is
  // the distance in front of the camera.
  HMM_Vec4 p = HMM_MulM4V4(m, {x, y, z, 1});
  return {p.X / p.W, p.Y / p.W, p.Z / p.W};
}

void expect_near(HMM_Vec3 got, HMM_Vec3 want, float tolerance = 1e-5f) {
  EXPECT_NEAR(got.X, want.X, tolerance);
  EXPECT_NEAR(got.Y, want.Y, tolerance);
  EXPECT_NEAR(got.Z, want.Z, tolerance);
}

// Right-handed: a positive angle turns +x towards +y.
HMM_Quat about_z(float radians) { return HMM_QFromAxisAngle_RH(vZ, radians); }

// The default rotation is the identity quaternion with w last. The anchor is the fraction of the
// view, from the bottom left, at which the camera's position appears.
camera_view ortho_camera(HMM_Vec2 size, HMM_Vec2 anchor, HMM_Vec3 pos = {0, 0, 0}, HMM_Quat rot = {0, 0, 0, 1}) {
  camera_view c{};
  c.size = size;
  c.pos = pos;
  c.rotation = rot;
  c.ortho = true;
  c.near_z = 0.1f;
  c.far_z = 1000;
  c.anchor = anchor;
  return c;
}

// Reads by byte offset, not by field name, so a field that moves is noticed. The offset plus four
// must stay within the struct.
float float_at(const TransformBuffer &t, size_t offset) {
  float f;
  memcpy(&f, reinterpret_cast<const char *>(&t) + offset, sizeof f);
  return f;
}

TEST(CameraBlock, OrthographicViewSitsOnItsAnchor) {
  struct row {
    HMM_Vec2 anchor;
    HMM_Vec2 world;
    HMM_Vec2 clip;
  };
  // With a 200 x 100 view, anchor 0.5 covers x from -100 to 100, so 100 maps to 1. Anchor 0 covers
  // 0 to 200, which puts world 0 at -1, and anchor 1 covers -200 to 0, which puts it at 1.
  const row rows[] = {
      {{0.5f, 0.5f}, {100, 50}, {1, 1}},   {{0.5f, 0.5f}, {-100, -50}, {-1, -1}}, {{0.5f, 0.5f}, {0, 0}, {0, 0}},
      {{0, 0}, {0, 0}, {-1, -1}},          {{0, 0}, {200, 100}, {1, 1}},          {{1, 1}, {0, 0}, {1, 1}},
  };
  for (const row &r : rows) {
    TransformBuffer t = camera_block(ortho_camera({200, 100}, r.anchor), 0);
    HMM_Vec3 clip = through(t.world_to_projection, r.world.X, r.world.Y);
    EXPECT_NEAR(clip.X, r.clip.X, 1e-5f) << r.anchor.X << " " << r.world.X;
    EXPECT_NEAR(clip.Y, r.clip.Y, 1e-5f) << r.anchor.Y << " " << r.world.Y;
  }
}

TEST(CameraBlock, PerspectiveIsFlippedVertically) {
  camera_view c{};
  c.size = {100, 100};
  c.rotation = {0, 0, 0, 1};
  // Half of this angle is 45 degrees, whose tangent is 1, so with a square view both scale terms
  // have size 1.
  c.fov = PI / 2;
  c.near_z = 1;
  c.far_z = 10;
  TransformBuffer t = camera_block(c, 0);
  EXPECT_NEAR(t.view_to_projection.Elements[0][0], 1, 1e-6f);
  EXPECT_NEAR(t.view_to_projection.Elements[1][1], -1, 1e-6f);
  EXPECT_NEAR(t.view_to_projection.Elements[2][3], -1, 1e-6f);
  // Elements is indexed by column and then row. The two depth terms are (near + far) / (near -
  // far) = 11 / -9 and 2 x near x far / (near - far) = 20 / -9.
  EXPECT_NEAR(t.view_to_projection.Elements[2][2], 11.0f / -9.0f, 1e-6f);
  EXPECT_NEAR(t.view_to_projection.Elements[3][2], 20.0f / -9.0f, 1e-6f);
  // A point above the axis lands below the centre; the near plane at depth -1.
  expect_near(through(t.world_to_projection, 0, 1, -2), {0, -0.5f, through(t.world_to_projection, 0, 0, -2).Z});
  // At z = -1 the depth is 11/9 - 20/9 = -1 with w = 1. At z = -10 it is 110/9 - 20/9 = 10 with w
  // = 10, which gives 1.
  EXPECT_NEAR(through(t.world_to_projection, 0, 0, -1).Z, -1, 1e-5f);
  EXPECT_NEAR(through(t.world_to_projection, 0, 0, -10).Z, 1, 1e-4f);
}

// The view moves a point by -pos and then turns it into the camera's frame,
// so a turned camera stays on its anchor; unturned views are translations.
TEST(CameraBlock, TurnedCameraKeepsItsPositionAtTheAnchor) {
  TransformBuffer t = camera_block(ortho_camera({200, 100}, {0.5f, 0.5f}, {100, 50, 0}, about_z(PI / 2)), 0);
  expect_near(through(t.world_to_projection, 100, 50), {0, 0, 0});
  // The camera is turned a quarter left, so its own x axis points along world +y. A point 40 above
  // it is therefore 40 along view x, or 40 / 100 = 0.4 in clip space, and a point 40 to its right
  // is at view y = -40.
  expect_near(through(t.world_to_view, 100, 90), {40, 0, 0}, 1e-4f);
  expect_near(through(t.world_to_projection, 100, 90), {0.4f, 0, 0}, 1e-5f);
  expect_near(through(t.world_to_view, 140, 50), {0, -40, 0}, 1e-4f);

  TransformBuffer still = camera_block(ortho_camera({200, 100}, {0.5f, 0.5f}, {30, 20, 5}), 0);
  // Without a turn only the position is subtracted: 70 - 30, -10 - 20 and 5 - 5.
  expect_near(through(still.world_to_view, 70, -10, 5), {40, -30, 0});
  expect_near(through(still.world_to_projection, 30, 20, 5), {0, 0, 0});
}

TEST(CameraBlock, InverseUndoesTheProjection) {
  // An off-centre anchor, a shifted position and a turn together keep the matrix from being a
  // plain scale, which a wrong inverse could pass.
  TransformBuffer t = camera_block(ortho_camera({320, 180}, {0.25f, 0.75f}, {7, -3, 2}, about_z(0.7f)), 0);
  HMM_Mat4 product = HMM_MulM4(t.world_to_projection, t.projection_to_world);
  for (int c = 0; c < 4; c++)
    for (int r = 0; r < 4; r++) EXPECT_NEAR(product.Elements[c][r], c == r ? 1 : 0, 1e-4f) << c << r;
  HMM_Mat4 pv = HMM_MulM4(t.view_to_projection, t.world_to_view);
  // Compared bit for bit: the combined matrix must be this very product, in this order, not one
  // that is merely close.
  EXPECT_EQ(memcmp(&pv, &t.world_to_projection, sizeof pv), 0);
}

TEST(CameraBlock, DirectionIsTheTurnedForwardAxis) {
  struct row {
    HMM_Quat rotation;
    HMM_Vec3 dir;
  };
  // The second rotation has length 2 and must still give a direction of length 1. A quarter turn
  // about y takes -z to -x, and one about x takes it to +y.
  const row rows[] = {
      {{0, 0, 0, 1}, {0, 0, -1}},
      {{0, 0, 0, 2}, {0, 0, -1}},
      {HMM_QFromAxisAngle_RH(vY, PI / 2), {-1, 0, 0}},
      {HMM_QFromAxisAngle_RH(vX, PI / 2), {0, 1, 0}},
  };
  for (const row &r : rows) {
    camera_view c = ortho_camera({10, 10}, {0, 0});
    c.rotation = r.rotation;
    expect_near(camera_block(c, 0).camera_dir_world, r.dir);
  }
}

TEST(CameraBlock, FieldsSitAtTheShadersOffsets) {
  camera_view c = ortho_camera({200, 100}, {0, 0}, {1, 2, 3});
  // Near and far get values that occur nowhere else in the rows, so swapping them with another
  // field cannot pass.
  c.near_z = -4;
  c.far_z = 40;
  TransformBuffer t = camera_block(c, 12.5f);
  struct row {
    size_t offset;
    float value;
  };
  // Column 3, row 0 of world_to_projection is the x translation: (l + r) / (l - r) - 2 x 1 / 200.
  const row rows[] = {{48, -1.01f}, {12 * 4 + 64 * 3, -1}, {256, 1}, {260, 2}, {264, 3}, {268, -4}, {280, -1},
                      {284, 40},    {288, 0.5f},           {292, 0.5f}, {296, 0}, {300, 0}, {304, 200}, {308, 100},
                      {312, 12.5f}};
  // Matrices are stored by column, 64 bytes each, so byte 48 is column 3, row 0 of the first. Byte
  // 240 is the same element of the fourth, which is -1 because it lacks the camera's shift. The
  // plain fields start at 256, after four matrices.
  for (const row &r : rows) EXPECT_NEAR(float_at(t, r.offset), r.value, 1e-6f) << r.offset;
}

TEST(CameraBlock, ZeroHeightPerspectiveIsWrittenAsComputed) {
  camera_view c{};
  c.size = {100, 0};
  c.rotation = {0, 0, 0, 1};
  c.fov = 1;
  c.near_z = 1;
  c.far_z = 10;
  TransformBuffer t = camera_block(c, 0);
  // Width over a height of zero is infinite, and dividing by it makes the x scale 0. A matrix with
  // a zero scale has no inverse, so projection_to_world holds non-finite values; callers must
  // expect them, since nothing is clamped.
  EXPECT_EQ(t.view_to_projection.Elements[0][0], 0);
  bool finite = true;
  for (auto &column : t.projection_to_world.Elements)
    for (float e : column) finite = finite && std::isfinite(e);
  EXPECT_FALSE(finite);
  EXPECT_EQ(t.render_size.Y, 0);
}

TEST(HudBlock, ScreenUnitsFromTheBottomLeft) {
  TransformBuffer t = hud_block({640, 360}, 3);
  expect_near(through(t.world_to_projection, 640, 360), {1, 1, 0});
  expect_near(through(t.world_to_projection, 0, 0), {-1, -1, 0});
  expect_near(through(t.projection_to_world, 1, 1), {640, 360, 0}, 1e-3f);
  // The HUD has no view step: both projections have the same bits, and world_to_view is all zero,
  // not the identity.
  EXPECT_EQ(memcmp(&t.view_to_projection, &t.world_to_projection, sizeof(HMM_Mat4)), 0);
  const HMM_Mat4 zero{};
  EXPECT_EQ(memcmp(&t.world_to_view, &zero, sizeof zero), 0);
  // These are the floats that follow the four matrices, from byte 256 on, ending with the size and
  // then the time passed in.
  const float expected[] = {0, 0, 0, -1, 0, 0, 0, 1, 1, 1, 0, 0, 640, 360, 3};
  for (size_t i = 0; i < std::size(expected); i++) EXPECT_EQ(float_at(t, 256 + 4 * i), expected[i]) << 256 + 4 * i;
}

TEST(QuadIndices, SixPerQuadInThePattern) {
  std::vector<uint16_t> two(12);
  // Each quad has four vertices and adds 4 to the pattern 0, 2, 1, 2, 3, 1.
  fill_quad_indices(two.data(), 2);
  EXPECT_EQ(two, (std::vector<uint16_t>{0, 2, 1, 2, 3, 1, 4, 6, 5, 6, 7, 5}));

  // The largest count whose indices fit in 16 bits: 65536 vertices, the last being 65535. The
  // fifth index of a quad is its highest vertex and the first its lowest, hence the two positions
  // checked.
  std::vector<uint16_t> full(6 * MAX_QUADS_16);
  fill_quad_indices(full.data(), full.size() / 6);
  EXPECT_EQ(full[full.size() - 2], 65535);
  EXPECT_EQ(full[full.size() - 6], 65532);

  // One quad more starts at element 98304 with vertex 65536, which 16 bits cannot hold, so it
  // needs the 32-bit form.
  std::vector<uint32_t> past(6 * (MAX_QUADS_16 + 1));
  fill_quad_indices(past.data(), past.size() / 6);
  EXPECT_EQ(past[98304], 65536u);
  EXPECT_EQ(past[98308], 65539u);
  EXPECT_EQ(past[98309], 65537u);
}

// The 2D renderer's mapping: world y up, screen y down from the top.
TEST(WorldToScreen, CentredCameraOfTwoHundredByOneHundred) {
  TransformBuffer t = camera_block(ortho_camera({200, 100}, {0.5f, 0.5f}), 0);
  struct row {
    HMM_Vec2 world, screen;
  };
  // Here screen x is world x + 100 and screen y is 50 - world y, so (50, -25) lands at (150, 75).
  const row rows[] = {{{0, 0}, {100, 50}}, {{100, 50}, {200, 0}}, {{-100, -50}, {0, 100}}, {{50, -25}, {150, 75}}};
  for (const row &r : rows) {
    HMM_Vec2 s = world_to_screen(t, r.world);
    EXPECT_NEAR(s.X, r.screen.X, 1e-4f) << r.world.X << "," << r.world.Y;
    EXPECT_NEAR(s.Y, r.screen.Y, 1e-4f) << r.world.X << "," << r.world.Y;
    HMM_Vec2 back = screen_to_world(t, r.screen);
    EXPECT_NEAR(back.X, r.world.X, 1e-3f);
    EXPECT_NEAR(back.Y, r.world.Y, 1e-3f);
  }
  // A world rect starts at its bottom edge and a screen rect at its top. The screen y therefore
  // comes from the world top, -50 + 100 = 50, which maps to 0.
  SDL_FRect full = world_rect_to_screen(t, {-100, -50, 200, 100});
  EXPECT_NEAR(full.x, 0, 1e-4f);
  EXPECT_NEAR(full.y, 0, 1e-4f);
  EXPECT_NEAR(full.w, 200, 1e-4f);
  EXPECT_NEAR(full.h, 100, 1e-4f);
  // A rect of negative size spans the same screen rect.
  SDL_FRect flipped = world_rect_to_screen(t, {100, 50, -200, -100});
  EXPECT_NEAR(flipped.x, 0, 1e-4f);
  EXPECT_NEAR(flipped.h, 100, 1e-4f);
}

TEST(WorldToScreen, MovedAndTurnedCamerasInvertThroughTheBlock) {
  TransformBuffer t = camera_block(ortho_camera({320, 180}, {0.25f, 0.75f}, {40, -30, 0}, about_z(0.6f)), 0);
  const HMM_Vec2 points[] = {{0, 0}, {40, -30}, {123.5f, 77.25f}, {-300, 10}};
  for (HMM_Vec2 p : points) {
    HMM_Vec2 back = screen_to_world(t, world_to_screen(t, p));
    EXPECT_NEAR(back.X, p.X, 1e-3f);
    EXPECT_NEAR(back.Y, p.Y, 1e-3f);
  }
  // The camera's position sits on its anchor: a quarter across, a quarter down.
  HMM_Vec2 at = world_to_screen(t, {40, -30});
  // A quarter of 320 is 80. The anchor's 0.75 counts from the bottom, which is 0.25 from the top,
  // and a quarter of 180 is 45.
  EXPECT_NEAR(at.X, 80, 1e-3f);
  EXPECT_NEAR(at.Y, 45, 1e-3f);
}

TEST(WorldToScreen, TheZeroBlockGivesNothingDrawable) {
  // A block of zeros describes no mapping, and the functions have no error result. The failure
  // travels in the returned coordinates, so it is for the caller to test them with drawable.
  const TransformBuffer zero{};
  EXPECT_FALSE(drawable(world_to_screen(zero, {0, 0})));
  EXPECT_FALSE(drawable(world_rect_to_screen(zero, {0, 0, 10, 10})));
  HMM_Vec2 w = screen_to_world(zero, {1, 1});
  EXPECT_FALSE(std::isfinite(w.X));
}

TEST(Drawable, FiniteCoordinatesWithinTheBounds) {
  struct row {
    float v;
    bool screen, uv;
  };
  // Both limits are inclusive: the limit itself passes and twice the limit fails. The bound for
  // texture coordinates is the tighter one, so SCREEN_LIMIT is fine as a position but not as a uv.
  const row rows[] = {{0, true, true},          {-4096.5f, true, true},        {SCREEN_LIMIT, true, false},
                      {-SCREEN_LIMIT, true, false}, {SCREEN_LIMIT * 2, false, false}, {UV_LIMIT, true, true},
                      {UV_LIMIT * 2, true, false},  {NAN, false, false},          {INFINITY, false, false},
                      {-INFINITY, false, false}};
  for (const row &r : rows) {
    EXPECT_EQ(drawable(HMM_Vec2{r.v, 1}), r.screen) << r.v;
    EXPECT_EQ(drawable(HMM_Vec2{1, r.v}), r.screen) << r.v;
    EXPECT_EQ(drawable(SDL_FRect{1, 1, r.v, 1}), r.screen) << r.v;
    EXPECT_EQ(drawable_uv(HMM_Vec2{r.v, 0}), r.uv) << r.v;
  }
}

TEST(ScreenPositions, ReadAtAnyStrideAndAlignment) {
  TransformBuffer t = camera_block(ortho_camera({200, 100}, {0.5f, 0.5f}), 0);
  // Two positions 12 bytes apart, starting one byte into the buffer.
  uint8_t bytes[1 + 12 + 8] = {};
  const float a[2] = {0, 0}, b[2] = {100, 50};
  // Bytes 1 and 13 are not aligned for float, so the values are copied in instead of being written
  // through a float pointer.
  memcpy(bytes + 1, a, sizeof a);
  memcpy(bytes + 13, b, sizeof b);
  float out[4];
  // The second position ends on the buffer's last byte, so reading a full stride of 12 for it
  // would run past the end.
  positions_to_screen(t, bytes + 1, 12, 2, out);
  EXPECT_NEAR(out[0], 100, 1e-4f);
  EXPECT_NEAR(out[1], 50, 1e-4f);
  EXPECT_NEAR(out[2], 200, 1e-4f);
  EXPECT_NEAR(out[3], 0, 1e-4f);
}

TEST(DrawableTriangles, OnlyTrianglesOfDrawableVerticesAreKept) {
  // Four vertices; the third has a NaN position, the fourth a NaN colour.
  const float xy[8] = {0, 0, 10, 0, NAN, 5, 10, 10};
  const float uv[8] = {0, 0, 1, 0, 0, 1, 1, 1};
  float colors[16];
  for (float &c : colors) c = 1;
  // Element 13 is 3 x 4 + 1, the second component of the fourth vertex's colour; one bad component
  // is enough to reject the vertex.
  colors[13] = NAN;
  // A null uv or colour pointer leaves that check out. Strides are in bytes: 16 for four colour
  // floats, 8 for two uv floats.
  std::vector<uint8_t> ok = drawable_vertices(xy, nullptr, 0, reinterpret_cast<const uint8_t *>(colors), 16, 4);
  EXPECT_EQ(ok, (std::vector<uint8_t>{1, 1, 0, 0}));
  EXPECT_EQ(drawable_vertices(xy, reinterpret_cast<const uint8_t *>(uv), 8, nullptr, 0, 2), (std::vector<uint8_t>{1, 1}));
  const float far_uv[2] = {0, UV_LIMIT * 4};
  EXPECT_EQ(drawable_vertices(xy, reinterpret_cast<const uint8_t *>(far_uv), 8, nullptr, 0, 1),
            (std::vector<uint8_t>{0}));

  std::vector<uint8_t> flags = {1, 1, 0, 1, 1};
  // The triangles are (0, 1, 3), (0, 2, 1) and (3, 4, 0). Vertex 2 is flagged 0, so the middle one
  // goes and the others keep their order.
  const uint16_t idx16[9] = {0, 1, 3, 0, 2, 1, 3, 4, 0};
  EXPECT_EQ(drawable_triangles(flags, idx16, 2, 9), (std::vector<int32_t>{0, 1, 3, 3, 4, 0}));
  const uint8_t idx8[6] = {2, 3, 4, 1, 3, 4};
  EXPECT_EQ(drawable_triangles(flags, idx8, 1, 6), (std::vector<int32_t>{1, 3, 4}));
  // Without indices the vertices go in threes.
  std::vector<uint8_t> six = {1, 1, 1, 1, 0, 1};
  // Vertex 4 is not drawable, so of (0, 1, 2) and (3, 4, 5) only the first is kept.
  EXPECT_EQ(drawable_triangles(six, nullptr, 0, 6), (std::vector<int32_t>{0, 1, 2}));
  // An index past the vertices and a partial triangle stay for SDL to refuse.
  const uint32_t idx32[5] = {0, 1, 70000, 3, 4};
  EXPECT_EQ(drawable_triangles(flags, idx32, 4, 5), (std::vector<int32_t>{0, 1, 70000, 3, 4}));
  EXPECT_EQ(widen_indices(idx16, 2, 4), (std::vector<int32_t>{0, 1, 3, 0}));
  EXPECT_EQ(widen_indices(idx8, 1, 2), (std::vector<int32_t>{2, 3}));
}

// A draw of some quads of a long mesh reads only their vertices, renumbered
// from the first of them.
TEST(DrawableTriangles, IndicesRelativeToTheVerticesTheyReach) {
  const uint16_t second_quad[6] = {4, 6, 5, 6, 7, 5};
  // Starting values that cannot be the answer, so the checks show that both outputs were written.
  size_t first = 99, span = 99;
  EXPECT_TRUE(index_span(second_quad, 2, 6, 8, &first, &span));
  EXPECT_EQ(first, 4u);
  // The span counts both ends: the indices reach from 4 to 7, which is 7 - 4 + 1 = 4 vertices.
  EXPECT_EQ(span, 4u);
  EXPECT_EQ(widen_indices(second_quad, 2, 6, 4), (std::vector<int32_t>{0, 2, 1, 2, 3, 1}));
  // Flags for vertices 4 to 7; vertex 5 cannot be drawn.
  EXPECT_EQ(drawable_triangles({1, 0, 1, 1}, second_quad, 2, 6, 4), (std::vector<int32_t>{}));
  const uint16_t both[12] = {0, 2, 1, 2, 3, 1, 4, 6, 5, 6, 7, 5};
  // Vertex 4 belongs only to (4, 6, 5), so the quad's other triangle stays; filtering goes by
  // triangle, not by quad.
  EXPECT_EQ(drawable_triangles({1, 1, 1, 1, 0, 1, 1, 1}, both, 2, 12), (std::vector<int32_t>{0, 2, 1, 2, 3, 1, 6, 7, 5}));
  // An index past the vertices leaves the span alone.
  const uint8_t past[3] = {1, 2, 9};
  first = span = 7;
  // Nine vertices end at index 8, so 9 is out of reach and both outputs keep their 7. With ten
  // vertices the same indices give first 1 and span 9 - 1 + 1 = 9, counting vertices that no index
  // names.
  EXPECT_FALSE(index_span(past, 1, 3, 9, &first, &span));
  EXPECT_EQ(first, 7u);
  EXPECT_TRUE(index_span(past, 1, 3, 10, &first, &span));
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(span, 9u);
}

}  // namespace
