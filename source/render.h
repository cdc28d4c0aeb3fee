// Drawing data shared by the GPU and 2D paths: the camera uniform block
// every world- and screen-space shader reads, the quad index pattern every
// quad builder follows, and the 2D renderer's world-to-screen mapping.
#pragma once
#include <SDL3/SDL_rect.h>
#include <cstddef>
#include <cstdint>
#include <vector>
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

// Window pixels of a world point through the block's world_to_projection
// and render_size: y down from the top. Single precision throughout.
HMM_Vec2 world_to_screen(const TransformBuffer &t, HMM_Vec2 world);
// The screen rect spanned by the images of (x, y) and (x + w, y + h).
SDL_FRect world_rect_to_screen(const TransformBuffer &t, SDL_FRect world);
// The world point under a screen point: the inverse of world_to_screen
// through projection_to_world at depth 0, the plane an orthographic 2D
// camera looks at.
HMM_Vec2 screen_to_world(const TransformBuffer &t, HMM_Vec2 screen);

// SDL's software renderer casts coordinates to int: a coordinate that is not
// finite or lies beyond these bounds (far past any screen) is not drawn.
const float SCREEN_LIMIT = 16777216.0f;
// Texture coordinates are multiplied by the texture's size before the cast.
const float UV_LIMIT = 65536.0f;
bool drawable(HMM_Vec2 screen);
bool drawable(SDL_FRect screen);
bool drawable_uv(HMM_Vec2 uv);

// The window pixels of count world positions read every stride bytes from
// src (2 floats each, any alignment), packed into out.
void positions_to_screen(const TransformBuffer &t, const uint8_t *src, size_t stride, size_t count, float *out);
// Per vertex, 1 when it can be drawn: its packed screen position xy, its uv
// when uv is given, and its colour (4 floats every color_stride bytes) when
// colors is given, which must hold no NaN.
std::vector<uint8_t> drawable_vertices(const float *xy, const uint8_t *uv, size_t uv_stride, const uint8_t *colors,
                                       size_t color_stride, size_t vertices);
// The vertices count indices of index_size bytes (1, 2 or 4) refer to: first
// and span of them. False, leaving both alone, when an index lies past the
// vertices.
bool index_span(const void *indices, int index_size, size_t count, size_t vertices, size_t *first, size_t *span);
// The index list of the triangles whose three vertices are drawable (ok,
// one flag per vertex from vertex base on), each index less base: from count
// indices of index_size bytes (1, 2 or 4), or from the vertices in order when
// indices is null. Indices past the vertices, and a last partial triangle,
// are kept as they are for the renderer to refuse.
std::vector<int32_t> drawable_triangles(const std::vector<uint8_t> &ok, const void *indices, int index_size,
                                        size_t count, size_t base = 0);
// count indices of index_size bytes as 32-bit ones, each less base.
std::vector<int32_t> widen_indices(const void *indices, int index_size, size_t count, size_t base = 0);
