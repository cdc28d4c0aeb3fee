// Sprite records and their batching into quads: the record's cached affine,
// the sort orders, the corner and UV pass, quad buffers and vertex lists.
// The quad index pattern is render.h's.
#pragma once
#include <SDL3/SDL_rect.h>
#include <cstddef>
#include <cstdint>
#include <vector>
#include "quickjs.h"
#include "vecmath/vecmath.h"

// The record; its layout is also the element format of packed sprite buffers.
struct sprite {
  HMM_Vec2 pos;
  // The pivot, in the consumer's unit.
  HMM_Vec2 center;
  HMM_Vec2 skew;
  HMM_Vec2 scale;
  // Radians, counter-clockwise.
  float rotation;
  // Column-major 2x2: (a0, a1) first column, (a2, a3) second; as current as
  // the last sprite_apply.
  float affine[4];
  uint32_t pad0;
  // One counted reference; undefined when none.
  JSValue image;
  int32_t layer;
  uint32_t pad1;
  HMM_Vec4 color;
};

static_assert(sizeof(sprite) == 96);
static_assert(offsetof(sprite, pos) == 0);
static_assert(offsetof(sprite, center) == 8);
static_assert(offsetof(sprite, skew) == 16);
static_assert(offsetof(sprite, scale) == 24);
static_assert(offsetof(sprite, rotation) == 32);
static_assert(offsetof(sprite, affine) == 36);
static_assert(offsetof(sprite, image) == 56);
static_assert(offsetof(sprite, layer) == 72);
static_assert(offsetof(sprite, color) == 80);

// A zero record with no image; null when memory runs out.
sprite *make_sprite();
// Recomputes the affine from rotation and skew.
void sprite_apply(sprite *s);
// Releases the image reference and the record.
void sprite_free(JSRuntime *rt, sprite *s);
// (a0 x + a2 y, a1 x + a3 y)
HMM_Vec2 sprite_transform(const sprite &s, HMM_Vec2 local);

typedef int (*sprite_comparator)(const sprite *a, const sprite *b);
// Layer ascending, then y descending (the difference truncated, so y closer
// than 1 ties), then image identity.
int sort_sprite(const sprite *a, const sprite *b);
int sprite_compare(const sprite *a, const sprite *b);
// Layer ascending, then image identity.
int sort_sprite_backtofront(const sprite *a, const sprite *b);
// Layer descending, then image identity.
int sort_sprite_fronttoback(const sprite *a, const sprite *b);
// Image identity only.
int sort_sprite_texture(const sprite *a, const sprite *b);
// Stable merge sort by cmp (any comparator, ordered or not); the records are
// left as they were when its scratch space cannot be had.
void better_sort_sprites(sprite *records, size_t count, sprite_comparator cmp = sprite_compare);

// The queue's order: layer ascending, y descending, image identity ascending
// (NaN y after every other y of its layer). A strict weak ordering that
// orders every pair sort_sprite orders the same way; records it ties are in
// no particular order. Stable, linear in count; false, with the records as
// they were, when its scratch space cannot be had.
bool sort_sprite_queue(sprite *records, size_t count);

// Quad corners in their unit square: 0 (0, 0), 1 (1, 0), 2 (0, 1), 3 (1, 1).
// One sprite's quad: positions (8 floats), uvs (8) and colours (16), for an
// image whose pixel rect and uv rect are given; v runs against y.
void sprite_quad(const sprite &s, SDL_FRect pixels, SDL_FRect uv, float *pos, float *uvs, float *colors);

// Three arrays for a vertex count: positions and uvs 2 floats, colours 4.
struct quad_buffers {
  float *pos;
  float *uv;
  float *color;
  size_t vertices;
};
// False, with nothing allocated, when the arrays cannot be had.
bool quad_buffers_new(size_t vertices, quad_buffers *out);
void quad_buffers_free(quad_buffers *b);

// One vertex of a vertex list, four per quad in corner order.
struct quad_vertex {
  float pos[2];
  float uv[2];
  float color[4];
};
static_assert(sizeof(quad_vertex) == 32);
typedef std::vector<quad_vertex> vertex_list;
// Most quads one mesh builder call may ask for; callers refuse larger meshes
// before they allocate.
inline constexpr uint64_t max_mesh_quads = uint64_t(1) << 22;
