// wota.decode on arbitrary bytes, with and without a reviver; whatever
// decodes must encode and decode again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include "wota.h"

namespace {

// Holds one script engine with the codec's two functions and a reviver, made on the first input
// and reused by the later ones. The low bit of an input's first byte decides whether the reviver
// is passed, and the remaining bytes are decoded. A result other than an exception or undefined is
// encoded and decoded once more. Pending exceptions are cleared between steps so that none carries
// over into a later call or input.
struct fuzz_engine {
  JSRuntime *rt;
  JSContext *ctx;
  JSValue encode;
  JSValue decode;
  JSValue reviver;
};

fuzz_engine *engine() {
  static fuzz_engine *e = nullptr;
  if (e) return e;
  e = new fuzz_engine;
  e->rt = JS_NewRuntime();
  // Caps the heap at 512 MiB, so a huge length in the input meets a script exception before it
  // exhausts the machine.
  JS_SetMemoryLimit(e->rt, 512u << 20);
  e->ctx = JS_NewContext(e->rt);
  JSValue module = js_wota_use(e->ctx);
  e->encode = JS_GetPropertyStr(e->ctx, module, "encode");
  e->decode = JS_GetPropertyStr(e->ctx, module, "decode");
  JS_FreeValue(e->ctx, module);
  // Changes integers and passes other values through, so revived results differ from what the
  // bytes hold. The parentheses make the evaluation yield the function.
  const char *src = "(function (k, v) { return Number.isInteger(v) ? v + 1 : v; })";
  e->reviver = JS_Eval(e->ctx, src, strlen(src), "<fuzz>", 0);
  return e;
}

void drop_pending(JSContext *ctx) {
  if (JS_HasException(ctx)) JS_FreeValue(ctx, JS_GetException(ctx));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  fuzz_engine *e = engine();
  JSContext *ctx = e->ctx;
  bool revive = data[0] & 1;
  JSValue args[2] = {JS_NewArrayBufferCopy(ctx, data + 1, size - 1), e->reviver};
  JSValue v = JS_Call(ctx, e->decode, JS_UNDEFINED, revive ? 2 : 1, args);
  // Only the buffer is freed here; the reviver belongs to the engine and is used again.
  JS_FreeValue(ctx, args[0]);
  drop_pending(ctx);
  if (!JS_IsException(v) && !JS_IsUndefined(v)) {
    JSValue again = JS_Call(ctx, e->encode, JS_UNDEFINED, 1, &v);
    if (!JS_IsException(again)) {
      JSValue back = JS_Call(ctx, e->decode, JS_UNDEFINED, 1, &again);
      JS_FreeValue(ctx, back);
    }
    JS_FreeValue(ctx, again);
    drop_pending(ctx);
  }
  JS_FreeValue(ctx, v);
  JS_RunGC(e->rt);
  return 0;
}
