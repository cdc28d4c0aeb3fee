// The util module's native functions: random GUIDs for actor ids, and a
// stable in-place insertion sort with a script comparator.
#include "jsffi/util.h"
#include <sys/random.h>
#include <SDL3/SDL_guid.h>
#include <cerrno>
#include <climits>
#include <cmath>
#include "jsffi/funclist.h"

namespace {

// Whole count or nothing: false leaves the buffer unusable.
bool system_random(void *buf, size_t count) {
  ssize_t got;
  do {
    got = getrandom(buf, count, 0);
  } while (got < 0 && errno == EINTR);
  return got >= 0 && static_cast<size_t>(got) == count;
}

JSValue js_util_guid(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  SDL_GUID guid;
  if (!system_random(guid.data, sizeof guid.data))
    return JS_ThrowInternalError(ctx, "util.guid: unable to get random bytes");
  char text[33];
  SDL_GUIDToString(guid, text, sizeof text);
  return JS_NewString(ctx, text);
}

// ToNumber that never throws: NaN and failures read as 0.
double number_or_zero(JSContext *ctx, JSValueConst v) {
  double d = 0;
  if (JS_ToFloat64(ctx, &d, v) < 0) {
    JS_FreeValue(ctx, JS_GetException(ctx));
    return 0;
  }
  return std::isnan(d) ? 0 : d;
}

// The length property as an int, truncated and saturated; undefined has none.
int sort_length(JSContext *ctx, JSValueConst v) {
  if (JS_IsUndefined(v)) return 0;
  JSValue len = JS_GetPropertyStr(ctx, v, "length");
  double d = 0;
  if (JS_IsException(len))
    JS_FreeValue(ctx, JS_GetException(ctx));
  else
    d = number_or_zero(ctx, len);
  JS_FreeValue(ctx, len);
  if (!(d > 0)) return 0;
  if (d >= static_cast<double>(INT_MAX)) return INT_MAX;
  return static_cast<int>(d);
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
  int n = sort_length(ctx, arr);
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
      double order = number_or_zero(ctx, r);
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
