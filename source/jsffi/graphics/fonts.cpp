// The font class and the text functions of the graphics module. A font object
// owns its baked record; its own `surface` property owns the atlas, which the
// record only borrows.
#include "jsffi/graphics/fonts.h"
#include <iterator>
#include "font.h"
#include "host/args.h"
#include "host/convert.h"
#include "host/funclist.h"
#include "jsffi/classes.h"
#include "jsffi/graphics/sprites.h"
#include "jsffi/graphics/surface.h"
#include "script_engine/quickjs_additions.h"

// Bakes fonts from font file bytes and lays out text with them for scripts. js_make_font passes an
// ArrayBuffer to MakeFont, and wrap_font turns the record into an object with its atlas attached.
// The members then reach that record through this_font to report metrics, change the line gap or
// measure text. js_make_text_buffer takes such an object as an argument and emits the text as a
// quad mesh.
NATIVE_CLASS(font, font_free(p))

namespace {

const char NO_FONT[] = "could not create font";

// Null means the receiver is not a font; callers then return JS_EXCEPTION.
font *this_font(JSContext *ctx, JSValueConst self) { return this_of<font>(ctx, self, js_font_id); }

// The font object over f, with its atlas as an SDL_Surface object; both are
// released when either object cannot be made.
JSValue wrap_font(JSContext *ctx, font *f) {
  // From here the surface object owns the atlas, so it must reach the font object or be freed.
  JSValue surface = SDL_Surface2js(ctx, f->atlas, SURFACE_OWNED);
  if (JS_IsException(surface)) {
    font_free(f);
    return surface;
  }
  JSValue obj = font2js(ctx, f);
  // JS_DefinePropertyValueStr consumes surface even when it fails. It must therefore be freed by
  // hand only when font2js failed and the define was skipped; freeing it in both cases would
  // release it twice. Freeing obj is harmless when it is the exception value.
  if (JS_IsException(obj) || JS_DefinePropertyValueStr(ctx, obj, "surface", surface, JS_PROP_C_W_E) < 0) {
    if (JS_IsException(obj)) JS_FreeValue(ctx, surface);
    JS_FreeValue(ctx, obj);
    return JS_EXCEPTION;
  }
  return obj;
}

// ---- font members

JSValue js_font_get_linegap(JSContext *ctx, JSValueConst self, int, JSValueConst *) {
  font *f = this_font(ctx, self);
  return f ? number2js(ctx, f->linegap) : JS_EXCEPTION;
}

JSValue js_font_set_linegap(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  // Converted before the record is looked up, so no font pointer is held across the conversion;
  // js_font_text_size keeps the same order.
  auto gap = static_cast<float>(js2number(ctx, arg(argc, argv, 0)));
  font *f = this_font(ctx, self);
  if (!f) return JS_EXCEPTION;
  // Changes the shared record, so later measuring and rendering calls are handed the new gap with
  // this font.
  f->linegap = gap;
  return JS_UNDEFINED;
}

JSValue js_font_get_height(JSContext *ctx, JSValueConst self, int, JSValueConst *) {
  font *f = this_font(ctx, self);
  return f ? number2js(ctx, f->size) : JS_EXCEPTION;
}

JSValue js_font_get_ascent(JSContext *ctx, JSValueConst self, int, JSValueConst *) {
  font *f = this_font(ctx, self);
  return f ? number2js(ctx, f->ascent) : JS_EXCEPTION;
}

JSValue js_font_get_descent(JSContext *ctx, JSValueConst self, int, JSValueConst *) {
  font *f = this_font(ctx, self);
  return f ? number2js(ctx, f->descent) : JS_EXCEPTION;
}

JSValue js_font_text_size(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  text_arg text(ctx, arg(argc, argv, 0));
  // A null string means the conversion failed, and its exception is passed on.
  if (!text.s) return JS_EXCEPTION;
  auto spacing = static_cast<float>(js2number(ctx, arg(argc, argv, 1)));
  int wrap = double_to_i32(js2number(ctx, arg(argc, argv, 2)));
  font *f = this_font(ctx, self);
  if (!f) return JS_EXCEPTION;
  HMM_Vec2 size = measure_text(text.s, text.len, *f, spacing, wrap);
  return vec22js(ctx, size.X, size.Y);
}

// A null setter makes the property read-only, leaving linegap as the one writable metric. The 3 is
// the argument count of text_size: text, spacing, wrap.
const js_member_entry FONT_MEMBERS[] = {
    js_getset("linegap", js_font_get_linegap, js_font_set_linegap),
    js_getset("height", js_font_get_height, nullptr),
    js_getset("ascent", js_font_get_ascent, nullptr),
    js_getset("descent", js_font_get_descent, nullptr),
    js_method("text_size", 3, js_font_text_size),
};

}  // namespace

const native_class font_class = {"font", &js_font_id, js_font_finalizer, nullptr,
                                 {FONT_MEMBERS, std::size(FONT_MEMBERS)}};

JSValue js_make_font(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  // The size is converted before the byte pointer is taken, since that pointer borrows the
  // ArrayBuffer's storage and no other conversion should run while it is held.
  int size = double_to_i32(js2number(ctx, arg(argc, argv, 1)));
  size_t len = 0;
  uint8_t *bytes = JS_IsArrayBuffer(arg(argc, argv, 0)) ? JS_GetArrayBuffer(ctx, &len, arg(argc, argv, 0)) : nullptr;
  if (!bytes) {
    // A detached buffer makes JS_GetArrayBuffer throw its own error, while a value of another type
    // leaves none pending. Dropping any pending one gives both cases the same message.
    if (JS_HasException(ctx)) JS_FreeValue(ctx, JS_GetException(ctx));
    return JS_ThrowReferenceError(ctx, "could not get array buffer data");
  }
  font *f = MakeFont(bytes, len, size);
  if (!f) return JS_ThrowReferenceError(ctx, "%s", NO_FONT);
  return wrap_font(ctx, f);
}

JSValue js_make_text_buffer(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  text_arg text(ctx, arg(argc, argv, 0));
  if (!text.s) return JS_EXCEPTION;
  // Only the rectangle's x and y are used, as the pen's start; the wrap width comes from its own
  // argument.
  SDL_FRect pen = js2rect(ctx, arg(argc, argv, 1));
  HMM_Vec4 color = js2color(ctx, arg(argc, argv, 3));
  int wrap = double_to_i32(js2number(ctx, arg(argc, argv, 4)));
  font *f = js2font(ctx, arg(argc, argv, 5));
  if (!f) return JS_ThrowTypeError(ctx, "font object expected");
  vertex_list list;
  // Room for the count given by text_quads is reserved up front, so running out of memory is
  // reported here, before renderText, whose call gives no result to check.
  if (!reserve_quads(ctx, &list, text_quads(text.s, text.len))) return JS_EXCEPTION;
  renderText(text.s, text.len, *f, color, pen.x, pen.y, wrap, &list);
  return quads_to_mesh(ctx, &list);
}
