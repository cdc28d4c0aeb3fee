// Rectangle packing for atlases: sizes in, places out in the same order.
#include "jsffi/graphics/functions.h"
#include <new>
#include <vector>
#include "graphics.h"
#include "host/args.h"
#include "host/convert.h"

namespace {

// False when the list is longer than lists the converters read.
bool read_sizes(JSContext *ctx, JSValueConst list, std::vector<pack_size> &sizes) {
  int n = js_arrlen(ctx, list);
  if (n > MAX_LIST_ELEMENTS) return false;
  sizes.resize(size_t(n > 0 ? n : 0));
  for (size_t i = 0; i < sizes.size(); i++) {
    JSValue item = js_getpropertyuint32(ctx, list, uint32_t(i));
    HMM_Vec2 v = js2vec2(ctx, item);
    JS_FreeValue(ctx, item);
    sizes[i] = {double_to_i32(v.X), double_to_i32(v.Y)};
  }
  return true;
}

JSValue places2js(JSContext *ctx, const std::vector<pack_place> &places) {
  JSValue arr = JS_NewArray(ctx);
  if (JS_IsException(arr)) return arr;
  for (size_t i = 0; i < places.size(); i++) {
    JSValue place = JS_NewArray(ctx);
    if (JS_IsException(place) || JS_SetPropertyUint32(ctx, arr, uint32_t(i), place) < 0 ||
        JS_SetPropertyUint32(ctx, place, 0, number2js(ctx, places[i].x)) < 0 ||
        JS_SetPropertyUint32(ctx, place, 1, number2js(ctx, places[i].y)) < 0) {
      JS_FreeValue(ctx, arr);
      return JS_EXCEPTION;
    }
  }
  return arr;
}

}  // namespace

// Undefined when a rect does not fit, and for sizes the packer cannot take.
JSValue js_rectpack(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  int width = double_to_i32(js2number(ctx, arg(argc, argv, 0)));
  int height = double_to_i32(js2number(ctx, arg(argc, argv, 1)));
  std::vector<pack_size> sizes;
  std::vector<pack_place> places;
  try {
    if (!read_sizes(ctx, arg(argc, argv, 2), sizes)) return JS_UNDEFINED;
  } catch (const std::bad_alloc &) {
    return JS_ThrowOutOfMemory(ctx);
  }
  switch (rect_pack(width, height, sizes, places)) {
    case PACK_PLACED: return places2js(ctx, places);
    case PACK_OUT_OF_MEMORY: return JS_ThrowOutOfMemory(ctx);
    default: return JS_UNDEFINED;
  }
}
