// Rect tests and constructions on SDL float rects, and the polyline insertion
// search: plain values in and out.
#pragma once
#include <SDL3/SDL_rect.h>
#include <vector>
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
