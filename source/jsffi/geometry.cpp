// The geometry module: converts its arguments and calls the rect and mesh
// kernels.
#include "jsffi/modules.h"
#include "host/args.h"
#include "geometry.h"
#include "host/convert.h"
#include "host/funclist.h"
#include "jsffi/gpu/descriptors.h"
#include "jsffi/graphics/sprites.h"
#include "vantrel/random.h"

namespace {

// Gives script a set of rectangle functions and two mesh builders, tile and slice9. Script values
// become SDL rectangles and vectors through the small readers at the top, the kernels compute on
// those, and the result goes back as a new script value. The mesh builders work in two steps: they
// count their quads and reserve room, then fill the list and convert it to a mesh.
SDL_FRect rect_arg(JSContext *ctx, int argc, JSValueConst *argv, int i) { return js2rect(ctx, arg(argc, argv, i)); }

HMM_Vec2 vec2_arg(JSContext *ctx, int argc, JSValueConst *argv, int i) { return js2vec2(ctx, arg(argc, argv, i)); }

// Any object with numeric width and height.
HMM_Vec2 texture_size(JSContext *ctx, JSValueConst texture) {
  return {float(js_getnum_str(ctx, texture, "width")), float(js_getnum_str(ctx, texture, "height"))};
}

JSValue js_rect_intersection(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  return rect2js(ctx, rect_intersection(rect_arg(ctx, argc, argv, 0), rect_arg(ctx, argc, argv, 1)));
}

JSValue js_rect_intersects(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  SDL_FRect a = rect_arg(ctx, argc, argv, 0);
  // Both rectangles are named locals because SDL takes them by address.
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
  // The offsets run from minus half to plus half of the size, so x and y act as the rectangle's
  // centre: {10, 20, 4, 6} gives x from 8 to 12 and y from 17 to 23. Drawing u and v in separate
  // statements fixes their order in the random sequence, which function arguments would not.
  double u = rand_range(ctx, -0.5, 0.5);
  double v = rand_range(ctx, -0.5, 0.5);
  return vec22js(ctx, static_cast<float>(r.x + r.w * u), static_cast<float>(r.y + r.h * v));
}

JSValue js_cwh2rect(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  HMM_Vec2 c = vec2_arg(ctx, argc, argv, 0);
  HMM_Vec2 size = vec2_arg(ctx, argc, argv, 1);
  // The centre is stored unchanged as x and y, with no half size subtracted, which agrees with how
  // js_rect_random reads a rectangle.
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

JSValue js_tile(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  HMM_Vec2 size = texture_size(ctx, arg(argc, argv, 0));
  SDL_FRect src = rect_arg(ctx, argc, argv, 1);
  SDL_FRect dst = rect_arg(ctx, argc, argv, 2);
  JSValueConst options = arg(argc, argv, 3);
  bool repeat_x = JS_GETBOOL(ctx, options, "repeat_x");
  bool repeat_y = JS_GETBOOL(ctx, options, "repeat_y");
  vertex_list list;
  // The count must come from the same arguments as the fill below, since the room reserved is for
  // exactly that layout. JS_EXCEPTION is returned bare, so reserve_quads is relied on to have
  // raised the exception.
  if (!reserve_quads(ctx, &list, tile_region_quads(repeat_x, repeat_y, src, dst, size))) return JS_EXCEPTION;
  // Mirrored within src, so the piece stands upright.
  tile_region(&list, repeat_x, repeat_y, src, dst, size, 2 * src.y + src.h);
  return quads_to_mesh(ctx, &list);
}

JSValue js_slice9(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  HMM_Vec2 size = texture_size(ctx, arg(argc, argv, 0));
  SDL_FRect dst = rect_arg(ctx, argc, argv, 1);
  HMM_Vec4 lrtb = js2lrtb(ctx, arg(argc, argv, 2));
  JSValueConst options = arg(argc, argv, 3);
  slice9_repeats rep;
  rep.top = JS_GETBOOL(ctx, options, "tile_top");
  rep.bottom = JS_GETBOOL(ctx, options, "tile_bottom");
  rep.left = JS_GETBOOL(ctx, options, "tile_left");
  rep.right = JS_GETBOOL(ctx, options, "tile_right");
  rep.center_x = JS_GETBOOL(ctx, options, "tile_center_x");
  rep.center_y = JS_GETBOOL(ctx, options, "tile_center_y");
  // The four components are passed on by position, so the order js2lrtb fills them in and the
  // field order of slice9_margins have to agree.
  slice9_margins m = {lrtb.X, lrtb.Y, lrtb.Z, lrtb.W};
  vertex_list list;
  if (!reserve_quads(ctx, &list, slice9_quads(size, dst, m, rep))) return JS_EXCEPTION;
  slice9(&list, size, dst, m, rep);
  return quads_to_mesh(ctx, &list);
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
    {"tile", 4, js_tile},
    {"slice9", 4, js_slice9},
};

}  // namespace

JSValue js_geometry_use(JSContext *ctx) {
  JSValue mod = JS_NewObject(ctx);
  set_functions(ctx, mod, GEOMETRY_FUNCTIONS);
  return mod;
}
