// The util module's native functions: random GUIDs for actor ids, and a
// stable in-place insertion sort with a script comparator.
#include "jsffi/modules.h"
#include <SDL3/SDL_guid.h>
#include "host/convert.h"
#include "host/funclist.h"
#include "randombytes.h"

namespace {

JSValue js_util_guid(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  SDL_GUID guid;
  if (randombytes(guid.data, sizeof guid.data) != 0)
    return JS_ThrowInternalError(ctx, "util.guid: unable to get random bytes");
  char text[33];
  SDL_GUIDToString(guid, text, sizeof text);
  return JS_NewString(ctx, text);
}

JSValue get_index(JSContext *ctx, JSValueConst arr, int i) {
  return JS_GetPropertyUint32(ctx, arr, static_cast<uint32_t>(i));
}

int set_index(JSContext *ctx, JSValueConst arr, int i, JSValue v) {
  return JS_SetPropertyUint32(ctx, arr, static_cast<uint32_t>(i), v);
}

// Stops at the first comparator result that is not above 0, so equal
// elements keep their order.
JSValue js_util_insertion_sort(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  JSValueConst arr = argc > 0 ? argv[0] : JS_UNDEFINED;
  JSValueConst cmp = argc > 1 ? argv[1] : JS_UNDEFINED;
  int n = js_arrlen(ctx, arr);
  for (int i = 1; i < n; i++) {
    JSValue cur = get_index(ctx, arr, i);
    if (JS_IsException(cur)) return JS_EXCEPTION;
    int j = i;
    bool failed = false;
    while (j - 1 >= 0) {
      JSValue prev = get_index(ctx, arr, j - 1);
      if (JS_IsException(prev)) {
        failed = true;
        break;
      }
      JSValueConst args[2] = {prev, cur};
      JSValue r = JS_Call(ctx, cmp, JS_UNDEFINED, 2, args);
      if (JS_IsException(r)) {
        JS_FreeValue(ctx, prev);
        failed = true;
        break;
      }
      double order = js2number(ctx, r);
      JS_FreeValue(ctx, r);
      if (!(order > 0)) {
        JS_FreeValue(ctx, prev);
        break;
      }
      if (set_index(ctx, arr, j, prev) < 0) {
        failed = true;
        break;
      }
      j--;
    }
    if (failed) {
      // Put the element back first, so the array holds every element once.
      JSValue pending = JS_GetException(ctx);
      set_index(ctx, arr, j, cur);
      JS_FreeValue(ctx, JS_GetException(ctx));
      return JS_Throw(ctx, pending);
    }
    if (set_index(ctx, arr, j, cur) < 0) return JS_EXCEPTION;
  }
  return JS_DupValue(ctx, arr);
}

const js_function_entry util_functions[] = {
    {"guid", 0, js_util_guid},
    {"insertion_sort", 2, js_util_insertion_sort},
};

}  // namespace

JSValue js_util_use(JSContext *ctx) {
  JSValue mod = JS_NewObject(ctx);
  set_functions(ctx, mod, util_functions);
  return mod;
}
