// Rect tests and constructions on SDL float rects, and the polyline insertion
// search.
#include "geometry.h"
#include <cmath>
#include <limits>

SDL_FRect rect_intersection(SDL_FRect a, SDL_FRect b) {
  float x = std::fmax(a.x, b.x);
  float y = std::fmax(a.y, b.y);
  if (a.w < 0 || a.h < 0 || b.w < 0 || b.h < 0) return {x, y, 0, 0};
  return {x, y, std::fmin(a.x + a.w, b.x + b.w) - x, std::fmin(a.y + a.h, b.y + b.h) - y};
}

SDL_FRect rect_expand(SDL_FRect a, SDL_FRect b) {
  float x = std::fmin(a.x, b.x);
  float y = std::fmin(a.y, b.y);
  return {x, y, std::fmax(a.x + a.w, b.x + b.w) - x, std::fmax(a.y + a.h, b.y + b.h) - y};
}

bool rect_inside(SDL_FRect inner, SDL_FRect outer) {
  return inner.x >= outer.x && inner.x + inner.w <= outer.x + outer.w && inner.y >= outer.y &&
         inner.y + inner.h <= outer.y + outer.h;
}

bool rect_point_inside(SDL_FRect r, HMM_Vec2 p) {
  return r.x <= p.X && p.X <= r.x + r.w && r.y <= p.Y && p.Y <= r.y + r.h;
}

bool vec_between(HMM_Vec2 q, HMM_Vec2 a, HMM_Vec2 b) {
  HMM_Vec2 d = HMM_NormV2(HMM_SubV2(b, a));
  return HMM_DotV2(d, HMM_SubV2(q, a)) > 0 && HMM_DotV2(HMM_MulV2F(d, -1), HMM_SubV2(q, b)) > 0;
}

namespace {

// Distance from q to the line through a and b. The cross-product form gives
// the slope formula's value and also holds for vertical segments; a segment
// of no length measures the distance to its point.
float line_distance(HMM_Vec2 q, HMM_Vec2 a, HMM_Vec2 b) {
  HMM_Vec2 d = HMM_SubV2(b, a);
  float len = HMM_LenV2(d);
  if (len == 0) return HMM_DistV2(q, a);
  HMM_Vec2 e = HMM_SubV2(q, a);
  return std::fabs(d.X * e.Y - d.Y * e.X) / len;
}

// q lies behind the end point p when looking from p away from its neighbour.
bool behind(HMM_Vec2 q, HMM_Vec2 p, HMM_Vec2 neighbour) {
  return HMM_DotV2(HMM_NormV2(HMM_SubV2(neighbour, p)), HMM_SubV2(q, p)) < 0;
}

}  // namespace

int point2segindex(const std::vector<HMM_Vec2> &points, HMM_Vec2 q, float max) {
  int n = static_cast<int>(points.size());
  // No segment: nowhere to insert (and -1 would pass for n - 1 below).
  if (n < 2) return -1;
  float best = max < 0 ? std::numeric_limits<float>::infinity() : max;
  int result = -1;
  for (int i = 0; i + 1 < n; i++) {
    float dist = line_distance(q, points[i], points[i + 1]);
    if (best < dist) continue;
    if (vec_between(q, points[i], points[i + 1])) {
      result = i + 1;
      best = dist;
    } else if (i == 0 && max > HMM_DistV2(q, points[0])) {
      result = 0;
      best = dist;
    } else if (i == n - 2 && max > HMM_DistV2(q, points[n - 1])) {
      result = n;
      best = dist;
    }
  }
  if (result == 1 && behind(q, points[0], points[1])) result = max <= HMM_DistV2(q, points[0]) ? -1 : 0;
  if (result == n - 1 && behind(q, points[n - 1], points[n - 2])) return max <= HMM_DistV2(q, points[n - 1]) ? -1 : n;
  return result;
}
