// Text cut into chunks the way a transfer hands it to on_data: each chunk
// joined to the bytes carried from the last, read up to where it is settled,
// and the carry read at the end. The pieces must read as the whole body.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "support/bare_context.h"
#include "utf8.h"

namespace {

bare_context &context() {
  static bare_context *c = new bare_context;
  return *c;
}

// Chunk sizes from the first four bytes: mostly short, sometimes long.
struct chunker {
  uint32_t state;
  size_t next() {
    state = state * 1103515245u + 12345u;
    uint32_t r = state >> 16;
    return (r & 7) == 7 ? 1 + r % 300 : 1 + r % 6;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4) return 0;
  bare_context &bc = context();
  JSContext *ctx = bc.ctx;
  chunker cut;
  memcpy(&cut.state, data, 4);
  const uint8_t *body = data + 4;
  size_t len = size - 4;

  JSValue pieces = JS_NewArray(ctx);
  uint32_t count = 0;
  uint8_t carry[5];
  size_t carry_len = 0;
  std::vector<uint8_t> joined;
  for (size_t at = 0; at < len;) {
    size_t n = std::min(cut.next(), len - at);
    joined.assign(carry, carry + carry_len);
    joined.insert(joined.end(), body + at, body + at + n);
    at += n;
    size_t settled = utf8_settled(joined.data(), joined.size(), carry, &carry_len);
    if (settled)
      JS_SetPropertyUint32(ctx, pieces, count++,
                           JS_NewStringLen(ctx, reinterpret_cast<const char *>(joined.data()), settled));
  }
  if (carry_len)
    JS_SetPropertyUint32(ctx, pieces, count++, JS_NewStringLen(ctx, reinterpret_cast<const char *>(carry), carry_len));

  JSValue join = bc.eval("(function (p) { return p.join(''); })");
  JSValue chunked = JS_Call(ctx, join, JS_UNDEFINED, 1, &pieces);
  JSValue whole = JS_NewStringLen(ctx, reinterpret_cast<const char *>(body), len);
  if (!JS_StrictEq(ctx, chunked, whole)) abort();
  JS_FreeValue(ctx, whole);
  JS_FreeValue(ctx, chunked);
  JS_FreeValue(ctx, join);
  JS_FreeValue(ctx, pieces);
  return 0;
}
