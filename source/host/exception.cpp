#include "host/exception.h"
#include <cstdio>
#include "host/actor_core.h"
#include "script_engine/quickjs_additions.h"

namespace {

void clear_pending(JSContext *ctx) { JS_FreeValue(ctx, JS_GetException(ctx)); }

void print_exception(JSContext *ctx, JSValueConst exc) {
  const char *msg = JS_ToCString(ctx, exc);
  if (!msg) clear_pending(ctx);
  JSValue stack = JS_IsObject(exc) ? JS_GetPropertyStr(ctx, exc, "stack") : JS_UNDEFINED;
  if (JS_IsException(stack)) {
    clear_pending(ctx);
    stack = JS_UNDEFINED;
  }
  if (JS_IsUndefined(stack)) {
    printf("Unhandled exception: %s\n", msg ? msg : "");
  } else {
    const char *st = JS_ToCString(ctx, stack);
    if (!st) clear_pending(ctx);
    printf("Unhandled error: %s\n%s\n", msg ? msg : "", st ? st : "");
    JS_FreeCString(ctx, st);
  }
  JS_FreeCString(ctx, msg);
  JS_FreeValue(ctx, stack);
  fflush(stdout);
}

// Through the actor's handler when it has one, else printed.
void report(JSContext *ctx, actor_core *a, JSValueConst exc) {
  if (a && JS_IsFunction(ctx, a->exception_handler)) {
    JSValue handler = JS_DupValue(ctx, a->exception_handler);
    JSValue r = JS_Call(ctx, handler, JS_UNDEFINED, 1, &exc);
    JS_FreeValue(ctx, r);
    JS_FreeValue(ctx, handler);
  } else {
    print_exception(ctx, exc);
  }
}

}  // namespace

extern "C" int uncaught_exception(JSContext *ctx, JSValue v) {
  actor_core *a = context_core(ctx);
  if (a) SDL_LockMutex(a->script_lock);
  JS_FreeValue(ctx, v);
  if (!JS_HasException(ctx)) {
    if (a) SDL_UnlockMutex(a->script_lock);
    return 1;
  }
  JSValue exc = JS_GetException(ctx);
  // An interrupted script was stopped on purpose (the process exits): there
  // is nothing to report, and a handler would only be interrupted too.
  if (!JS_IsUncatchableError(ctx, exc)) report(ctx, a, exc);
  JS_FreeValue(ctx, exc);
  if (a) SDL_UnlockMutex(a->script_lock);
  return 0;
}
