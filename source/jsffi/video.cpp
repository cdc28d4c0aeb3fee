// The video module: MPEG-1 streams made from a file's bytes, whose frames
// reach a script callback as surfaces while the script advances them.
#include "jsffi/modules.h"
#include <cstdlib>
#include <new>
#include "datastream.h"
#include "host/args.h"
#include "host/convert.h"
#include "host/exception.h"
#include "host/funclist.h"
#include "jsffi/classes.h"
#include "jsffi/graphics/surface.h"

namespace {

// Where a stream's frames go: its callback, called in the stream's context.
struct frame_target {
  // Kept as a plain pointer with no reference taken, so the context must outlive frame delivery.
  JSContext *ctx;
  JSValue callback;  // one reference; undefined delivers nothing
};

// render.user is untyped; js_make_video stores a frame_target there, and the cast relies on
// nothing else being put in it.
frame_target *target_of(const datastream *ds) { return static_cast<frame_target *>(ds->render.user); }

// Works from the runtime, since a finalizer has no context to free with. The target is fetched and
// freed before ds_close, because the pointer to it lives inside the stream.
void release_stream(JSRuntime *rt, datastream *ds) {
  frame_target *t = target_of(ds);
  if (t) JS_FreeValueRT(rt, t->callback);
  delete t;
  ds_close(ds);
}

}  // namespace

NATIVE_CLASS(datastream, release_stream(rt, p))

namespace {

// The callback may hold the stream itself; without the mark that cycle
// could never be collected.
void js_datastream_mark(JSRuntime *rt, JSValueConst v, JS_MarkFunc *mark) {
  // Both pointers are tested: an object may have no stream attached, and a stream may have no
  // target.
  auto *ds = static_cast<datastream *>(JS_GetOpaque(v, js_datastream_id));
  if (ds && target_of(ds)) JS_MarkValue(rt, target_of(ds)->callback, mark);
}

// A surface over a new RGBA copy of the frame; the surface owns the pixels.
JSValue frame_surface(JSContext *ctx, const mpeg_frame &frame) {
  // The copy is released with free on the failure path below, so it has to come from the malloc
  // family.
  uint8_t *px = ds_frame_rgba(frame);
  if (!px) return JS_ThrowOutOfMemory(ctx);
  // The pitch is four bytes per pixel, so a frame 320 wide has rows of 1280 bytes. SDL neither
  // copies nor adopts the pixels here, which is why a failed call must free them and a good one
  // passes the ownership flag on.
  SDL_Surface *s = SDL_CreateSurfaceFrom(frame.width, frame.height, SDL_PIXELFORMAT_RGBA32, px, frame.width * 4);
  if (!s) {
    free(px);
    return JS_ThrowOutOfMemory(ctx);
  }
  return SDL_Surface2js(ctx, s, SURFACE_OWNED_HOST_PIXELS);
}

// The decoder's frame function. The callback is held for the call: it may
// replace itself.
void render_frame(void *user, const mpeg_frame &frame) {
  auto *t = static_cast<frame_target *>(user);
  // Tested before the frame is converted, so a stream with no callback pays for no pixel copy.
  if (JS_IsUndefined(t->callback)) return;
  JSContext *ctx = t->ctx;
  JSValue surface = frame_surface(ctx, frame);
  // This function returns nothing to the decoder, so an exception cannot be passed up as a return
  // value and is handed to uncaught_exception on the spot.
  if (JS_IsException(surface)) {
    uncaught_exception(ctx, surface);
    return;
  }
  JSValue fn = JS_DupValue(ctx, t->callback);
  JSValue result = JS_Call(ctx, fn, JS_UNDEFINED, 1, &surface);
  JS_FreeValue(ctx, fn);
  // Drops this function's reference; the surface lives on if the script stored it somewhere.
  JS_FreeValue(ctx, surface);
  uncaught_exception(ctx, result);
}

// Any status other than DS_OK is reported as a call made from within the callback.
JSValue refuse_reentry(JSContext *ctx, ds_status status) {
  if (status == DS_OK) return JS_UNDEFINED;
  return JS_ThrowReferenceError(ctx, "A video stream cannot be advanced or sought from its own callback.");
}

// The bytes of an ArrayBuffer; any other value has none.
const uint8_t *array_buffer_bytes(JSContext *ctx, JSValueConst v, size_t *size) {
  *size = 0;
  if (!JS_IsObject(v)) return nullptr;
  size_t n = 0;
  uint8_t *bytes = JS_GetArrayBuffer(ctx, &n, v);
  if (!bytes) {
    // JS_GetArrayBuffer throws for an object of another kind. The exception is cleared so that the
    // caller can go on with no bytes and raise its own error.
    JS_FreeValue(ctx, JS_GetException(ctx));
    return nullptr;
  }
  *size = n;
  return bytes;
}

// A missing argument or one that is not an ArrayBuffer reaches ds_openvideo as null with size 0; a
// null stream from there becomes the ReferenceError.
JSValue js_make_video(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  size_t size = 0;
  const uint8_t *bytes = array_buffer_bytes(ctx, arg(argc, argv, 0), &size);
  datastream *ds = ds_openvideo(bytes, size);
  if (!ds) return JS_ThrowReferenceError(ctx, "Video file was not valid.");
  // The nothrow form keeps a C++ exception from unwinding through the engine's C frames; on null
  // the stream just opened is closed here, as no object owns it yet.
  auto *t = new (std::nothrow) frame_target{ctx, JS_UNDEFINED};
  if (!t) {
    ds_close(ds);
    return JS_ThrowOutOfMemory(ctx);
  }
  // From here the stream carries its target, and release_stream frees the two together.
  ds->render = mpeg_sink{render_frame, t};
  return datastream2js(ctx, ds);
}

// A null from this_of is answered with JS_EXCEPTION, here and in the other stream members.
JSValue js_datastream_time(JSContext *ctx, JSValueConst self, int, JSValueConst *) {
  datastream *ds = this_of<datastream>(ctx, self, js_datastream_id);
  return ds ? number2js(ctx, ds_time(ds)) : JS_EXCEPTION;
}

JSValue js_datastream_seek(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  datastream *ds = this_of<datastream>(ctx, self, js_datastream_id);
  return ds ? refuse_reentry(ctx, ds_seek(ds, js2number(ctx, arg(argc, argv, 0)))) : JS_EXCEPTION;
}

JSValue js_datastream_advance(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  datastream *ds = this_of<datastream>(ctx, self, js_datastream_id);
  return ds ? refuse_reentry(ctx, ds_advance(ds, js2number(ctx, arg(argc, argv, 0)))) : JS_EXCEPTION;
}

JSValue js_datastream_duration(JSContext *ctx, JSValueConst self, int, JSValueConst *) {
  datastream *ds = this_of<datastream>(ctx, self, js_datastream_id);
  return ds ? number2js(ctx, ds_length(ds)) : JS_EXCEPTION;
}

JSValue js_datastream_framerate(JSContext *ctx, JSValueConst self, int, JSValueConst *) {
  datastream *ds = this_of<datastream>(ctx, self, js_datastream_id);
  return ds ? number2js(ctx, ds_framerate(ds)) : JS_EXCEPTION;
}

JSValue js_datastream_get_callback(JSContext *ctx, JSValueConst self, int, JSValueConst *) {
  datastream *ds = this_of<datastream>(ctx, self, js_datastream_id);
  // The getter gives the script its own reference, leaving the stream's one in place. Before a
  // callback is set this is undefined.
  return ds ? JS_DupValue(ctx, target_of(ds)->callback) : JS_EXCEPTION;
}

JSValue js_datastream_set_callback(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  datastream *ds = this_of<datastream>(ctx, self, js_datastream_id);
  if (!ds) return JS_EXCEPTION;
  frame_target *t = target_of(ds);
  // The new value is stored before the old one is freed, as freeing can run finalizers and the
  // target must not point at a dead value then. Taking the new reference first also keeps a
  // function alive when it is assigned over itself.
  JSValue old = t->callback;
  t->callback = JS_DupValue(ctx, arg(argc, argv, 0));
  JS_FreeValue(ctx, old);
  return JS_UNDEFINED;
}

const js_function_entry VIDEO_FUNCTIONS[] = {
    {"make_video", 1, js_make_video},
};

const js_member_entry js_datastream_funcs[] = {
    js_method("time", 0, js_datastream_time),
    js_method("seek", 1, js_datastream_seek),
    js_method("advance", 1, js_datastream_advance),
    js_method("duration", 0, js_datastream_duration),
    js_method("framerate", 0, js_datastream_framerate),
    js_getset("callback", js_datastream_get_callback, js_datastream_set_callback),
};

}  // namespace

// The mark function is registered beside the finalizer because this class holds a script value
// outside its object's properties, where the collector would not find it.
const native_class datastream_class = {"datastream", &js_datastream_id, js_datastream_finalizer, js_datastream_mark,
                                       {js_datastream_funcs, std::size(js_datastream_funcs)}};

JSValue js_video_use(JSContext *ctx) {
  JSValue mod = JS_NewObject(ctx);
  set_functions(ctx, mod, VIDEO_FUNCTIONS);
  return mod;
}
