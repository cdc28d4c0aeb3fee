/*
 * Checks the uniform block that camera_globals builds from a script camera and hud_globals from a
 * size. The camera tests evaluate an expression in a fresh actor_context, turn it into a block
 * through block_of, then compare fields or send known points through the block's matrices. Two of
 * them watch the conversion itself: the order in which it reads the keys, and a getter that drops
 * the transform midway.
 */
#include "jsffi/gpu/camera_block.h"
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "jsffi/classes.h"
#include "support/actor_context.h"
#include "transform.h"

namespace {

// The script value is freed before the block is returned, as the block is held by value. EXPECT is
// used because a failing ASSERT returns without a value, which a function with a result cannot do.
TransformBuffer block_of(actor_context &ac, const char *camera) {
  JSValue v = ac.eval(camera);
  EXPECT_FALSE(JS_IsException(v)) << camera;
  TransformBuffer t = camera_globals(ac.ctx, v);
  JS_FreeValue(ac.ctx, v);
  EXPECT_FALSE(JS_HasException(ac.ctx)) << camera;
  return t;
}

bool all_zero(const TransformBuffer &t) {
  // Comparing the bytes covers every field, including one added later.
  const TransformBuffer zero{};
  return memcmp(&t, &zero, sizeof t) == 0;
}

// w is 1 so that translation applies. The result is not divided by w, which is enough for the
// orthographic blocks tested here.
HMM_Vec4 through(const HMM_Mat4 &m, float x, float y) { return HMM_MulM4V4(m, {x, y, 0, 1}); }

TEST(CameraGlobals, NoTransformGivesTheZeroBlock) {
  actor_context ac;
  // The last two do have a size and a transform key, yet neither a plain object with a pos nor
  // vantrel.c_types.transform itself is taken as a transform.
  const char *const cameras[] = {
      "undefined", "null", "5", "({})", "({size: [100, 100], ortho: true, transform: {pos: [1, 2, 3]}})",
      "({size: [100, 100], transform: vantrel.c_types.transform})",
  };
  for (const char *camera : cameras) EXPECT_TRUE(all_zero(block_of(ac, camera))) << camera;
}

TEST(CameraGlobals, ReadsTheCameraKeysInOrder) {
  actor_context ac;
  // The getters are defined in the reverse of the expected order, so a reader that merely
  // enumerated the object would fail. Each read is logged, so a key read twice would show too.
  ASSERT_EQ(ac.run("var seen = []; var cam = {}; var t = os.make_transform();"
                   "var values = {size: [200, 100], transform: t, fov: 1, ortho: true, near_z: 2, far_z: 3,"
                   "  anchor: [0.5, 0.5]};"
                   "for (let k of ['anchor', 'far_z', 'near_z', 'ortho', 'fov', 'transform', 'size'])"
                   "  Object.defineProperty(cam, k, {get() { seen.push(k); return values[k]; }});"
                   "undefined"),
            "undefined");
  TransformBuffer t = block_of(ac, "cam");
  EXPECT_EQ(ac.run("seen.join()"), "size,transform,fov,ortho,near_z,far_z,anchor");
  EXPECT_EQ(t.render_size.X, 200);
  EXPECT_EQ(t.viewport_min_z, 2);
  EXPECT_EQ(t.viewport_max_z, 3);
}

// A camera at (100, 50) turned a quarter about z keeps its position at the
// centre of the view; a point 40 above it shows 40 to its right.
TEST(CameraGlobals, TurnedCameraReadFromItsTransform) {
  actor_context ac;
  ASSERT_EQ(ac.run("var t = os.make_transform(); t.pos = [100, 50, 0]; t.rotate([0, 0, 1], 0.25);"
                   "var cam = {size: [200, 100], transform: t, ortho: true, near_z: 0.1, far_z: 100,"
                   "  anchor: [0.5, 0.5]}; undefined"),
            "undefined");
  // The clock is read on both sides of the call with the same rounding, so the block's time must
  // lie between the two.
  float before = static_cast<float>(SDL_GetTicksNS()) / 1e9f;
  TransformBuffer t = block_of(ac, "cam");
  float after = static_cast<float>(SDL_GetTicksNS()) / 1e9f;
  HMM_Vec4 centre = through(t.world_to_projection, 100, 50);
  EXPECT_NEAR(centre.X, 0, 1e-5f);
  EXPECT_NEAR(centre.Y, 0, 1e-5f);
  HMM_Vec4 above = through(t.world_to_view, 100, 90);
  EXPECT_NEAR(above.X, 40, 1e-4f);
  EXPECT_NEAR(above.Y, 0, 1e-4f);
  EXPECT_EQ(t.camera_pos_world.X, 100);
  EXPECT_EQ(t.camera_pos_world.Y, 50);
  EXPECT_NEAR(t.camera_dir_world.Z, -1, 1e-6f);
  EXPECT_GE(t.time, before);
  EXPECT_LE(t.time, after);

  camera_view c{{200, 100}, {100, 50, 0}, {0, 0, 0, 1}, 0, true, 0.1f, 100, {0.5f, 0.5f}};
  JSValue node = ac.eval("t");
  // The quaternion is taken from the transform itself, since one worked out here could differ in
  // its last bits and fail the byte comparison.
  c.rotation = js2transform(ac.ctx, node)->rotation;
  JS_FreeValue(ac.ctx, node);
  // Passing t.time on keeps the clock out of the comparison.
  TransformBuffer direct = camera_block(c, t.time);
  EXPECT_EQ(memcmp(&direct, &t, sizeof t), 0);
}

TEST(CameraGlobals, AbsentValuesReadAsZero) {
  actor_context ac;
  // near_z, far_z, fov and anchor are missing. With a zero anchor the camera's position is the
  // lower left corner of the view, so (64, 32) lands on (1, 1). The number 1 counts as true for
  // ortho.
  TransformBuffer t = block_of(ac, "({transform: os.make_transform(), size: [64, 32], ortho: 1})");
  EXPECT_EQ(t.viewport_min_z, 0);
  EXPECT_EQ(t.viewport_max_z, 0);
  HMM_Vec4 corner = through(t.world_to_projection, 64, 32);
  EXPECT_NEAR(corner.X, 1, 1e-6f);
  EXPECT_NEAR(corner.Y, 1, 1e-6f);
  EXPECT_EQ(t.viewport_size.X, 0.5f);
}

// The transform is held while later keys run script that drops it.
TEST(CameraGlobals, TransformOutlivesTheCamerasGetters) {
  actor_context ac;
  ASSERT_EQ(ac.run("var cam = {size: [10, 10], ortho: true, transform: os.make_transform()};"
                   "cam.transform.pos = [3, 4, 0];"
                   "Object.defineProperty(cam, 'anchor', {get() { delete cam.transform; use_embed('js').gc();"
                   "  return [0, 0]; }}); undefined"),
            "undefined");
  // anchor is the last key read, so its getter deletes the script's reference and collects garbage
  // after the transform was taken but before the block is returned.
  TransformBuffer t = block_of(ac, "cam");
  EXPECT_EQ(t.camera_pos_world.X, 3);
  EXPECT_EQ(t.camera_pos_world.Y, 4);
}

TEST(HudGlobals, SizeFromTheVectorConverter) {
  actor_context ac;
  JSValue size = ac.eval("[640, 360]");
  TransformBuffer t = hud_globals(ac.ctx, size);
  JS_FreeValue(ac.ctx, size);
  EXPECT_EQ(t.render_size.X, 640);
  EXPECT_EQ(t.render_size.Y, 360);
  HMM_Vec4 corner = through(t.world_to_projection, 640, 360);
  EXPECT_NEAR(corner.X, 1, 1e-6f);
  EXPECT_NEAR(corner.Y, 1, 1e-6f);
  EXPECT_EQ(t.viewport_size.X, 1);
  // Without a size the block is still filled in, unlike the camera's zero block: the near depth
  // stays -1.
  TransformBuffer empty = hud_globals(ac.ctx, JS_UNDEFINED);
  EXPECT_EQ(empty.render_size.X, 0);
  EXPECT_EQ(empty.viewport_min_z, -1);
}

}  // namespace
