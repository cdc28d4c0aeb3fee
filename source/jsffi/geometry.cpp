// The geometry module: converts its arguments and calls the rect kernels.
#include "jsffi/modules.h"
#include "host/args.h"
#include "geometry.h"
#include "host/convert.h"
#include "host/funclist.h"
#include "vantrel/random.h"

namespace {

SDL_FRect rect_arg(JSContext *ctx, int argc, JSValueConst *argv, int i) { return js2rect(ctx, arg(argc, argv, i)); }

HMM_Vec2 vec2_arg(JSContext *ctx, int argc, JSValueConst *argv, int i) { return js2vec2(ctx, arg(argc, argv, i)); }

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
