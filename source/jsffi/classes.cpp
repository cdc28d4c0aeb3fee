#include "jsffi/classes.h"
#include <cstdlib>
#include <mutex>
#include "jsffi/convert.h"
#include "jsffi/io.h"
#include "jsffi/rtree.h"
#include "jsffi/transform.h"
#include "jsffi/window.h"
#include "profiler.h"

SDL_GPUDevice *global_gpu = nullptr;

namespace {

std::mutex class_id_mutex;

// A new object of the class holding p; on failure p is released, since
// nobody else will own it.
template <typename T>
JSValue wrap(JSContext *ctx, JSClassID id, T *p, void (*release)(JSRuntime *, T *), const char *name) {
  JSValue obj = JS_NewObjectClass(ctx, static_cast<int>(id));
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
void report_release(const void *p, const char *name) {
  if (p) prof_free(p, name);
}

}  // namespace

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
  JSValue T##2js(JSContext *ctx, T *p) { return wrap(ctx, js_##T##_id, p, T##_free, #T); }

// The window and the GPU device are process-wide and outlive any object that
// wraps them: every window and GPU call reaches them through the globals.
NATIVE_CLASS(SDL_Window, { if (p != global_window) SDL_DestroyWindow(p); })
NATIVE_CLASS_BASE(SDL_Texture, SDL_DestroyTexture(p))
NATIVE_CLASS(SDL_Cursor, SDL_DestroyCursor(p))
NATIVE_CLASS(SDL_Camera, SDL_CloseCamera(p))
NATIVE_CLASS(SDL_AudioStream, SDL_DestroyAudioStream(p))
NATIVE_CLASS(SDL_GPUDevice, { if (p != global_gpu) SDL_DestroyGPUDevice(p); })
NATIVE_CLASS(SDL_GPUTexture, SDL_ReleaseGPUTexture(global_gpu, p))
// SDL owns command buffers and passes; their objects only forget them.
NATIVE_CLASS(SDL_GPUCommandBuffer, {})
NATIVE_CLASS(SDL_GPURenderPass, {})
NATIVE_CLASS(SDL_GPUComputePass, {})
NATIVE_CLASS(SDL_GPUCopyPass, {})
NATIVE_CLASS(SDL_GPUFence, SDL_ReleaseGPUFence(global_gpu, p))
NATIVE_CLASS(SDL_GPUTransferBuffer, SDL_ReleaseGPUTransferBuffer(global_gpu, p))
NATIVE_CLASS(SDL_GPUShader, SDL_ReleaseGPUShader(global_gpu, p))
NATIVE_CLASS(SDL_GPUSampler, SDL_ReleaseGPUSampler(global_gpu, p))
NATIVE_CLASS(SDL_GPUGraphicsPipeline, SDL_ReleaseGPUGraphicsPipeline(global_gpu, p))
NATIVE_CLASS(SDL_GPUComputePipeline, SDL_ReleaseGPUComputePipeline(global_gpu, p))
NATIVE_CLASS(SDL_GPUBuffer, SDL_ReleaseGPUBuffer(global_gpu, p))
NATIVE_CLASS(PHYSFS_File, PHYSFS_close(p))

JSValue SDL_Texture2js(JSContext *ctx, SDL_Texture *p) {
  JSValue obj = wrap(ctx, js_SDL_Texture_id, p, SDL_Texture_free, "SDL_Texture");
  if (JS_IsException(obj)) return obj;
  JS_SetPropertyStr(ctx, obj, "width", number2js(ctx, p->w));
  JS_SetPropertyStr(ctx, obj, "height", number2js(ctx, p->h));
  return obj;
}

JSClassID js_SDL_Surface_id = 0;

void SDL_Surface_free(JSRuntime *rt, surface_handle *h) {
  if (!h) return;
  SDL_Surface *s = h->surface;
  if (h->pixels == SURFACE_OWNED) {
    SDL_DestroySurface(s);
  } else if (h->pixels == SURFACE_OWNED_HOST_PIXELS) {
    // Someone else holding the surface still uses the pixels.
    void *pixels = s->pixels;
    bool last = s->refcount <= 1;
    SDL_DestroySurface(s);
    if (last) free(pixels);
  }
  delete h;
}

void js_SDL_Surface_finalizer(JSRuntime *rt, JSValue v) {
  auto *h = static_cast<surface_handle *>(JS_GetOpaque(v, js_SDL_Surface_id));
  report_release(h, "SDL_Surface");
  SDL_Surface_free(rt, h);
}

JSValue SDL_Surface2js(JSContext *ctx, SDL_Surface *s, surface_pixels pixels) {
  return wrap(ctx, js_SDL_Surface_id, new surface_handle{s, pixels}, SDL_Surface_free, "SDL_Surface");
}

SDL_Surface *js2SDL_Surface(JSContext *ctx, JSValueConst v) {
  auto *h = static_cast<surface_handle *>(JS_GetOpaque(v, js_SDL_Surface_id));
  return h ? h->surface : nullptr;
}

void PHYSFS_File_close(JSValueConst obj) {
  auto *f = static_cast<PHYSFS_File *>(JS_GetOpaque(obj, js_PHYSFS_File_id));
  if (!f) return;
  report_release(f, "PHYSFS_File");
  PHYSFS_close(f);
  JS_SetOpaque(obj, nullptr);
}

JSClassID native_class_id(JSClassID *id) {
  std::lock_guard<std::mutex> hold(class_id_mutex);
  return JS_NewClassID(id);
}

void register_native_class(JSContext *ctx, JSValueConst c_types, const native_class &c) {
  JSClassID id = native_class_id(c.id);
  JSClassDef def = {c.name, c.finalizer, c.mark, nullptr, nullptr};
  JS_NewClass(JS_GetRuntime(ctx), id, &def);
  JSValue proto = JS_NewObject(ctx);
  set_members(ctx, proto, c.members, FUNCTION_FLAGS, c.accessor_flags);
  JS_SetClassProto(ctx, id, JS_DupValue(ctx, proto));
  JS_SetPropertyStr(ctx, c_types, c.name, proto);
}

#define HOST_CLASS(T) {#T, &js_##T##_id, js_##T##_finalizer, nullptr, {nullptr, 0}}

void register_host_classes(JSContext *ctx, JSValueConst c_types) {
  const native_class classes[] = {
      {"rtree", &js_rtree_id, js_rtree_finalizer, js_rtree_mark, rtree_members},
      {"SDL_Window", &js_SDL_Window_id, js_SDL_Window_finalizer, nullptr, window_members},
      HOST_CLASS(SDL_Surface),
      HOST_CLASS(SDL_Texture),
      HOST_CLASS(SDL_Cursor),
      HOST_CLASS(SDL_Camera),
      HOST_CLASS(SDL_AudioStream),
      HOST_CLASS(SDL_GPUDevice),
      HOST_CLASS(SDL_GPUTexture),
      HOST_CLASS(SDL_GPUCommandBuffer),
      HOST_CLASS(SDL_GPURenderPass),
      HOST_CLASS(SDL_GPUComputePass),
      HOST_CLASS(SDL_GPUCopyPass),
      HOST_CLASS(SDL_GPUFence),
      HOST_CLASS(SDL_GPUTransferBuffer),
      HOST_CLASS(SDL_GPUShader),
      HOST_CLASS(SDL_GPUSampler),
      HOST_CLASS(SDL_GPUGraphicsPipeline),
      HOST_CLASS(SDL_GPUComputePipeline),
      HOST_CLASS(SDL_GPUBuffer),
      {"PHYSFS_File", &js_PHYSFS_File_id, js_PHYSFS_File_finalizer, nullptr, PHYSFS_File_members},
      {"transform", &js_transform_id, js_transform_finalizer, js_transform_mark, transform_members,
       TRANSFORM_ACCESSOR_FLAGS},
  };
  for (const native_class &c : classes) register_native_class(ctx, c_types, c);
}
