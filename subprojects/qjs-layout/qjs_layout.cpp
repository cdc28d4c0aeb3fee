// The layout module: scripts build item trees in a layout_context, run the
// layout and read each item's rectangle. The engine's memory comes from the
// actor's heap, so the runtime's memory limit bounds it; every id a script
// passes is checked by the engine before it indexes anything.
#include "qjs-layout/qjs_layout.h"
#include <cstdio>
#include <iterator>
#include "boxlayout/boxlayout.h"
#include "host/args.h"
#include "host/convert.h"
#include "host/funclist.h"
#include "jsffi/classes.h"

JSClassID js_layout_context_id = 0;

namespace {

const char CLASS_NAME[] = "layout_context";

}  // namespace

void js_layout_finalizer(JSRuntime *rt, JSValue v) {
  // The engine context carries an allocator whose opaque pointer is the runtime, so freeing it
  // ends in js_free_rt on that runtime. This must therefore happen while rt is still alive.
  auto *c = static_cast<bl_context *>(JS_GetOpaque(v, js_layout_context_id));
  // report_release gets the pointer before bl_free_context ends its life; keep the two calls in
  // this order.
  report_release(c, CLASS_NAME);
  bl_free_context(c);
}

namespace {

// ---- helpers ----------------------------------------------------------------

void *runtime_alloc(void *opaque, size_t size) { return js_malloc_rt(static_cast<JSRuntime *>(opaque), size); }

// The _rt calls return null without raising a script exception. A shortage therefore travels back
// as an engine status or a null context, and the binding raises the out-of-memory exception
// itself.
void *runtime_realloc(void *opaque, void *ptr, size_t size) {
  return js_realloc_rt(static_cast<JSRuntime *>(opaque), ptr, size);
}

void runtime_free(void *opaque, void *ptr) { js_free_rt(static_cast<JSRuntime *>(opaque), ptr); }

// The runtime argument goes unused because the context already holds the allocator it was built
// with.
void release_context(JSRuntime *, bl_context *c) { bl_free_context(c); }

// Null means an exception is pending, so callers return JS_EXCEPTION at once and raise nothing of
// their own.
bl_context *this_context(JSContext *ctx, JSValueConst self) {
  return this_of<bl_context>(ctx, self, js_layout_context_id);
}

// An id or flags argument; false with the conversion's exception pending.
bool u32_arg(JSContext *ctx, int argc, JSValueConst *argv, int i, uint32_t *out) {
  // JS_ToUint32 wraps modulo 2^32 and drops fractions: -1 arrives as 4294967295 and 1.5 as 1.
  // Neither raises an exception, so such values reach the engine as ordinary numbers.
  return JS_ToUint32(ctx, out, arg(argc, argv, i)) == 0;
}

JSValue throw_error(JSContext *ctx, const char *message) {
  JSValue e = JS_NewError(ctx);
  // When even the error object cannot be made, the exception from that failure is already pending
  // and stands in for the message.
  if (JS_IsException(e)) return e;
  // These flags leave out enumerable, so `message` behaves as it does on errors made by a script.
  // The call takes over the new string.
  JS_DefinePropertyValueStr(ctx, e, "message", JS_NewString(ctx, message),
                            JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE);
  // JS_Throw takes over e and returns JS_EXCEPTION, so callers can return this result directly.
  return JS_Throw(ctx, e);
}

// The engine's refusal as the script sees it.
JSValue throw_status(JSContext *ctx, bl_status s) {
  // The longest text, with item 4294967295, is 38 characters and a terminator, so 64 bytes hold
  // it.
  char message[64];
  // Each refusal gets its own exception kind: a range error for an unknown item, a plain Error for
  // a forbidden position, and the engine's out-of-memory exception for a failed allocation.
  switch (s.error) {
  case bl_no_such_item: return JS_ThrowRangeError(ctx, "layout item %u does not exist", s.item);
  case bl_cannot_go_there:
    snprintf(message, sizeof message, "layout item %u cannot go there", s.item);
    return throw_error(ctx, message);
  case bl_out_of_memory: return JS_ThrowOutOfMemory(ctx);
  default: return JS_UNDEFINED;
  }
}

// An error of zero means success, which the script sees as undefined.
JSValue status_result(JSContext *ctx, bl_status s) { return s.error ? throw_status(ctx, s) : JS_UNDEFINED; }

// The engine calls that take two numbers: two ids, or an id and flags.
typedef bl_status (*two_number_call)(bl_context *, uint32_t, uint32_t);

JSValue call_with_two(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv, two_number_call how) {
  bl_context *c = this_context(ctx, self);
  if (!c) return JS_EXCEPTION;
  uint32_t a, b;
  // Both arguments are converted before the engine is called, so a conversion that throws leaves
  // the item tree as it was. The second is not converted when the first fails.
  if (!u32_arg(ctx, argc, argv, 0, &a) || !u32_arg(ctx, argc, argv, 1, &b)) return JS_EXCEPTION;
  return status_result(ctx, how(c, a, b));
}

JSValue flag_object(JSContext *ctx, const bl_flag *flags, size_t n) {
  JSValue obj = JS_NewObject(ctx);
  if (JS_IsException(obj)) return obj;
  // JS_SetPropertyStr takes over the number, so nothing has to be freed per flag.
  for (size_t i = 0; i < n; i++) JS_SetPropertyStr(ctx, obj, flags[i].name, JS_NewUint32(ctx, flags[i].value));
  return obj;
}

// ---- layout_context methods, in table order -------------------------------

JSValue js_layout_item(JSContext *ctx, JSValueConst self, int, JSValueConst *) {
  bl_context *c = this_context(ctx, self);
  if (!c) return JS_EXCEPTION;
  // The status does double duty: on success its item field holds the new id, while for a refusal
  // the same field names the item in the error message.
  bl_status s = bl_new_item(c);
  return s.error ? throw_status(ctx, s) : JS_NewUint32(ctx, s.item);
}

JSValue js_layout_insert(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  return call_with_two(ctx, self, argc, argv, bl_insert);
}

JSValue js_layout_append(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  return call_with_two(ctx, self, argc, argv, bl_append);
}

JSValue js_layout_push(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  return call_with_two(ctx, self, argc, argv, bl_push);
}

JSValue js_layout_run(JSContext *ctx, JSValueConst self, int, JSValueConst *) {
  bl_context *c = this_context(ctx, self);
  if (!c) return JS_EXCEPTION;
  // The engine call hands back nothing that is checked here, so a script learns the outcome by
  // reading rectangles afterwards.
  bl_run(c);
  return JS_UNDEFINED;
}

JSValue js_layout_get_rect(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  bl_context *c = this_context(ctx, self);
  if (!c) return JS_EXCEPTION;
  uint32_t id;
  if (!u32_arg(ctx, argc, argv, 0, &id)) return JS_EXCEPTION;
  // r starts uninitialised and may be read only after the status has been found free of error.
  bl_rect r;
  bl_status s = bl_get_rect(c, id, &r);
  if (s.error) return throw_status(ctx, s);
  return rect2js(ctx, SDL_FRect{r.x, r.y, r.width, r.height});
}

JSValue js_layout_reset(JSContext *ctx, JSValueConst self, int, JSValueConst *) {
  bl_context *c = this_context(ctx, self);
  if (!c) return JS_EXCEPTION;
  // The engine context is emptied in place, so the script's object stays bound to the same
  // pointer.
  bl_reset(c);
  return JS_UNDEFINED;
}

JSValue js_layout_set_margins(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  bl_context *c = this_context(ctx, self);
  if (!c) return JS_EXCEPTION;
  uint32_t id;
  if (!u32_arg(ctx, argc, argv, 0, &id)) return JS_EXCEPTION;
  // The margins come from the properties l, t, r and b of one object and go to the engine in that
  // order: left and top first, then right and bottom.
  JSValueConst m = arg(argc, argv, 1);
  float l = js_getnum_str(ctx, m, "l"), t = js_getnum_str(ctx, m, "t");
  float r = js_getnum_str(ctx, m, "r"), b = js_getnum_str(ctx, m, "b");
  return status_result(ctx, bl_set_margins(c, id, l, t, r, b));
}

JSValue js_layout_set_size(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  bl_context *c = this_context(ctx, self);
  if (!c) return JS_EXCEPTION;
  // argv[1] is read directly further down, not through arg(), so a short call has to be turned
  // away first.
  if (argc < 2) return JS_ThrowTypeError(ctx, "set_size needs an item and a size [w, h]");
  uint32_t id;
  if (!u32_arg(ctx, argc, argv, 0, &id)) return JS_EXCEPTION;
  HMM_Vec2 size = js2vec2(ctx, argv[1]);
  return status_result(ctx, bl_set_size(c, id, size.X, size.Y));
}

// The second number is made of values from the module's `contain` object, and the first is the
// item id.
JSValue js_layout_set_contain(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  return call_with_two(ctx, self, argc, argv, bl_set_contain);
}

// Works like set_contain, with values from the module's `behave` object.
JSValue js_layout_set_behave(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  return call_with_two(ctx, self, argc, argv, bl_set_behave);
}

// ---- module functions -------------------------------------------------------

JSValue js_layout_make_context(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  // The runtime is the opaque pointer that comes back to the three functions above, which ties the
  // whole engine context to this runtime's heap.
  bl_allocator heap = {runtime_alloc, runtime_realloc, runtime_free, JS_GetRuntime(ctx)};
  bl_context *c = bl_make_context(&heap);
  // The allocator raises nothing itself, so the exception has to be made here.
  if (!c) return JS_ThrowOutOfMemory(ctx);
  return wrap_native(ctx, js_layout_context_id, c, release_context, CLASS_NAME);
}

// ---- tables -------------------------------------------------------------------

const js_member_entry CONTEXT_MEMBERS[] = {
    js_method("item", 0, js_layout_item),
    js_method("insert", 2, js_layout_insert),
    js_method("append", 2, js_layout_append),
    js_method("push", 2, js_layout_push),
    js_method("run", 0, js_layout_run),
    js_method("get_rect", 1, js_layout_get_rect),
    js_method("reset", 0, js_layout_reset),
    js_method("set_margins", 2, js_layout_set_margins),
    js_method("set_size", 2, js_layout_set_size),
    js_method("set_contain", 2, js_layout_set_contain),
    js_method("set_behave", 2, js_layout_set_behave),
};

// Joins the name, the id, the finalizer and the member table; js_layout_use registers it before
// any script can reach make_context.
const native_class layout_context_class = {
    CLASS_NAME, &js_layout_context_id, js_layout_finalizer, nullptr,
    {CONTEXT_MEMBERS, std::size(CONTEXT_MEMBERS)}};

const js_function_entry MODULE_FUNCTIONS[] = {
    {"make_context", 0, js_layout_make_context},
};

int layout_module_init(JSContext *ctx, JSModuleDef *m) {
  JSValue mod = js_layout_use(ctx);
  // A failed build leaves its exception pending, and -1 tells the script engine that the module's
  // initialisation failed.
  if (JS_IsException(mod)) return -1;
  return JS_SetModuleExport(ctx, m, "default", mod);
}

}  // namespace

// ---- entry points ---------------------------------------------------------------

JSValue js_layout_use(JSContext *ctx) {
  // Registration comes before the module object exists, because make_context can only wrap a
  // context in a class that is known.
  if (!register_module_class(ctx, layout_context_class)) return JS_ThrowOutOfMemory(ctx);
  JSValue mod = JS_NewObject(ctx);
  if (JS_IsException(mod)) return mod;
  set_functions(ctx, mod, MODULE_FUNCTIONS);
  JS_SetPropertyStr(ctx, mod, "behave", flag_object(ctx, bl_behave_flags, std::size(bl_behave_flags)));
  JS_SetPropertyStr(ctx, mod, "contain", flag_object(ctx, bl_contain_flags, std::size(bl_contain_flags)));
  return mod;
}

JSModuleDef *js_init_module_layout(JSContext *ctx, const char *module_name) {
  JSModuleDef *m = JS_NewCModule(ctx, module_name, layout_module_init);
  // The export name is declared here, and its value is set later, when the script engine calls
  // layout_module_init. Setting a value for an undeclared name would fail.
  if (!m || JS_AddModuleExport(ctx, m, "default") < 0) return nullptr;
  return m;
}
