// Native classes: a script object of class <Type> owns one native handle in
// its opaque slot. Class ids are process-wide; prototypes are per actor and
// published under vantrel.c_types.
#pragma once
#include <SDL3/SDL.h>
#include <physfs.h>
#include "jsffi/funclist.h"
#include "quickjs.h"

// js_<T>_id, <T>2js (takes ownership), js2<T> (null for a value of another
// class), <T>_free (the release) and js_<T>_finalizer.
#define NATIVE_CLASS_DECLARE(T)                  \
  extern JSClassID js_##T##_id;                  \
  JSValue T##2js(JSContext *ctx, T *p);          \
  T *js2##T(JSContext *ctx, JSValueConst v);     \
  void T##_free(JSRuntime *rt, T *p);            \
  void js_##T##_finalizer(JSRuntime *rt, JSValue v);

struct rtree;

NATIVE_CLASS_DECLARE(rtree)
NATIVE_CLASS_DECLARE(SDL_Window)
NATIVE_CLASS_DECLARE(SDL_Texture)
NATIVE_CLASS_DECLARE(SDL_Cursor)
NATIVE_CLASS_DECLARE(SDL_Camera)
NATIVE_CLASS_DECLARE(SDL_AudioStream)
NATIVE_CLASS_DECLARE(SDL_GPUDevice)
NATIVE_CLASS_DECLARE(SDL_GPUTexture)
NATIVE_CLASS_DECLARE(SDL_GPUCommandBuffer)
NATIVE_CLASS_DECLARE(SDL_GPURenderPass)
NATIVE_CLASS_DECLARE(SDL_GPUComputePass)
NATIVE_CLASS_DECLARE(SDL_GPUCopyPass)
NATIVE_CLASS_DECLARE(SDL_GPUFence)
NATIVE_CLASS_DECLARE(SDL_GPUTransferBuffer)
NATIVE_CLASS_DECLARE(SDL_GPUShader)
NATIVE_CLASS_DECLARE(SDL_GPUSampler)
NATIVE_CLASS_DECLARE(SDL_GPUGraphicsPipeline)
NATIVE_CLASS_DECLARE(SDL_GPUComputePipeline)
NATIVE_CLASS_DECLARE(SDL_GPUBuffer)
NATIVE_CLASS_DECLARE(PHYSFS_File)

// A transform node (source/transform.h); its release is the hierarchy's
// transform_free.
struct transform;
NATIVE_CLASS_DECLARE(transform)
void js_transform_mark(JSRuntime *rt, JSValueConst v, JS_MarkFunc *mark);

// What releasing a surface object does: destroy the surface (SDL frees the
// pixels it allocated; pixels a caller lent stay theirs), also free pixels the
// host allocated with malloc, or nothing for a borrowed surface (a camera
// frame belongs to its camera).
enum surface_pixels { SURFACE_OWNED, SURFACE_OWNED_HOST_PIXELS, SURFACE_BORROWED };

struct surface_handle {
  SDL_Surface *surface;
  surface_pixels pixels;
};

extern JSClassID js_SDL_Surface_id;
JSValue SDL_Surface2js(JSContext *ctx, SDL_Surface *s, surface_pixels pixels = SURFACE_OWNED);
SDL_Surface *js2SDL_Surface(JSContext *ctx, JSValueConst v);
void SDL_Surface_free(JSRuntime *rt, surface_handle *h);
void js_SDL_Surface_finalizer(JSRuntime *rt, JSValue v);

// Closes the object's file now; its finalizer then has nothing left to close.
void PHYSFS_File_close(JSValueConst obj);

// The process-wide GPU device, made by the window's make_gpu.
extern SDL_GPUDevice *global_gpu;

struct native_class {
  const char *name;
  JSClassID *id;
  JSClassFinalizer *finalizer;
  JSClassGCMark *mark;
  js_member_list members;
  int accessor_flags = JS_PROP_CONFIGURABLE;
};

// Allocates *id once for the process; safe from any thread.
JSClassID native_class_id(JSClassID *id);
// Registers a class in the context's runtime with a fresh prototype, which
// is also stored as c_types[name].
void register_native_class(JSContext *ctx, JSValueConst c_types, const native_class &c);
// The host's classes, in registration order.
void register_host_classes(JSContext *ctx, JSValueConst c_types);
