// The graphics module's functions, each defined with its area: decoding
// (images.cpp), surfaces (surface.cpp), saving (save.cpp), colours
// (color.cpp), packing (pack.cpp); the R-tree's constructor lives with its
// class (jsffi/rtree.cpp) and make_cursor with the cursor's (jsffi/input.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include "host/convert.h"
#include "quickjs.h"
#include "script_engine/quickjs_additions.h"

JSValue js_rectpack(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv);
JSValue js_make_rtree(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv);
JSValue js_make_texture(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv);
JSValue js_make_gif(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv);
JSValue js_make_aseprite(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv);
JSValue js_make_surface(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv);
JSValue js_hsl_to_rgb(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv);
JSValue js_save_png(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv);
JSValue js_save_jpg(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv);
JSValue js_surface_from_pixels(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv);

// The bytes of an ArrayBuffer in place; null for any other value and for a
// detached buffer.
inline const uint8_t *array_buffer_bytes(JSContext *ctx, JSValueConst v, size_t *len) {
  *len = 0;
  return JS_IsArrayBuffer(v) ? js2bytes(ctx, v, len) : nullptr;
}
