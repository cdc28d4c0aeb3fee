#include "jsffi/geometry.h"
#include <cmath>
#include <limits>
#include "jsffi/convert.h"
#include "jsffi/funclist.h"
#include "vantrel/random.h"

// ---- kernels ----------------------------------------------------------------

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

// ---- binding ----------------------------------------------------------------

namespace {

SDL_FRect rect_arg(JSContext *ctx, int argc, JSValueConst *argv, int i) { return js2rect(ctx, arg(argc, argv, i)); }

HMM_Vec2 vec2_arg(JSContext *ctx, int argc, JSValueConst *argv, int i) {
  vec2 v = js2vec2(ctx, arg(argc, argv, i));
  return HMM_V2(v.x, v.y);
}

JSValue js_rect_intersection(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  return rect2js(ctx, rect_intersection(rect_arg(ctx, argc, argv, 0), rect_arg(ctx, argc, argv, 1)));
}

JSValue js_rect_intersects(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  SDL_FRect a = rect_arg(ctx, argc, argv, 0);
  SDL_FRect b = rect_arg(ctx, argc, argv, 1);
  return JS_NewBool(ctx, SDL_HasRectIntersectionFloat(&a, &b));
}

JSValue js_rect_expand(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  return rect2js(ctx, rect_expand(rect_arg(ctx, argc, argv, 0), rect_arg(ctx, argc, argv, 1)));
}

JSValue js_rect_inside(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  return JS_NewBool(ctx, rect_inside(rect_arg(ctx, argc, argv, 0), rect_arg(ctx, argc, argv, 1)));
}

JSValue js_rect_random(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  SDL_FRect r = rect_arg(ctx, argc, argv, 0);
  double u = rand_range(ctx, -0.5, 0.5);
  double v = rand_range(ctx, -0.5, 0.5);
  return vec22js(ctx, static_cast<float>(r.x + r.w * u), static_cast<float>(r.y + r.h * v));
}

JSValue js_cwh2rect(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  HMM_Vec2 c = vec2_arg(ctx, argc, argv, 0);
  HMM_Vec2 size = vec2_arg(ctx, argc, argv, 1);
  return rect2js(ctx, {c.X, c.Y, size.X, size.Y});
}

JSValue js_rect_point_inside(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  return JS_NewBool(ctx, rect_point_inside(rect_arg(ctx, argc, argv, 0), vec2_arg(ctx, argc, argv, 1)));
}

JSValue js_rect_pos(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  SDL_FRect r = rect_arg(ctx, argc, argv, 0);
  return vec22js(ctx, r.x, r.y);
}

JSValue js_rect_move(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  SDL_FRect r = rect_arg(ctx, argc, argv, 0);
  HMM_Vec2 d = vec2_arg(ctx, argc, argv, 1);
  return rect2js(ctx, {r.x + d.X, r.y + d.Y, r.w, r.h});
}

const js_function_entry GEOMETRY_FUNCTIONS[] = {
    {"rect_intersection", 2, js_rect_intersection},
    {"rect_intersects", 2, js_rect_intersects},
    {"rect_expand", 2, js_rect_expand},
    {"rect_inside", 2, js_rect_inside},
    {"rect_random", 1, js_rect_random},
    {"cwh2rect", 2, js_cwh2rect},
    {"rect_point_inside", 2, js_rect_point_inside},
    {"rect_pos", 1, js_rect_pos},
    {"rect_move", 2, js_rect_move},
};

}  // namespace

JSValue js_geometry_use(JSContext *ctx) {
  JSValue mod = JS_NewObject(ctx);
  set_functions(ctx, mod, GEOMETRY_FUNCTIONS);
  return mod;
}
