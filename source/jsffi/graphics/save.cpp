// Saving RGBA pixels as PNG or JPEG to a path of the host's file system (the
// game's scripts are trusted with it). The rows are checked against the
// buffer before the writer reads them.
#include "jsffi/graphics/functions.h"
#include "graphics.h"
#include "host/args.h"
#include "host/convert.h"

namespace {

struct image_args {
  int width, height;
  const uint8_t *pixels;
  size_t size;
};

image_args read_image_args(JSContext *ctx, int argc, JSValueConst *argv) {
  image_args a;
  a.width = double_to_i32(js2number(ctx, arg(argc, argv, 1)));
  a.height = double_to_i32(js2number(ctx, arg(argc, argv, 2)));
  a.pixels = array_buffer_bytes(ctx, arg(argc, argv, 3), &a.size);
  return a;
}

}  // namespace

JSValue js_save_png(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  text_arg path(ctx, arg(argc, argv, 0));
  if (!path.s) return JS_EXCEPTION;
  image_args a = read_image_args(ctx, argc, argv);
  int stride = double_to_i32(js2number(ctx, arg(argc, argv, 4)));
  if (const char *why = image_rows_problem(a.width, a.height, a.size, stride))
    return JS_ThrowInternalError(ctx, "Could not write png: %s", why);
  if (!write_png(path.s, a.width, a.height, a.pixels, stride)) return JS_ThrowInternalError(ctx, "Could not write png");
  return JS_UNDEFINED;
}

JSValue js_save_jpg(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  text_arg path(ctx, arg(argc, argv, 0));
  if (!path.s) return JS_EXCEPTION;
  image_args a = read_image_args(ctx, argc, argv);
  int quality = double_to_i32(js2number(ctx, arg(argc, argv, 5)));
  if (const char *why = image_rows_problem(a.width, a.height, a.size, 0))
    return JS_ThrowInternalError(ctx, "Could not write jpg: %s", why);
  if (!write_jpg(path.s, a.width, a.height, a.pixels, quality))
    return JS_ThrowInternalError(ctx, "Could not write jpg");
  return JS_UNDEFINED;
}
