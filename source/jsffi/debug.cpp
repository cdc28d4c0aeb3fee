// The debug module over the engine's debugger functions.
#include "jsffi/modules.h"
#include "host/args.h"
#include "script_engine/quickjs_additions.h"
#include "host/convert.h"
#include "host/funclist.h"

namespace {

// Exposes the engine's debugger functions to script, as one object of native functions that
// js_debug_use builds from a table. The wrappers hold no state: they convert an argument where one
// is needed, call the engine with the calling context, and hand its result straight back to
// script.
JSValue js_debug_stack_depth(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  return JS_NewInt32(ctx, js_debugger_stack_depth(ctx));
}

JSValue js_debug_build_backtrace(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  return js_debugger_build_backtrace(ctx, nullptr);
}

JSValue js_debug_closure_vars(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  return js_debugger_closure_variables(ctx, arg(argc, argv, 0));
}

JSValue js_debug_local_vars(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  // The frame number arrives as a script number, so it goes through a double before it becomes the
  // 32-bit integer the engine call takes.
  return js_debugger_local_variables(ctx, double_to_i32(js2number(ctx, arg(argc, argv, 0))));
}

JSValue js_debug_fn_info(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  return js_debugger_fn_info(ctx, arg(argc, argv, 0));
}

JSValue js_debug_backtrace_fns(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  return js_debugger_backtrace_fns(ctx);
}

JSValue js_debug_dump_obj(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  return js_dump_value(ctx, arg(argc, argv, 0));
}

const js_function_entry debug_functions[] = {
    {"stack_depth", 0, js_debug_stack_depth},
    {"build_backtrace", 0, js_debug_build_backtrace},
    {"closure_vars", 1, js_debug_closure_vars},
    {"local_vars", 1, js_debug_local_vars},
    {"fn_info", 1, js_debug_fn_info},
    {"backtrace_fns", 0, js_debug_backtrace_fns},
    {"dump_obj", 1, js_debug_dump_obj},
};

}  // namespace

JSValue js_debug_use(JSContext *ctx) {
  JSValue mod = JS_NewObject(ctx);
  // The array's length is deduced by the template overload, so a new row in the table needs no
  // count changed here.
  set_functions(ctx, mod, debug_functions);
  return mod;
}
