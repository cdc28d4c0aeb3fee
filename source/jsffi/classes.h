// Native classes: a script object of class <Type> owns one native handle in
// its opaque slot. Class ids are process-wide; prototypes are per actor and
// published under vantrel.c_types. Each class lives with its module; this is
// the pattern they share and the ordered table of the host's classes.
#pragma once
#include <SDL3/SDL.h>
#include <physfs.h>
#include "host/funclist.h"
#include "profiler/profiler.h"
#include "quickjs.h"

// js_<T>_id, <T>2js (takes ownership), js2<T> (null for a value of another
// class), <T>_free (the release) and js_<T>_finalizer.
#define NATIVE_CLASS_DECLARE(T)                  \
  extern JSClassID js_##T##_id;                  \
  JSValue T##2js(JSContext *ctx, T *p);          \
  T *js2##T(JSContext *ctx, JSValueConst v);     \
  void T##_free(JSRuntime *rt, T *p);            \
  void js_##T##_finalizer(JSRuntime *rt, JSValue v);

// The same for a class whose objects hold a record R around the handle:
// js2<T> gives the handle (null once it is gone), <T>2js wraps a bare handle
// in a record that knows nothing more of it.
#define NATIVE_RECORD_CLASS_DECLARE(T, R)        \
  struct R;                                      \
  extern JSClassID js_##T##_id;                  \
  JSValue T##2js(JSContext *ctx, T *p);          \
  T *js2##T(JSContext *ctx, JSValueConst v);     \
  void T##_free(JSRuntime *rt, R *p);            \
  void js_##T##_finalizer(JSRuntime *rt, JSValue v);

// A new object of a class, its prototype made first for a host class that
// has none yet.
JSValue new_host_object(JSContext *ctx, JSClassID id);

// A new object of the class holding p; on failure p is released, since
// nobody else will own it.
template <typename T>
JSValue wrap_native(JSContext *ctx, JSClassID id, T *p, void (*release)(JSRuntime *, T *), const char *name) {
  JSValue obj = new_host_object(ctx, id);
  if (JS_IsException(obj)) {
    release(JS_GetRuntime(ctx), p);
    return obj;
  }
  JS_SetOpaque(obj, p);
  prof_alloc(p, 1, name);
  return obj;
}

// The profiler's release report of an object's handle; nothing for an
// object that already let its handle go.
inline void report_release(const void *p, const char *name) {
  if (p) prof_free(p, name);
}

// Everything of the pattern but the wrapper, with the release body given.
#define NATIVE_CLASS_BASE(T, release)                                                               \
  JSClassID js_##T##_id = 0;                                                                        \
  void T##_free(JSRuntime *rt, T *p) {                                                              \
    if (p) release;                                                                                 \
  }                                                                                                 \
  void js_##T##_finalizer(JSRuntime *rt, JSValue v) {                                               \
    T *p = static_cast<T *>(JS_GetOpaque(v, js_##T##_id));                                          \
    report_release(p, #T);                                                                          \
    T##_free(rt, p);                                                                                \
  }                                                                                                 \
  T *js2##T(JSContext *ctx, JSValueConst v) { return static_cast<T *>(JS_GetOpaque(v, js_##T##_id)); }

#define NATIVE_CLASS(T, release) \
  NATIVE_CLASS_BASE(T, release)  \
  JSValue T##2js(JSContext *ctx, T *p) { return wrap_native(ctx, js_##T##_id, p, T##_free, #T); }

struct native_class {
  const char *name;
  JSClassID *id;
  JSClassFinalizer *finalizer;
  JSClassGCMark *mark;
  js_member_list members;
  int accessor_flags = JS_PROP_CONFIGURABLE;
};

// The record of a class without members of its own.
#define NATIVE_CLASS_RECORD(T) \
  const native_class T##_class = {#T, &js_##T##_id, js_##T##_finalizer, nullptr, {nullptr, 0}};

// Allocates *id once for the process; safe from any thread.
JSClassID native_class_id(JSClassID *id);
// Registers a class in the context's runtime with a fresh prototype, which
// is also stored as c_types[name].
void register_native_class(JSContext *ctx, JSValueConst c_types, const native_class &c);
// vantrel.c_types, or undefined with nothing pending when it cannot be read.
JSValue published_types(JSContext *ctx);
// The host's classes, in registration order; each prototype is made when
// first read from c_types or first needed by new_host_object.
void register_host_classes(JSContext *ctx, JSValueConst c_types);
// A module's class, for module entry points that run many times: the class
// once per runtime, its prototype once per context (also stored as
// vantrel.c_types[name]), so every object of the class shares it. False when
// out of memory.
bool register_module_class(JSContext *ctx, const native_class &c);

// The host's classes, each defined with its module.
struct rtree;
struct transform;
struct renderer_ctx;
NATIVE_CLASS_DECLARE(rtree)
NATIVE_CLASS_DECLARE(SDL_Window)
NATIVE_CLASS_DECLARE(SDL_Texture)
NATIVE_CLASS_DECLARE(SDL_Cursor)
NATIVE_CLASS_DECLARE(SDL_AudioStream)
NATIVE_CLASS_DECLARE(renderer_ctx)
NATIVE_CLASS_DECLARE(SDL_GPUDevice)
NATIVE_RECORD_CLASS_DECLARE(SDL_GPUTexture, gpu_texture)
NATIVE_RECORD_CLASS_DECLARE(SDL_GPUCommandBuffer, gpu_commands)
NATIVE_RECORD_CLASS_DECLARE(SDL_GPURenderPass, gpu_pass)
NATIVE_RECORD_CLASS_DECLARE(SDL_GPUComputePass, gpu_pass)
NATIVE_CLASS_DECLARE(SDL_GPUCopyPass)
NATIVE_CLASS_DECLARE(SDL_GPUFence)
NATIVE_RECORD_CLASS_DECLARE(SDL_GPUTransferBuffer, gpu_transfer_buffer)
NATIVE_RECORD_CLASS_DECLARE(SDL_GPUShader, gpu_shader)
NATIVE_CLASS_DECLARE(SDL_GPUSampler)
NATIVE_RECORD_CLASS_DECLARE(SDL_GPUGraphicsPipeline, gpu_graphics_pipeline)
NATIVE_RECORD_CLASS_DECLARE(SDL_GPUComputePipeline, gpu_compute_pipeline)
// A GPU buffer object holds a record: the handle (none when SDL refused it)
// with the usage and byte size it was made with, so an array is never copied
// into a buffer made for a smaller or different one.
struct gpu_buffer {
  SDL_GPUBuffer *handle;
  SDL_GPUBufferUsageFlags usage;
  uint32_t size;
};
extern JSClassID js_SDL_GPUBuffer_id;
// Takes ownership of handle, which may be null.
JSValue SDL_GPUBuffer2js(JSContext *ctx, SDL_GPUBuffer *handle, SDL_GPUBufferUsageFlags usage, uint32_t size);
// The record, or null for a value of another class.
gpu_buffer *js2gpu_buffer(JSContext *ctx, JSValueConst v);
// The handle, or null.
SDL_GPUBuffer *js2SDL_GPUBuffer(JSContext *ctx, JSValueConst v);
void SDL_GPUBuffer_free(JSRuntime *rt, gpu_buffer *b);
void js_SDL_GPUBuffer_finalizer(JSRuntime *rt, JSValue v);
NATIVE_CLASS_DECLARE(PHYSFS_File)
// A transform node (transform.h); its release is the hierarchy's
// transform_free.
NATIVE_CLASS_DECLARE(transform)
// A baked font (font.h); its release frees the record, not the atlas.
struct font;
NATIVE_CLASS_DECLARE(font)
// A video stream (datastream.h); its release also lets go of its callback.
struct datastream;
NATIVE_CLASS_DECLARE(datastream)
// SDL_Surface is declared in jsffi/graphics/surface.h, SDL_Camera in
// jsffi/camera.h: their objects hold records of their own.


extern const native_class rtree_class;
extern const native_class SDL_Window_class;
extern const native_class SDL_Surface_class;
extern const native_class SDL_Texture_class;
extern const native_class SDL_Cursor_class;
extern const native_class SDL_Camera_class;
extern const native_class SDL_AudioStream_class;
extern const native_class renderer_ctx_class;
extern const native_class SDL_GPUDevice_class;
extern const native_class SDL_GPUTexture_class;
extern const native_class SDL_GPUCommandBuffer_class;
extern const native_class SDL_GPURenderPass_class;
extern const native_class SDL_GPUComputePass_class;
extern const native_class SDL_GPUCopyPass_class;
extern const native_class SDL_GPUFence_class;
extern const native_class SDL_GPUTransferBuffer_class;
extern const native_class SDL_GPUShader_class;
extern const native_class SDL_GPUSampler_class;
extern const native_class SDL_GPUGraphicsPipeline_class;
extern const native_class SDL_GPUComputePipeline_class;
extern const native_class sprite_class;
extern const native_class SDL_GPUBuffer_class;
extern const native_class PHYSFS_File_class;
extern const native_class transform_class;
extern const native_class font_class;
extern const native_class datastream_class;
