// ffi_load: what every actor's context holds before its bootstrap runs.
#include <cstdio>
#include "jsffi/funclist.h"
#include "jsffi/os.h"
#include "vantrel/actor.h"

namespace {

// Fills a fresh context's global object with os, console and vantrel. ffi_load builds them as
// plain objects and gives them to the global, taking the program arguments from the actor that
// owns the context.
JSValue js_console_print(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  size_t len = 0;
  // A call without arguments prints "undefined". The length is kept so that text with embedded
  // zero characters is written whole.
  const char *s = JS_ToCStringLen(ctx, &len, argc > 0 ? argv[0] : JS_UNDEFINED);
  if (!s) return JS_EXCEPTION;
  fwrite(s, 1, len, stdout);
  fflush(stdout);
  JS_FreeCString(ctx, s);
  return JS_UNDEFINED;
}

const js_function_entry console_functions[] = {
    {"print", 1, js_console_print},
};

JSValue argv_array(JSContext *ctx, actor *a) {
  JSValue arr = JS_NewArray(ctx);
  for (int i = 0; i < a->argc; i++) JS_SetPropertyUint32(ctx, arr, i, JS_NewString(ctx, a->argv[i]));
  return arr;
}

}  // namespace

void ffi_load(JSContext *ctx) {
  actor *a = context_actor(ctx);
  JSValue global = JS_GetGlobalObject(ctx);
  JSValue vantrel = JS_NewObject(ctx);
  // Setting a property takes over the value's reference, so only the global object is freed at the
  // end.
  JS_SetPropertyStr(ctx, vantrel, "c_types", JS_NewObject(ctx));

  JSValue os = JS_NewObject(ctx);
  install_os_members(ctx, os);
  JS_SetPropertyStr(ctx, global, "os", os);
  JSValue console = JS_NewObject(ctx);
  set_functions(ctx, console, console_functions);
  JS_SetPropertyStr(ctx, global, "console", console);

  JS_SetPropertyStr(ctx, vantrel, "argv", argv_array(ctx, a));
  JS_SetPropertyStr(ctx, global, "vantrel", vantrel);
  JS_FreeValue(ctx, global);
}
