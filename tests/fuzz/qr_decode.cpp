// qr.decode on arbitrary pixels, sides and pitches, and on real symbols with
// modules flipped, so zbar's decoder meets damaged symbols too.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "support/actor_context.h"

namespace {

// Runs each input as one call into a script context that is built on the first input and kept for
// the rest of the process. The low bit of the first byte picks the path: raw pixels with their own
// sides and pitch, or a symbol encoded from a payload and then spoiled before decoding. Both paths
// wrap their bytes as script values and hand them to a function defined in that context. An
// exception thrown there counts as an ordinary outcome and is dropped.
actor_context &context() {
  static actor_context *ac = [] {
    // decode and encode report each call on standard output.
    if (!freopen("/dev/null", "w", stdout)) abort();
    auto *c = new actor_context;
    // Each pair of flip bytes is a big-endian pixel index, wrapped to the image: bytes 1 and 2
    // give 258. An odd last byte is ignored, and a pair given twice restores its pixel.
    c->run("var qr = use_embed('qr');"
           "function raw(buf, w, h, pitch) { return qr.decode(buf, w, h, pitch); }"
           "function damaged(payload, flips) {"
           "  var img = qr.rgba(qr.encode(payload)); var px = new Uint32Array(img.buffer);"
           "  var f = new Uint8Array(flips);"
           "  for (var i = 0; i + 1 < f.length; i += 2) { var k = (f[i] << 8 | f[i + 1]) % px.length; px[k] = ~px[k]; }"
           "  return qr.decode(img.buffer, img.width, img.height, img.pitch); }");
    return c;
  }();
  return *ac;
}

JSValue bytes_value(JSContext *ctx, const uint8_t *p, size_t n) { return JS_NewArrayBufferCopy(ctx, p, n); }

// Takes over the references in args and frees them, so callers must not use them afterwards.
void call(actor_context &ac, const char *fn, JSValue *args, int n) {
  JSValue global = JS_GetGlobalObject(ac.ctx);
  JSValue f = JS_GetPropertyStr(ac.ctx, global, fn);
  JSValue r = JS_Call(ac.ctx, f, JS_UNDEFINED, n, args);
  if (JS_IsException(r)) JS_FreeValue(ac.ctx, JS_GetException(ac.ctx));
  JS_FreeValue(ac.ctx, r);
  JS_FreeValue(ac.ctx, f);
  JS_FreeValue(ac.ctx, global);
  for (int i = 0; i < n; i++) JS_FreeValue(ac.ctx, args[i]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The raw path reads bytes 0 to 4 as its header; exactly five bytes leave an empty pixel buffer.
  if (size < 5) return 0;
  actor_context &ac = context();
  JSContext *ctx = ac.ctx;
  if (data[0] & 1) {
    // A payload of up to 64 bytes, then the modules to flip.
    size_t payload = std::min<size_t>(size - 1, 1 + data[1] % 64);
    // Byte 1 sets the payload length and is also its first byte. With size 10 and a value of 3,
    // the payload is bytes 1 to 4 and the flips are bytes 5 to 9.
    JSValue args[2] = {bytes_value(ctx, data + 1, payload), bytes_value(ctx, data + 1 + payload, size - 1 - payload)};
    call(ac, "damaged", args, 2);
  } else {
    // Copied because data + 3 may be unaligned. Pitch and sides are signed, so negative ones are
    // tried too.
    int16_t pitch;
    memcpy(&pitch, data + 3, 2);
    JSValue args[4] = {bytes_value(ctx, data + 5, size - 5), JS_NewInt32(ctx, int8_t(data[1])),
                       JS_NewInt32(ctx, int8_t(data[2])), JS_NewInt32(ctx, pitch)};
    call(ac, "raw", args, 4);
  }
  JS_RunGC(ac.rt);
  return 0;
}
