// Decodes arbitrary bytes. Whatever decodes must encode again, and its
// encoding must be stable: decoding and encoding once more gives the same
// bytes.
#include <cstdlib>
#include <cstring>
#include "nota.h"

namespace {

JSContext *fuzz_context() {
  static JSContext *ctx = JS_NewContext(JS_NewRuntime());
  return ctx;
}

// The encoding of what bytes decode to; null when they do not decode.
uint8_t *reencode(JSContext *ctx, const uint8_t *bytes, size_t size, size_t *out_size) {
  JSValue v = nota2value(ctx, bytes, size);
  if (JS_IsException(v)) abort();
  uint8_t *out = nullptr;
  if (!JS_IsUndefined(v) || (size && (bytes[0] & 0x70) == NOTA_SYM)) {
    out = value2nota(ctx, v, out_size);
    if (!out) abort();
  }
  JS_FreeValue(ctx, v);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  JSContext *ctx = fuzz_context();
  size_t first_size = 0, second_size = 0;
  uint8_t *first = reencode(ctx, data, size, &first_size);
  if (first) {
    uint8_t *second = reencode(ctx, first, first_size, &second_size);
    if (!second || second_size != first_size || memcmp(first, second, first_size) != 0) abort();
    free(second);
  }
  free(first);
  return 0;
}
