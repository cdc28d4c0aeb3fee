// Rect tests and constructions on SDL float rects, the polyline insertion
// search, and the quads of tiled and nine-slice meshes: plain values in and
// out.
#pragma once
#include <SDL3/SDL_rect.h>
#include <cstdint>
#include <vector>
#include "sprite.h"
#include "vecmath/vecmath.h"

// x and y are the larger origins; width and height reach the smaller far
// edge, so rects apart give zero or negative sizes. A rect of negative size
// meets nothing: the result then has size 0.
SDL_FRect rect_intersection(SDL_FRect a, SDL_FRect b);
// The bounding rect of both.
SDL_FRect rect_expand(SDL_FRect a, SDL_FRect b);
// Edges count as inside.
bool rect_inside(SDL_FRect inner, SDL_FRect outer);
bool rect_point_inside(SDL_FRect r, HMM_Vec2 p);

// True when q projects strictly inside the segment a-b.
bool vec_between(HMM_Vec2 q, HMM_Vec2 a, HMM_Vec2 b);
// Where q would be inserted into the polyline: 1 .. n - 1 between two points,
// 0 before the first, n after the last, -1 when no segment lies within max
// (max < 0: no limit).
int point2segindex(const std::vector<HMM_Vec2> &points, HMM_Vec2 q, float max);

// One white quad in corner order: (x, y) with (u, v), (x + w, y) with
// (u + uw, v), (x, y + h) with (u, v + vh), (x + w, y + h) with (u + uw, v + vh).
void add_quad(vertex_list *list, SDL_FRect uv, SDL_FRect dst);

// The quads tile_region appends for these arguments, saturating past
// max_mesh_quads.
uint64_t tile_region_quads(bool repeat_x, bool repeat_y, SDL_FRect uv, SDL_FRect dst, HMM_Vec2 texture_size);
// Covers dst with the texture piece uv (fractions of a texture of
// texture_size pixels): stretched along an axis that does not repeat, in
// whole pieces from dst's origin and one partial piece (the start of the
// source) along one that does. Nothing for a piece or dst without area.
// Each quad's v is mirrored as flip_v - v, so that with flip_v =
// 2 src.y + src.h the image stands upright under a y-up camera: the lower
// edge shows the image's bottom row. Appends nothing past max_mesh_quads.
void tile_region(vertex_list *list, bool repeat_x, bool repeat_y, SDL_FRect uv, SDL_FRect dst,
                 HMM_Vec2 texture_size, float flip_v);

// Nine-slice margins in pixels and which pieces repeat instead of stretching.
struct slice9_margins {
  float l, r, t, b;
};
struct slice9_repeats {
  bool top, bottom, left, right, center_x, center_y;
};
uint64_t slice9_quads(HMM_Vec2 texture_size, SDL_FRect dst, slice9_margins m, slice9_repeats rep);
// The four corners (always, even without area), the four edges and the
// centre, the whole texture upright: the corners at dst.y take the image's
// bottom rows (margin b).
void slice9(vertex_list *list, HMM_Vec2 texture_size, SDL_FRect dst, slice9_margins m, slice9_repeats rep);
