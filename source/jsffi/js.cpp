// The js module over the calling actor's runtime and context.
#include "jsffi/modules.h"
#include "host/args.h"
#include "jsffi/js.h"
#include <pthread.h>
#include <algorithm>
#include <cstdint>
#include "script_engine/quickjs_additions.h"
#include "host/convert.h"
#include "host/funclist.h"
#include "vantrel/actor.h"
#include "host/exception.h"

namespace {

// The engine's own default, for a thread whose stack cannot be asked for.
const size_t FALLBACK_STACK = 1024 * 1024;
// Native code runs below the engine's last stack check: libc, SDL and our
// own functions need this much past the limit.
const size_t MIN_STACK_MARGIN = 128 * 1024;
// Installing and clearing in js_js_cycle_hook both name this slot, so a clear removes exactly the
// hook that was set there.
const int CYCLE_HOOK_SLOT = 2;

// A byte count from a number: NaN and negatives give 0, huge values the
// largest size.
size_t bytes_from(double d) {
  // The negated test also catches NaN, for which every comparison is false; casting NaN or a
  // number of -1 or less to size_t is undefined behaviour.
  if (!(d > 0)) return 0;
  // The constant is 2^64, which a double holds exactly, while SIZE_MAX itself would round up to
  // it. From here on the cast below would be undefined, so 1e20 gives SIZE_MAX, while 4096.7
  // passes and is cut to 4096.
  if (d >= 18446744073709551616.0) return SIZE_MAX;
  return static_cast<size_t>(d);
}

size_t bytes_arg(JSContext *ctx, int argc, JSValueConst *argv) { return bytes_from(js2number(ctx, arg(argc, argv, 0))); }

// The function is kept on the actor and the engine gets only the fixed cycle_hook_call, which
// reads it back from there. Passing undefined detaches the hook but leaves the actor's reference
// to the function in place.
JSValue js_js_cycle_hook(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  JSValueConst fn = arg(argc, argv, 0);
  if (JS_IsUndefined(fn)) {
    js_debug_sethook(ctx, nullptr, CYCLE_HOOK_SLOT);
    return JS_UNDEFINED;
  }
  actor *a = context_actor(ctx);
  // Setting the same function again is fine: the caller's argument holds its own reference, so
  // dropping the actor's cannot destroy it before it is duplicated.
  JS_FreeValue(ctx, a->cycle_hook);
  a->cycle_hook = JS_DupValue(ctx, fn);
  // Installed last, so that cycle_hook_call finds the function in the actor from its first run.
  js_debug_sethook(ctx, cycle_hook_call, CYCLE_HOOK_SLOT);
  return JS_UNDEFINED;
}

JSValue js_js_dump_shapes(JSContext *ctx, JSValueConst, int, JSValueConst *) { return js_dump_shapes(ctx); }
JSValue js_js_dump_atoms(JSContext *ctx, JSValueConst, int, JSValueConst *) { return js_dump_atoms(ctx); }
JSValue js_js_dump_class(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  return js_get_object_class_distribution(ctx);
}
JSValue js_js_dump_objects(JSContext *ctx, JSValueConst, int, JSValueConst *) { return js_dump_objects(ctx); }
JSValue js_js_dump_type_overheads(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  return js_get_object_type_overheads(ctx);
}
JSValue js_js_stack_info(JSContext *ctx, JSValueConst, int, JSValueConst *) { return js_dump_stack_info(ctx); }

JSValue js_js_calc_mem(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  return number2js(ctx, JS_MyValueSize(JS_GetRuntime(ctx), arg(argc, argv, 0)));
}

JSValue js_js_mem(JSContext *ctx, JSValueConst, int, JSValueConst *) { return js_get_memory_usage(ctx); }

JSValue js_js_mem_limit(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  JS_SetMemoryLimit(JS_GetRuntime(ctx), bytes_arg(ctx, argc, argv));
  return JS_UNDEFINED;
}

JSValue js_js_gc_threshold(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  JS_SetGCThreshold(JS_GetRuntime(ctx), bytes_arg(ctx, argc, argv));
  return JS_UNDEFINED;
}

// 0 would switch the engine's overflow check off and a size past the
// thread's stack would let recursion run off its end: both become what
// the thread can give, and never 0.
JSValue js_js_max_stacksize(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  // thread_stack_budget can return 0 when little stack is left, and 0 must not reach the engine,
  // hence the floor of 1.
  size_t budget = std::max<size_t>(thread_stack_budget(), 1);
  size_t bytes = bytes_arg(ctx, argc, argv);
  // With a budget of 6 MiB, a request for 256 KiB is kept, while 0, NaN, negatives and 64 MiB all
  // become 6 MiB.
  if (bytes == 0 || bytes > budget) bytes = budget;
  JS_SetMaxStackSize(JS_GetRuntime(ctx), bytes);
  return JS_UNDEFINED;
}

// The engine keeps the threshold to itself; its runtime record reports it.
double gc_threshold_of(JSContext *ctx) {
  JSValue info = JS_GetRTInfo(JS_GetRuntime(ctx), ctx);
  double d = JS_IsException(info) ? 0 : js_getnum_str(ctx, info, "malloc_gc_threshold");
  // The failure is reported as 0, so the pending exception has to be taken off the context, or it
  // would surface later in unrelated script code. JS_GetException hands over ownership, hence the
  // free.
  if (JS_IsException(info)) JS_FreeValue(ctx, JS_GetException(ctx));
  JS_FreeValue(ctx, info);
  return d;
}

// The cheap snapshot; the full accounting's figures are left at 0 here,
// js.mem computes them.
JSValue js_js_memstate(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  // Zeroed first, so a figure that JS_FillMemoryState does not write reads as 0 and not as stack
  // garbage.
  JSMemoryUsage s{};
  JS_FillMemoryState(JS_GetRuntime(ctx), &s);
  struct figure {
    const char *name;
    // A double is exact up to 2^53, ample for real byte counts; a limit of SIZE_MAX is reported
    // rounded to 2^64.
    double value;
  } figures[] = {
      {"malloc_size", double(s.malloc_size)},
      {"malloc_limit", double(s.malloc_limit)},
      {"memory_used_size", double(s.memory_used_size)},
      {"gc_threshold", gc_threshold_of(ctx)},
      {"malloc_count", double(s.malloc_count)},
      {"memory_used_count", double(s.memory_used_count)},
      {"atom_count", double(s.atom_count)},
      {"atom_size", double(s.atom_size)},
      {"str_count", double(s.str_count)},
      {"str_size", double(s.str_size)},
      {"obj_count", double(s.obj_count)},
      {"obj_size", double(s.obj_size)},
      {"prop_count", double(s.prop_count)},
      {"prop_size", double(s.prop_size)},
      {"shape_count", double(s.shape_count)},
      {"shape_size", double(s.shape_size)},
      {"js_func_count", double(s.js_func_count)},
      {"js_func_size", double(s.js_func_size)},
      {"js_func_code_size", double(s.js_func_code_size)},
      {"js_func_pc2line_count", double(s.js_func_pc2line_count)},
      {"js_func_pc2line_size", double(s.js_func_pc2line_size)},
      {"c_func_count", double(s.c_func_count)},
      {"array_count", double(s.array_count)},
      {"fast_array_count", double(s.fast_array_count)},
      {"fast_array_elements", double(s.fast_array_elements)},
      {"binary_object_count", double(s.binary_object_count)},
      {"binary_object_size", double(s.binary_object_size)},
  };
  JSValue obj = JS_NewObject(ctx);
  if (JS_IsException(obj)) return obj;
  // JS_SetPropertyStr takes ownership of the new value, so there is nothing to free here.
  for (const figure &f : figures) JS_SetPropertyStr(ctx, obj, f.name, number2js(ctx, f.value));
  return obj;
}

JSValue js_js_gc(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  JS_RunGC(JS_GetRuntime(ctx));
  return JS_UNDEFINED;
}

// The first argument is the file name used in error messages and stack traces, the second is the
// source. An exception thrown by the evaluated code is returned as it is and so reaches the
// calling script.
JSValue js_js_eval(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  const char *file = JS_ToCString(ctx, arg(argc, argv, 0));
  if (!file) return JS_EXCEPTION;
  size_t len = 0;
  const char *src = JS_ToCStringLen(ctx, &len, arg(argc, argv, 1));
  if (!src) {
    JS_FreeCString(ctx, file);
    return JS_EXCEPTION;
  }
  JSValue result = JS_Eval(ctx, src, len, file, JS_EVAL_TYPE_GLOBAL | JS_EVAL_FLAG_STRICT);
  // JS_Eval reads both strings in place, so they can be released only after it returns.
  JS_FreeCString(ctx, src);
  JS_FreeCString(ctx, file);
  return result;
}

JSValue js_js_rt_info(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  return JS_GetRTInfo(JS_GetRuntime(ctx), ctx);
}

const js_function_entry js_functions[] = {
    {"cycle_hook", 1, js_js_cycle_hook},
    {"dump_shapes", 0, js_js_dump_shapes},
    {"dump_atoms", 0, js_js_dump_atoms},
    {"dump_class", 0, js_js_dump_class},
    {"dump_objects", 0, js_js_dump_objects},
    {"dump_type_overheads", 0, js_js_dump_type_overheads},
    {"stack_info", 0, js_js_stack_info},
    {"calc_mem", 1, js_js_calc_mem},
    {"mem", 1, js_js_mem},
    {"mem_limit", 1, js_js_mem_limit},
    {"gc_threshold", 1, js_js_gc_threshold},
    {"max_stacksize", 1, js_js_max_stacksize},
    {"memstate", 0, js_js_memstate},
    {"gc", 0, js_js_gc},
    {"eval", 2, js_js_eval},
    {"rt_info", 0, js_js_rt_info},
};

}  // namespace

// The engine calls this with no script caller waiting for a result, so the outcome, exception or
// not, is handed to uncaught_exception. JS_Call only borrows fn as its single argument.
void cycle_hook_call(JSContext *ctx, JSValue fn) {
  actor *a = context_actor(ctx);
  JSValue result = JS_Call(ctx, a->cycle_hook, JS_UNDEFINED, 1, &fn);
  uncaught_exception(ctx, result);
}

size_t thread_stack_budget() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return FALLBACK_STACK;
  void *low = nullptr;
  size_t size = 0;
  int rc = pthread_attr_getstack(&attr, &low, &size);
  // The attribute object is destroyed before rc is looked at, so a failed stack query releases it
  // too.
  pthread_attr_destroy(&attr);
  uintptr_t bottom = reinterpret_cast<uintptr_t>(low);
  uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  // The frame must lie inside the reported range, or the figures describe some other stack.
  // Testing here <= bottom first also keeps the unsigned subtraction from wrapping.
  if (rc != 0 || here <= bottom || here - bottom > size) return FALLBACK_STACK;
  // The engine counts its limit down from where it was entered, which is
  // above this frame, so the room below here is a safe bound.
  size_t room = here - bottom;
  // An eighth of the stack, but at least 128 KiB. An 8 MiB stack with 7.5 MiB left keeps 1 MiB
  // back and yields 6.5 MiB; for a 512 KiB stack an eighth is only 64 KiB, so 128 KiB applies.
  size_t margin = std::max(size / 8, MIN_STACK_MARGIN);
  // Room no larger than the margin gives 0 instead of an unsigned wrap to a huge budget; callers
  // have to cope with that 0.
  return room > margin ? room - margin : 0;
}

JSValue js_js_use(JSContext *ctx) {
  JSValue mod = JS_NewObject(ctx);
  set_functions(ctx, mod, js_functions);
  return mod;
}
