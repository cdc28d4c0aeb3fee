// The SDL_Surface class: a surface, who owns its pixels, and its members;
// blank surfaces and surfaces over a copy of script pixels.
#include "jsffi/graphics/surface.h"
#include <sys/mman.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "graphics.h"
#include "host/args.h"
#include "host/convert.h"
#include "jsffi/classes.h"
#include "jsffi/graphics/functions.h"

// Wraps SDL surfaces as script objects and gives them their methods. Each object holds a
// surface_handle, which records the surface and what releasing it must do with the pixels; the
// finalizer acts on that record. A member first turns self into a surface and stops when it gets
// none. Scale, dup and convert leave self alone and wrap a fresh surface, while blit, fill and
// rect draw into the surface in place. Pixels handed in by script or by C++ are copied into malloc
// memory before SDL uses them, so a surface does not depend on the lifetime of the caller's
// buffer.
JSClassID js_SDL_Surface_id = 0;

// Empties the handle before calling the lender, so a second call, or the finalizer after an early
// return, finds nothing to give back and the lender hears of each loan once. Call it only on a
// borrowed handle: an owned one would lose its surface undestroyed.
void surface_give_back(surface_handle *h) {
  SDL_Surface *s = h->surface;
  surface_lender lender = h->lender;
  h->surface = nullptr;
  h->lender = {};
  if (s && lender.give_back) lender.give_back(lender.owner, s);
}

// Runs from the finalizer and is also handed to wrap_native as the way to release a record. A null
// handle is accepted and does nothing.
void SDL_Surface_free(JSRuntime *rt, surface_handle *h) {
  if (!h) return;
  SDL_Surface *s = h->surface;
  if (h->pixels == SURFACE_OWNED) {
    SDL_DestroySurface(s);
  } else if (h->pixels == SURFACE_OWNED_HOST_PIXELS) {
    // Someone else holding the surface still uses the pixels.
    void *pixels = s->pixels;
    // SDL counts the holders of a surface, and SDL_DestroySurface frees it only when the last one
    // lets go. Count and pixel pointer are read first because the struct may be gone after the
    // call. With a count of 2, the call lowers it to 1 and the pixels stay; with a count of 1, the
    // surface goes and then its pixels.
    bool last = s->refcount <= 1;
    SDL_DestroySurface(s);
    if (last) free(pixels);
  } else {
    // A borrowed surface is not destroyed here. If it went back earlier, the handle holds null and
    // this does nothing.
    surface_give_back(h);
  }
  delete h;
}

void js_SDL_Surface_finalizer(JSRuntime *rt, JSValue v) {
  auto *h = static_cast<surface_handle *>(JS_GetOpaque(v, js_SDL_Surface_id));
  report_release(h, "SDL_Surface");
  SDL_Surface_free(rt, h);
}

// The handle gets an empty lender, so releasing a borrowed surface wrapped here tells nobody;
// lent_surface2js is the way to have the lender told.
JSValue SDL_Surface2js(JSContext *ctx, SDL_Surface *s, surface_pixels pixels) {
  return wrap_native(ctx, js_SDL_Surface_id, new surface_handle{s, pixels, {}}, SDL_Surface_free, "SDL_Surface");
}

JSValue lent_surface2js(JSContext *ctx, SDL_Surface *s, surface_lender lender) {
  return wrap_native(ctx, js_SDL_Surface_id, new surface_handle{s, SURFACE_BORROWED, lender}, SDL_Surface_free,
                     "SDL_Surface");
}

// Throws nothing on a mismatch, so a caller that needs a surface raises its own error, as blit
// does.
surface_handle *js2surface_handle(JSContext *ctx, JSValueConst v) {
  return static_cast<surface_handle *>(JS_GetOpaque(v, js_SDL_Surface_id));
}

// Null has two meanings here: the value is no surface object, or its surface has already been
// given back.
SDL_Surface *js2SDL_Surface(JSContext *ctx, JSValueConst v) {
  surface_handle *h = js2surface_handle(ctx, v);
  return h ? h->surface : nullptr;
}

namespace {

// One row serves both directions: js2pixel_format looks up by name, pixel_format2js by format.
struct format_name {
  const char *name;
  SDL_PixelFormat format;
};

// Byte-order names: the four 32-bit ones are the memory order of channels.
const format_name FORMAT_NAMES[] = {
    {"rgba32", SDL_PIXELFORMAT_RGBA32}, {"argb32", SDL_PIXELFORMAT_ARGB32}, {"bgra32", SDL_PIXELFORMAT_BGRA32},
    {"abgr32", SDL_PIXELFORMAT_ABGR32}, {"rgb565", SDL_PIXELFORMAT_RGB565}, {"bgr565", SDL_PIXELFORMAT_BGR565},
    {"rgb24", SDL_PIXELFORMAT_RGB24},   {"bgr24", SDL_PIXELFORMAT_BGR24},   {"rgb332", SDL_PIXELFORMAT_RGB332},
    {"rgba64", SDL_PIXELFORMAT_RGBA64}, {"rgb48", SDL_PIXELFORMAT_RGB48},
};

// Unknown for a name not in the table, and for undefined.
SDL_PixelFormat js2pixel_format(JSContext *ctx, JSValueConst v) {
  if (JS_IsUndefined(v)) return SDL_PIXELFORMAT_UNKNOWN;
  text_arg name(ctx, v);
  // The text conversion itself threw. That exception is dropped, since this function reports
  // failure through its result and the caller decides what to raise.
  if (!name.s) {
    JS_FreeValue(ctx, JS_GetException(ctx));
    return SDL_PIXELFORMAT_UNKNOWN;
  }
  for (const format_name &f : FORMAT_NAMES)
    if (strcmp(f.name, name.s) == 0) return f.format;
  return SDL_PIXELFORMAT_UNKNOWN;
}

// Undefined for a format without a table row. The 32-bit names are SDL aliases that depend on the
// machine: on a little-endian one a surface in SDL_PIXELFORMAT_ABGR8888 reads as "rgba32", because
// its bytes lie in the order R, G, B, A.
JSValue pixel_format2js(JSContext *ctx, SDL_PixelFormat format) {
  for (const format_name &f : FORMAT_NAMES)
    if (f.format == format) return JS_NewString(ctx, f.name);
  return JS_UNDEFINED;
}

// Undefined is nearest; "nearest" too; any other text linear.
SDL_ScaleMode js2scale_mode(JSContext *ctx, JSValueConst v) {
  if (JS_IsUndefined(v)) return SDL_SCALEMODE_NEAREST;
  text_arg name(ctx, v);
  // A failed conversion leaves no exception behind and falls through to linear, like any unknown
  // name.
  if (!name.s) JS_FreeValue(ctx, JS_GetException(ctx));
  return name.s && strcmp(name.s, "nearest") == 0 ? SDL_SCALEMODE_NEAREST : SDL_SCALEMODE_LINEAR;
}

SDL_Surface *this_surface(JSContext *ctx, JSValueConst self) {
  surface_handle *h = this_of<surface_handle>(ctx, self, js_SDL_Surface_id);
  return h ? h->surface : nullptr;
}

// The colour as a pixel of the surface's own format, each channel clamped.
uint32_t surface_colour(JSContext *ctx, SDL_Surface *s, JSValueConst v) {
  HMM_Vec4 c = js2color(ctx, v);
  // The result suits this surface's format only. In a format without alpha, such as rgb565, the
  // alpha value is ignored.
  return SDL_MapSurfaceRGBA(s, channel_byte(c.X), channel_byte(c.Y), channel_byte(c.Z), channel_byte(c.W));
}

// 2 MiB, that is 2097152 bytes. The masks below need it to be a power of two.
const size_t HUGE_PAGE = size_t{2} << 20;

// Pairs with the js_malloc in array_buffer_copy: the block must go back to the runtime's
// allocator, not to free.
void free_array_buffer(JSRuntime *rt, void *, void *ptr) { js_free_rt(rt, ptr); }

// A copy of a large surface is bound by the faults of its fresh pages, not by
// copying: it asks for huge pages, where the system grants them on request.
JSValue array_buffer_copy(JSContext *ctx, const uint8_t *data, size_t n) {
  // From 4 MiB on, a block holds at least one whole aligned huge page wherever it starts; below
  // that there may be none to ask for. A 1024 x 1024 surface at 4 bytes a pixel is exactly 4 MiB
  // and takes the long way.
  if (n < 2 * HUGE_PAGE) return JS_NewArrayBufferCopy(ctx, data, n);
  auto *p = static_cast<uint8_t *>(js_malloc(ctx, n));
  if (!p) return JS_EXCEPTION;
  // The start is rounded up and the end down, so the request covers only whole huge pages inside
  // the block. A block of 5 MiB starting at address 1 MiB gives first = 2 MiB and last = 6 MiB:
  // two pages.
  uintptr_t first = (reinterpret_cast<uintptr_t>(p) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
  uintptr_t last = (reinterpret_cast<uintptr_t>(p) + n) & ~(HUGE_PAGE - 1);
  // This has to come before memcpy, whose first writes bring the pages in. The result is ignored
  // because it is only advice; the copy is the same without it.
  if (last > first) madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
  memcpy(p, data, n);
  JSValue buffer = JS_NewArrayBuffer(ctx, p, n, free_array_buffer, nullptr, false);
  // The buffer owns the block only once it exists, so on failure the block is freed here.
  if (JS_IsException(buffer)) js_free(ctx, p);
  return buffer;
}

SDL_Rect whole_pixels(SDL_FRect r) {
  return {double_to_i32(r.x), double_to_i32(r.y), double_to_i32(r.w), double_to_i32(r.h)};
}

}  // namespace

// The caller gives up the pixels either way. On success the surface must be wrapped as
// SURFACE_OWNED_HOST_PIXELS, since SDL does not free pixels it was handed.
SDL_Surface *surface_over_host_pixels(int width, int height, SDL_PixelFormat format, uint8_t *pixels, int pitch) {
  SDL_Surface *s = SDL_CreateSurfaceFrom(width, height, format, pixels, pitch);
  if (!s) free(pixels);
  return s;
}

JSValue rgba_surface_copy(JSContext *ctx, int width, int height, const uint8_t *pixels) {
  // Widened before multiplying: 30000 x 30000 x 4 is 3600000000, too large for a 32-bit int.
  const size_t bytes = size_t(width) * size_t(height) * 4;
  // malloc(0) may return null, which would look like running out of memory, so an empty picture
  // asks for one byte.
  auto *copy = static_cast<uint8_t *>(malloc(bytes ? bytes : 1));
  if (!copy) return JS_ThrowOutOfMemory(ctx);
  if (bytes) memcpy(copy, pixels, bytes);
  SDL_Surface *s = surface_over_host_pixels(width, height, SDL_PIXELFORMAT_RGBA32, copy, width * 4);
  if (!s) return JS_ThrowReferenceError(ctx, "failed to create SDL_Surface: %s", SDL_GetError());
  return SDL_Surface2js(ctx, s, SURFACE_OWNED_HOST_PIXELS);
}

namespace {

// Arguments are the destination rectangle, the source surface, the source rectangle and the scale
// mode. An undefined rectangle stays a null pointer, which SDL takes as the whole surface. When
// the sizes differ the picture is scaled: a 16 x 16 source into a 32 x 32 rectangle doubles.
JSValue js_surface_blit(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  SDL_Surface *dst = this_surface(ctx, self);
  if (!dst) return JS_EXCEPTION;
  SDL_Rect dst_rect = {}, src_rect = {};
  SDL_Rect *dst_given = nullptr, *src_given = nullptr;
  if (!JS_IsUndefined(arg(argc, argv, 0))) dst_rect = js2irect(ctx, argv[0]), dst_given = &dst_rect;
  if (!JS_IsUndefined(arg(argc, argv, 2))) src_rect = js2irect(ctx, argv[2]), src_given = &src_rect;
  SDL_Surface *src = js2SDL_Surface(ctx, arg(argc, argv, 1));
  if (!src) return JS_ThrowReferenceError(ctx, "Argument must be a surface.");
  SDL_ScaleMode mode = js2scale_mode(ctx, arg(argc, argv, 3));
  // Without blending, the source pixels replace those of the destination, alpha included. The
  // setting stays on the source surface after the call.
  SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_NONE);
  printf("src %p, dst %p, src rect %g,%g,%g,%g [%p], dst rect %g,%g,%g,%g [%p]\n", static_cast<void *>(src),
         static_cast<void *>(dst), double(src_rect.x), double(src_rect.y), double(src_rect.w), double(src_rect.h),
         static_cast<void *>(src_given), double(dst_rect.x), double(dst_rect.y), double(dst_rect.w), double(dst_rect.h),
         static_cast<void *>(dst_given));
  SDL_BlitSurfaceScaled(src, src_given, dst, dst_given, mode);
  return JS_UNDEFINED;
}

// The argument is the new size in pixels, not a factor: {64, 32} gives a 64 x 32 surface whatever
// the old size was.
JSValue js_surface_scale(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  SDL_Surface *s = this_surface(ctx, self);
  if (!s) return JS_EXCEPTION;
  HMM_Vec2 size = js2vec2(ctx, arg(argc, argv, 0));
  SDL_Surface *scaled =
      SDL_ScaleSurface(s, double_to_i32(size.X), double_to_i32(size.Y), js2scale_mode(ctx, arg(argc, argv, 1)));
  if (!scaled) return JS_ThrowReferenceError(ctx, "%s", SDL_GetError());
  return SDL_Surface2js(ctx, scaled);
}

// Filling writes the colour's pixel value as it is, so a half-transparent colour replaces what was
// there and does not blend with it.
JSValue js_surface_fill(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  SDL_Surface *s = this_surface(ctx, self);
  if (!s) return JS_EXCEPTION;
  SDL_Rect all = {0, 0, s->w, s->h};
  SDL_FillSurfaceRect(s, &all, surface_colour(ctx, s, arg(argc, argv, 0)));
  return JS_UNDEFINED;
}

// SDL clips the rectangle to the surface: one at x = -10 with width 30 fills columns 0 to 19.
JSValue js_surface_rect(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  SDL_Surface *s = this_surface(ctx, self);
  if (!s) return JS_EXCEPTION;
  SDL_Rect r = whole_pixels(js2rect(ctx, arg(argc, argv, 0)));
  SDL_FillSurfaceRect(s, &r, surface_colour(ctx, s, arg(argc, argv, 1)));
  return JS_UNDEFINED;
}

// The copy has pixels of its own and is owned by its object, so duplicating a borrowed surface
// gives a picture that outlives the loan.
JSValue js_surface_dup(JSContext *ctx, JSValueConst self, int, JSValueConst *) {
  SDL_Surface *s = this_surface(ctx, self);
  if (!s) return JS_EXCEPTION;
  SDL_Surface *copy = SDL_DuplicateSurface(s);
  if (!copy) return JS_ThrowReferenceError(ctx, "could not blit to dup'd surface: %s", SDL_GetError());
  return SDL_Surface2js(ctx, copy);
}

// Copies whole rows of pitch bytes, padding included. With five rgb24 pixels (15 bytes) and a
// pitch of 16, each row ends in one unused byte, so a script must step by pitch and not by width.
JSValue js_surface_pixels(JSContext *ctx, JSValueConst self, int, JSValueConst *) {
  SDL_Surface *s = this_surface(ctx, self);
  if (!s) return JS_EXCEPTION;
  // Some surfaces, such as run-length encoded ones, have readable pixels only while locked, so the
  // copy is made before the unlock.
  bool locked = SDL_MUSTLOCK(s);
  if (locked && !SDL_LockSurface(s)) return JS_ThrowInternalError(ctx, "Lock surface failed: %s", SDL_GetError());
  const size_t bytes = s->pixels ? size_t(s->pitch) * size_t(s->h) : 0;
  // Gives the copy a valid address when there are no bytes; the result is then an empty
  // ArrayBuffer.
  static const uint8_t nothing = 0;
  JSValue out = array_buffer_copy(ctx, bytes ? static_cast<const uint8_t *>(s->pixels) : &nothing, bytes);
  if (locked) SDL_UnlockSurface(s);
  return out;
}

JSValue js_surface_convert(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  SDL_Surface *s = this_surface(ctx, self);
  if (!s) return JS_EXCEPTION;
  SDL_Surface *converted = SDL_ConvertSurface(s, js2pixel_format(ctx, arg(argc, argv, 0)));
  if (!converted) return JS_ThrowInternalError(ctx, "Convert failed: %s", SDL_GetError());
  return SDL_Surface2js(ctx, converted);
}

JSValue js_surface_width(JSContext *ctx, JSValueConst self, int, JSValueConst *) {
  SDL_Surface *s = this_surface(ctx, self);
  return s ? number2js(ctx, s->w) : JS_EXCEPTION;
}

JSValue js_surface_height(JSContext *ctx, JSValueConst self, int, JSValueConst *) {
  SDL_Surface *s = this_surface(ctx, self);
  return s ? number2js(ctx, s->h) : JS_EXCEPTION;
}

JSValue js_surface_pitch(JSContext *ctx, JSValueConst self, int, JSValueConst *) {
  SDL_Surface *s = this_surface(ctx, self);
  return s ? number2js(ctx, s->pitch) : JS_EXCEPTION;
}

JSValue js_surface_format(JSContext *ctx, JSValueConst self, int, JSValueConst *) {
  SDL_Surface *s = this_surface(ctx, self);
  return s ? pixel_format2js(ctx, s->format) : JS_EXCEPTION;
}

}  // namespace

JSValue js_make_surface(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  HMM_Vec2 size = js2vec2(ctx, arg(argc, argv, 0));
  SDL_Surface *s = SDL_CreateSurface(double_to_i32(size.X), double_to_i32(size.Y), SDL_PIXELFORMAT_RGBA32);
  if (!s) return JS_ThrowReferenceError(ctx, "%s", SDL_GetError());
  return SDL_Surface2js(ctx, s);
}

// SDL reads pitch x height bytes, so a shorter buffer is no source.
JSValue js_surface_from_pixels(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  JSValueConst desc = arg(argc, argv, 0);
  int width = double_to_i32(js_getnum_str(ctx, desc, "width"));
  int height = double_to_i32(js_getnum_str(ctx, desc, "height"));
  JSValue format_value = js_getproperty(ctx, desc, "format");
  SDL_PixelFormat format = js2pixel_format(ctx, format_value);
  JS_FreeValue(ctx, format_value);
  int pitch = double_to_i32(js_getnum_str(ctx, desc, "pitch"));
  JSValue buffer = js_getproperty(ctx, desc, "buffer");
  size_t len = 0;
  const uint8_t *bytes = array_buffer_bytes(ctx, buffer, &len);
  // Multiplied in 64 bits, as pitch x height can pass the 32-bit range. A 64 x 64 rgba32 picture
  // with a pitch of 256 needs 16384 bytes; a buffer of 16383 is refused.
  const int64_t needed = int64_t(pitch) * int64_t(height);
  if (!bytes || width == 0 || height == 0 || format == SDL_PIXELFORMAT_UNKNOWN ||
      (needed > 0 && uint64_t(needed) > len)) {
    JS_FreeValue(ctx, buffer);
    return JS_ThrowReferenceError(ctx, "Invalid source.");
  }
  // Takes the whole buffer, including bytes past the last row. It must happen before the buffer
  // value is released below, as bytes points into it.
  auto *copy = static_cast<uint8_t *>(malloc(len ? len : 1));
  if (copy && len) memcpy(copy, bytes, len);
  JS_FreeValue(ctx, buffer);
  if (!copy) return JS_ThrowOutOfMemory(ctx);
  SDL_Surface *s = surface_over_host_pixels(width, height, format, copy, pitch);
  if (!s) return JS_ThrowInternalError(ctx, "Unable to create surface: %s", SDL_GetError());
  return SDL_Surface2js(ctx, s, SURFACE_OWNED_HOST_PIXELS);
}

namespace {

// The entries with a null setter are read-only properties for scripts.
const js_member_entry SURFACE_MEMBERS[] = {
    js_method("blit", 4, js_surface_blit),
    js_method("scale", 2, js_surface_scale),
    js_method("fill", 1, js_surface_fill),
    js_method("rect", 2, js_surface_rect),
    js_method("dup", 0, js_surface_dup),
    js_method("pixels", 0, js_surface_pixels),
    js_method("convert", 1, js_surface_convert),
    js_getset("width", js_surface_width, nullptr),
    js_getset("height", js_surface_height, nullptr),
    js_getset("pitch", js_surface_pitch, nullptr),
    js_getset("format", js_surface_format, nullptr),
};

}  // namespace

const native_class SDL_Surface_class = {"SDL_Surface",
                                        &js_SDL_Surface_id,
                                        js_SDL_Surface_finalizer,
                                        nullptr,
                                        {SURFACE_MEMBERS, std::size(SURFACE_MEMBERS)}};
