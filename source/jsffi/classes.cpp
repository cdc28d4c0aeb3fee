#include "jsffi/classes.h"
#include <mutex>

namespace {

std::mutex class_id_mutex;

// Registration order is the order scripts see in vantrel.c_types.
const native_class *const HOST_CLASSES[] = {
    &rtree_class,
    &SDL_Window_class,
    &SDL_Surface_class,
    &SDL_Texture_class,
    &SDL_Cursor_class,
    &SDL_Camera_class,
    &SDL_AudioStream_class,
    &renderer_ctx_class,
    &SDL_GPUDevice_class,
    &SDL_GPUTexture_class,
    &SDL_GPUCommandBuffer_class,
    &SDL_GPURenderPass_class,
    &SDL_GPUComputePass_class,
    &SDL_GPUCopyPass_class,
    &SDL_GPUFence_class,
    &SDL_GPUTransferBuffer_class,
    &SDL_GPUShader_class,
    &SDL_GPUSampler_class,
    &SDL_GPUGraphicsPipeline_class,
    &SDL_GPUComputePipeline_class,
    &sprite_class,
    &SDL_GPUBuffer_class,
    &PHYSFS_File_class,
    &transform_class,
    &font_class,
    &datastream_class,
};

}  // namespace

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

JSValue published_types(JSContext *ctx) {
  JSValue global = JS_GetGlobalObject(ctx);
  JSValue vantrel = JS_GetPropertyStr(ctx, global, "vantrel");
  JSValue c_types = JS_IsObject(vantrel) ? JS_GetPropertyStr(ctx, vantrel, "c_types") : JS_UNDEFINED;
  JS_FreeValue(ctx, vantrel);
  JS_FreeValue(ctx, global);
  if (JS_HasException(ctx)) JS_FreeValue(ctx, JS_GetException(ctx));
  return c_types;
}

void register_host_classes(JSContext *ctx, JSValueConst c_types) {
  for (const native_class *c : HOST_CLASSES) register_native_class(ctx, c_types, *c);
}

bool register_module_class(JSContext *ctx, const native_class &c) {
  JSClassID id = native_class_id(c.id);
  JSRuntime *rt = JS_GetRuntime(ctx);
  if (!JS_IsRegisteredClass(rt, id)) {
    JSClassDef def = {c.name, c.finalizer, c.mark, nullptr, nullptr};
    if (JS_NewClass(rt, id, &def) < 0) return false;
  }
  JSValue current = JS_GetClassProto(ctx, id);
  bool made = JS_IsObject(current);
  JS_FreeValue(ctx, current);
  if (made) return true;
  JSValue proto = JS_NewObject(ctx);
  if (JS_IsException(proto)) return false;
  set_members(ctx, proto, c.members, FUNCTION_FLAGS, c.accessor_flags);
  JS_SetClassProto(ctx, id, JS_DupValue(ctx, proto));
  JSValue c_types = published_types(ctx);
  if (JS_IsObject(c_types))
    JS_SetPropertyStr(ctx, c_types, c.name, proto);
  else
    JS_FreeValue(ctx, proto);
  JS_FreeValue(ctx, c_types);
  return true;
}
