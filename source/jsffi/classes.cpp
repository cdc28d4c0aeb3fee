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
    &SDL_GPUBuffer_class,
    &PHYSFS_File_class,
    &transform_class,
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

void register_host_classes(JSContext *ctx, JSValueConst c_types) {
  for (const native_class *c : HOST_CLASSES) register_native_class(ctx, c_types, *c);
}
