/*
 * Registers native classes with the script engine and gives each context a prototype for them. The
 * host's table is registered in one pass that creates no prototypes: lazy records on c_types and
 * new_host_object both end in host_prototype, which builds one or returns the one the context
 * already has. Other classes come in through register_native_class, which builds at once, or
 * register_module_class, which may be called again for the same context. Class ids are shared by
 * the process, so they are all allocated under one mutex, while prototypes belong to a context.
 */
#include "jsffi/classes.h"
#include <iterator>
#include <mutex>
#include "script_engine/quickjs_additions.h"

namespace {

// JS_NewClassID tests *id for zero and then fills it in; the lock keeps two threads from both
// finding zero and giving one class two ids.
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
  // The context takes over the duplicated reference and c_types the original, so nothing is left
  // to free here.
  JS_SetClassProto(ctx, id, JS_DupValue(ctx, proto));
  JS_SetPropertyStr(ctx, c_types, c.name, proto);
}

JSValue published_types(JSContext *ctx) {
  JSValue global = JS_GetGlobalObject(ctx);
  JSValue vantrel = JS_GetPropertyStr(ctx, global, "vantrel");
  JSValue c_types = JS_IsObject(vantrel) ? JS_GetPropertyStr(ctx, vantrel, "c_types") : JS_UNDEFINED;
  JS_FreeValue(ctx, vantrel);
  JS_FreeValue(ctx, global);
  // Reading either property can throw; the exception is dropped so that callers need only test the
  // result with JS_IsObject.
  if (JS_HasException(ctx)) JS_FreeValue(ctx, JS_GetException(ctx));
  return c_types;
}

namespace {

// The context's prototype of a class, made with its members when first
// wanted.
JSValue host_prototype(JSContext *ctx, const native_class &c) {
  // The id must already be allocated, which register_host_classes does before it publishes the
  // lazy value.
  JSClassID id = *c.id;
  JSValue proto = JS_GetClassProto(ctx, id);
  if (JS_IsObject(proto)) return proto;
  JS_FreeValue(ctx, proto);
  proto = JS_NewObject(ctx);
  if (JS_IsException(proto)) return proto;
  set_members(ctx, proto, c.members, FUNCTION_FLAGS, c.accessor_flags);
  // The context keeps one reference and the caller owns the other, just as on the early return
  // above.
  JS_SetClassProto(ctx, id, JS_DupValue(ctx, proto));
  return proto;
}

JSValue make_host_prototype(JSContext *ctx, const void *c) {
  return host_prototype(ctx, *static_cast<const native_class *>(c));
}

// One record per host class, for every context.
js_lazy_value *lazy_prototypes() {
  // The static initialiser runs once even when several threads arrive together. Records run
  // parallel to HOST_CLASSES: records[5], for example, carries SDL_Camera_class as its opaque.
  static js_lazy_value *records = [] {
    auto *r = new js_lazy_value[std::size(HOST_CLASSES)]{};
    for (size_t i = 0; i < std::size(HOST_CLASSES); i++) {
      r[i].make = make_host_prototype;
      r[i].opaque = HOST_CLASSES[i];
    }
    return r;
  }();
  return records;
}

}  // namespace

// Most actors never touch most classes: a prototype is made when a script
// first reads it from c_types or the first object of its class is made.
void register_host_classes(JSContext *ctx, JSValueConst c_types) {
  js_lazy_value *records = lazy_prototypes();
  JSRuntime *rt = JS_GetRuntime(ctx);
  for (size_t i = 0; i < std::size(HOST_CLASSES); i++) {
    const native_class &c = *HOST_CLASSES[i];
    JSClassDef def = {c.name, c.finalizer, c.mark, nullptr, nullptr};
    JS_NewClass(rt, native_class_id(c.id), &def);
    JS_DefineLazyValue(ctx, c_types, c.name, &records[i], JS_PROP_C_W_E);
  }
}

JSValue new_host_object(JSContext *ctx, JSClassID id) {
  JSValue proto = JS_GetClassProto(ctx, id);
  bool made = JS_IsObject(proto);
  JS_FreeValue(ctx, proto);
  // An id outside the table runs through the loop without a match, and the object is then made
  // with whatever prototype the context has for it.
  for (size_t i = 0; !made && i < std::size(HOST_CLASSES); i++) {
    if (*HOST_CLASSES[i]->id != id) continue;
    proto = host_prototype(ctx, *HOST_CLASSES[i]);
    if (JS_IsException(proto)) return proto;
    // The context holds its own reference, which JS_NewObjectClass looks up by id below.
    JS_FreeValue(ctx, proto);
    made = true;
  }
  return JS_NewObjectClass(ctx, static_cast<int>(id));
}

bool register_module_class(JSContext *ctx, const native_class &c) {
  JSClassID id = native_class_id(c.id);
  JSRuntime *rt = JS_GetRuntime(ctx);
  // JS_NewClass fails for an id the runtime already has, so a second context of the same runtime
  // must skip it and go on to its own prototype.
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
  // JS_SetPropertyStr consumes proto; without a c_types object that reference has to be freed
  // here, and the class still works through the context's own.
  if (JS_IsObject(c_types))
    JS_SetPropertyStr(ctx, c_types, c.name, proto);
  else
    JS_FreeValue(ctx, proto);
  JS_FreeValue(ctx, c_types);
  return true;
}
