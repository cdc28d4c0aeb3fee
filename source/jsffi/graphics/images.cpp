// Decoding into surfaces: single images, GIF animations and Aseprite
// documents. Decoded pixels come from the plain allocator, so a single image
// becomes a surface without a copy.
#include "jsffi/graphics/functions.h"
#include "aseprite/aseprite.h"
#include "graphics.h"
#include "host/args.h"
#include "host/convert.h"
#include "jsffi/graphics/surface.h"

namespace {

// Turns encoded bytes from a script's ArrayBuffer into script objects that hold surfaces. Each
// entry point decodes the whole input into a native document first, then builds its result through
// small helpers that take values over and report failure as false or JS_EXCEPTION. A texture or
// one-frame GIF passes its pixel block to the surface, while animations copy each frame out of the
// shared decoded data. The Aseprite path also bounds the total size of those copies before it
// makes the first one.
const char *const GIF_FAILED = "could not load gif from supplied array buffer";
const char *const ASEPRITE_FAILED = "could not load aseprite from supplied array buffer";

// Takes v over; false with the exception pending when it could not be set.
bool set_property(JSContext *ctx, JSValueConst obj, const char *name, JSValue v) {
  // An exception is accepted as input so that callers can nest the call that makes the value; the
  // pending error then passes through as false.
  if (JS_IsException(v)) return false;
  return JS_SetPropertyStr(ctx, obj, name, v) >= 0;
}

bool push(JSContext *ctx, JSValueConst arr, uint32_t i, JSValue v) {
  if (JS_IsException(v)) return false;
  return JS_SetPropertyUint32(ctx, arr, i, v) >= 0;
}

// Drops a partly built result.
JSValue fail_with(JSContext *ctx, JSValue partial) {
  // Freeing the container also releases whatever was already attached to it, so callers need no
  // cleanup for finished entries.
  JS_FreeValue(ctx, partial);
  return JS_EXCEPTION;
}

JSValue gif_frames(JSContext *ctx, const decoded_gif &gif) {
  JSValue frames = JS_NewArray(ctx);
  if (JS_IsException(frames)) return frames;
  // Frames lie back to back in one block: at 32x16 a frame takes 2048 bytes and frame 3 starts at
  // byte 6144.
  const size_t frame_bytes = size_t(gif.width) * size_t(gif.height) * 4;
  for (int i = 0; i < gif.frame_count; i++) {
    JSValue frame = JS_NewObject(ctx);
    // The array owns the frame from here on and the local is only borrowed, so the failure below
    // frees the array alone.
    if (!push(ctx, frames, uint32_t(i), frame)) return fail_with(ctx, frames);
    // Delays arrive in milliseconds and leave in seconds: 50 becomes 0.05.
    if (!set_property(ctx, frame, "time", number2js(ctx, gif.delays_ms[i] / 1000.0)) ||
        !set_property(ctx, frame, "surface",
                      rgba_surface_copy(ctx, gif.width, gif.height, gif.pixels.get() + frame_bytes * size_t(i))))
      return fail_with(ctx, frames);
  }
  return frames;
}

// The index is not checked here; callers pass one below doc.frames.size().
JSValue aseprite_frame_object(JSContext *ctx, const aseprite_document &doc, size_t i) {
  JSValue frame = JS_NewObject(ctx);
  if (JS_IsException(frame)) return frame;
  if (!set_property(ctx, frame, "surface",
                    rgba_surface_copy(ctx, doc.width, doc.height, doc.frames[i].pixels.data())) ||
      !set_property(ctx, frame, "time", number2js(ctx, doc.frames[i].duration_ms / 1000.0)))
    return fail_with(ctx, frame);
  return frame;
}

// The result is numbered from zero whatever the first frame is: first 2 and count 3 put document
// frames 2, 3 and 4 at indices 0, 1 and 2.
JSValue aseprite_frame_list(JSContext *ctx, const aseprite_document &doc, size_t first, size_t count) {
  JSValue frames = JS_NewArray(ctx);
  if (JS_IsException(frames)) return frames;
  for (size_t i = 0; i < count; i++)
    if (!push(ctx, frames, uint32_t(i), aseprite_frame_object(ctx, doc, first + i))) return fail_with(ctx, frames);
  return frames;
}

// Null stands for a direction without a name, and the tag object then gets no "loop" property.
const char *loop_name(int direction) {
  switch (direction) {
    case ASEPRITE_FORWARD: return "forward";
    case ASEPRITE_BACKWARD: return "backward";
    case ASEPRITE_PINGPONG: return "pingpong";
    default: return nullptr;
  }
}

JSValue aseprite_tag_object(JSContext *ctx, const aseprite_document &doc, const aseprite_tag &tag) {
  JSValue obj = JS_NewObject(ctx);
  if (JS_IsException(obj)) return obj;
  const char *loop = loop_name(tag.direction);
  // Both ends of a tag are included, hence the + 1: from 2 to 4 gives three frames, and from equal
  // to to gives one.
  if (!set_property(ctx, obj, "repeat", number2js(ctx, tag.repeat)) ||
      (loop && !set_property(ctx, obj, "loop", JS_NewString(ctx, loop))) ||
      !set_property(ctx, obj, "frames", aseprite_frame_list(ctx, doc, size_t(tag.from), size_t(tag.to - tag.from) + 1)))
    return fail_with(ctx, obj);
  return obj;
}

// One own property per tag, defined rather than assigned: a tag's name is
// the file's text, "__proto__" included.
JSValue aseprite_tag_objects(JSContext *ctx, const aseprite_document &doc) {
  JSValue result = JS_NewObject(ctx);
  if (JS_IsException(result)) return result;
  for (const aseprite_tag &tag : doc.tags) {
    JSValue value = aseprite_tag_object(ctx, doc, tag);
    if (JS_IsException(value)) return fail_with(ctx, result);
    JSAtom name = JS_NewAtomLen(ctx, tag.name.data(), tag.name.size());
    if (name == JS_ATOM_NULL) {
      // The value has no owner yet, so it must be freed apart from the result.
      JS_FreeValue(ctx, value);
      return fail_with(ctx, result);
    }
    // This call consumes the value even when it fails, so only the atom is left to free. A later
    // tag with the same name replaces the earlier one.
    int defined = JS_DefinePropertyValue(ctx, result, name, value, JS_PROP_C_W_E);
    JS_FreeAtom(ctx, name);
    if (defined < 0) return fail_with(ctx, result);
  }
  return result;
}

// Every frame object copies its pixels, and tags may share frames: the
// copies together stay within what the reader decodes at most.
bool aseprite_copies_fit(const aseprite_document &doc) {
  const size_t canvas = size_t(doc.width) * size_t(doc.height) * 4;
  // The limit is turned into a number of whole canvases, so the test compares counts and needs no
  // product that could overflow.
  const size_t cap = aseprite_limits{}.max_decoded_bytes / canvas;
  // With tags, only tagged ranges are copied, and a shared frame counts once per tag: 0 to 3 and 2
  // to 5 make 8 copies of 6 frames.
  size_t frames = doc.tags.empty() ? doc.frames.size() : 0;
  for (const aseprite_tag &tag : doc.tags) {
    frames += size_t(tag.to - tag.from) + 1;
    if (frames > cap) return false;
  }
  return frames <= cap;
}

}  // namespace

JSValue js_make_texture(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  size_t len = 0;
  const uint8_t *bytes = array_buffer_bytes(ctx, arg(argc, argv, 0), &len);
  if (!bytes) return JS_ThrowReferenceError(ctx, "could not load texture with array buffer");
  decoded_image image;
  if (const char *why = decode_image(bytes, len, image_limits{}, image))
    return JS_ThrowReferenceError(ctx, "no known image type from pixel data: %s", why);
  if (image.width <= 0 || image.height <= 0)
    return JS_ThrowReferenceError(ctx, "decoded image has invalid size: %dx%d", image.width, image.height);
  // The surface is laid over the decoded block, which release() gives up here. Rows are tightly
  // packed, so a width of 100 has a pitch of 400 bytes.
  SDL_Surface *s = surface_over_host_pixels(image.width, image.height, SDL_PIXELFORMAT_RGBA32, image.pixels.release(),
                                            4 * image.width);
  if (!s) return JS_ThrowReferenceError(ctx, "Error creating surface from data: %s", SDL_GetError());
  return SDL_Surface2js(ctx, s, SURFACE_OWNED_HOST_PIXELS);
}

JSValue js_make_gif(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  size_t len = 0;
  const uint8_t *bytes = array_buffer_bytes(ctx, arg(argc, argv, 0), &len);
  if (!bytes) return JS_ThrowReferenceError(ctx, "%s", GIF_FAILED);
  decoded_gif gif;
  if (const char *why = decode_gif(bytes, len, image_limits{}, gif))
    return JS_ThrowReferenceError(ctx, "%s: %s", GIF_FAILED, why);
  JSValue result = JS_NewObject(ctx);
  if (JS_IsException(result)) return result;
  // A still GIF gives {surface} without a copy, as its one frame is the whole block. Several
  // frames share a block, so gif_frames has to copy them.
  if (gif.frame_count == 1) {
    SDL_Surface *s =
        surface_over_host_pixels(gif.width, gif.height, SDL_PIXELFORMAT_RGBA32, gif.pixels.release(), 4 * gif.width);
    if (!s) {
      JS_FreeValue(ctx, result);
      return JS_ThrowReferenceError(ctx, "failed to create SDL_Surface: %s", SDL_GetError());
    }
    if (!set_property(ctx, result, "surface", SDL_Surface2js(ctx, s, SURFACE_OWNED_HOST_PIXELS)))
      return fail_with(ctx, result);
    return result;
  }
  if (!set_property(ctx, result, "frames", gif_frames(ctx, gif))) return fail_with(ctx, result);
  return result;
}

// A buffer that is no ArrayBuffer reaches the loader as no bytes, which it
// refuses with its own text.
JSValue js_make_aseprite(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  size_t len = 0;
  const uint8_t *bytes = array_buffer_bytes(ctx, arg(argc, argv, 0), &len);
  std::unique_ptr<aseprite_document> doc = aseprite_load(bytes, len);
  if (!doc) return JS_ThrowReferenceError(ctx, "%s: %s", ASEPRITE_FAILED, aseprite_GetError());
  // This must come before the first object is built, since the builders below copy pixels without
  // a check of their own.
  if (!aseprite_copies_fit(*doc))
    return JS_ThrowReferenceError(ctx, "%s: tags cover more frames than the reader's limit", ASEPRITE_FAILED);
  // Tags win over the frame count: even a document with one frame gives an object keyed by tag
  // name when it has a tag.
  if (!doc->tags.empty()) return aseprite_tag_objects(ctx, *doc);
  if (doc->frames.size() == 1) return aseprite_frame_object(ctx, *doc, 0);
  // An animation without tags plays all its frames, looping.
  JSValue result = JS_NewObject(ctx);
  if (JS_IsException(result)) return result;
  if (!set_property(ctx, result, "frames", aseprite_frame_list(ctx, *doc, 0, doc->frames.size())) ||
      !set_property(ctx, result, "loop", JS_TRUE))
    return fail_with(ctx, result);
  return result;
}
