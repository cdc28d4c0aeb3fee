// Drawing data shared by the GPU and 2D paths: the camera uniform block
// every world- and screen-space shader reads, and the quad index pattern
// every quad builder follows.
#pragma once
#include <cstddef>
#include <cstdint>
#include "vecmath/vecmath.h"

// The shaders' TransformBuffer, byte for byte: 32-bit floats, matrices
// column by column, multiplying column vectors.
struct TransformBuffer {
  HMM_Mat4 world_to_projection;
  HMM_Mat4 projection_to_world;
  HMM_Mat4 world_to_view;
  HMM_Mat4 view_to_projection;
  HMM_Vec3 camera_pos_world;
  float viewport_min_z;
  HMM_Vec3 camera_dir_world;
  float viewport_max_z;
  HMM_Vec2 viewport_size;
  HMM_Vec2 viewport_offset;
  HMM_Vec2 render_size;
  float time;
};
static_assert(sizeof(TransformBuffer) == 316);
static_assert(offsetof(TransformBuffer, world_to_projection) == 0);
static_assert(offsetof(TransformBuffer, projection_to_world) == 64);
static_assert(offsetof(TransformBuffer, world_to_view) == 128);
static_assert(offsetof(TransformBuffer, view_to_projection) == 192);
static_assert(offsetof(TransformBuffer, camera_pos_world) == 256);
static_assert(offsetof(TransformBuffer, viewport_min_z) == 268);
static_assert(offsetof(TransformBuffer, camera_dir_world) == 272);
static_assert(offsetof(TransformBuffer, viewport_max_z) == 284);
static_assert(offsetof(TransformBuffer, viewport_size) == 288);
static_assert(offsetof(TransformBuffer, viewport_offset) == 296);
static_assert(offsetof(TransformBuffer, render_size) == 304);
static_assert(offsetof(TransformBuffer, time) == 312);

// What a camera block is computed from: the view's size in world units, the
// camera's pose, and its lens. anchor is the point of the view the camera
// position sits on, as fractions of the size.
struct camera_view {
  HMM_Vec2 size;
  HMM_Vec3 pos;
  HMM_Quat rotation;
  float fov;
  bool ortho;
  float near_z;
  float far_z;
  HMM_Vec2 anchor;
};

// P x V and the rest of the block; time in seconds. The view rotates a point
// into the camera's frame after moving it by -pos (V = R^-1 x T^-1), so a
// turned camera stays on its anchor.
TransformBuffer camera_block(const camera_view &c, float time);
// Screen units, y up from the bottom-left corner, over size.
TransformBuffer hud_block(HMM_Vec2 size, float time);

// Quads one 16-bit index buffer can address: 65,536 vertices.
const int64_t MAX_QUADS_16 = 16384;
// The six indices of each quad, first vertex b = 4q: b, b+2, b+1, b+2, b+3, b+1.
void fill_quad_indices(uint16_t *out, size_t quads);
void fill_quad_indices(uint32_t *out, size_t quads);
