// wota.decode on buffers from scripts: malformed input gives undefined.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "support/script_test.h"
#include "wota.h"

namespace {

using words = std::vector<uint64_t>;

// Fixture that feeds raw words to the module's decode function. The low byte of a header word is
// the type and the upper 56 bits are its payload or count: 0x302 is an array of three and 0x100 is
// the integer 1.
class WotaDecode : public ScriptTest {
 protected:
  // Starts as undefined, which can be freed without effect if SetUp ends before the function is
  // fetched.
  JSValue decode_fn = JS_UNDEFINED;

  void SetUp() override {
    ScriptTest::SetUp();
    JSValue module = js_wota_use(ctx);
    // The property read returns its own reference, so the module object can be released right
    // after it.
    decode_fn = JS_GetPropertyStr(ctx, module, "decode");
    JS_FreeValue(ctx, module);
  }

  void TearDown() override {
    // Released before the base TearDown, while ctx is still there to free it with.
    JS_FreeValue(ctx, decode_fn);
    ScriptTest::TearDown();
  }

  // The bytes are copied into a fresh ArrayBuffer, so the caller's memory need not outlive the
  // call. The caller owns the returned value.
  JSValue decode_bytes(const void *bytes, size_t size) {
    JSValue buf = JS_NewArrayBufferCopy(ctx, static_cast<const uint8_t *>(bytes), size);
    JSValue v = JS_Call(ctx, decode_fn, JS_UNDEFINED, 1, &buf);
    JS_FreeValue(ctx, buf);
    return v;
  }

  JSValue decode(const words &w) { return decode_bytes(w.data(), w.size() * sizeof(uint64_t)); }

  // True when the words decode to undefined with nothing pending.
  bool refused(const words &w) {
    JSValue v = decode(w);
    bool undef = JS_IsUndefined(v) && !JS_HasException(ctx);
    JS_FreeValue(ctx, v);
    return undef;
  }
};

// The parentheses matter: they give depth copies of 0x102, an array of one, where braces would
// list two words. A depth of 2 gives 0x102, 0x102, 0x100, which is [[1]].
words nested_arrays(size_t depth) {
  words w(depth, 0x102);
  w.push_back(0x100);
  return w;
}

struct malformed_case {
  const char *what;
  words w;
};

TEST_F(WotaDecode, MalformedBuffersGiveUndefined) {
  // Each case is cut at a different spot. 0x4104 announces 65 bits, which need two words, but only
  // one follows. 0xFFFFFFFFFFFFFF02 announces 2^56 - 1 elements; shifted down as a signed number
  // that would be -1 and slip under an upper bound. Keys that are not text are skipped, and the
  // skip must stay inside the buffer too.
  const malformed_case cases[] = {
      {"empty buffer", {}},
      {"float without its word", {0x1}},
      {"array longer than the words left", {0x302, 0x100, 0x100}},
      {"array count near 2^56", {0xFFFFFFFFFFFFFF02, 0x100}},
      {"record longer than the words left", {0x203, 0x105, 0x6100000000, 0x100}},
      {"record count near 2^56", {0xFFFFFFFFFFFFFF03}},
      {"text longer than the words left", {0x305, 0x6100000062}},
      {"text count near 2^56", {0xFFFFFFFFFFFFFF05, 0}},
      {"blob longer than the words left", {0x4104, 0}},
      {"blob bit count near 2^56", {0xFFFFFFFFFFFFFF04, 0}},
      {"element missing inside a nested array", {0x202, 0x202, 0x100}},
      {"key text cut short inside a record", {0x103, 0x305, 0x6100000062}},
      {"non-text key without its value", {0x103, 0x100}},
      {"non-text key whose value is cut short", {0x103, 0x202, 0x100, 0x100, 0x1}},
      {"too deeply nested arrays", nested_arrays(WOTA_MAX_DEPTH + 1)},
  };
  for (const malformed_case &c : cases) EXPECT_TRUE(refused(c.w)) << c.what;
}

TEST_F(WotaDecode, NestingUpToTheLimitIsAccepted) {
  // Together with the case of one level more above, this pins the limit from both sides.
  JSValue v = decode(nested_arrays(WOTA_MAX_DEPTH));
  EXPECT_TRUE(JS_IsArray(ctx, v) > 0);
  JS_FreeValue(ctx, v);
}

TEST_F(WotaDecode, TrailingWordsAfterTheValueAreIgnored) {
  JSValue v = decode({0x700, 0xDEADBEEF});
  // The tag is checked first because JS_VALUE_GET_INT reads the payload whatever the type is.
  EXPECT_EQ(JS_VALUE_GET_TAG(v), JS_TAG_INT);
  EXPECT_EQ(JS_VALUE_GET_INT(v), 7);
}

TEST_F(WotaDecode, PartialWordIsRefused) {
  // On a little-endian machine the first eight bytes alone are 0x700, a valid 7. The refusal must
  // come from the four bytes left over.
  const uint8_t bytes[12] = {0, 7};
  JSValue v = decode_bytes(bytes, sizeof bytes);
  EXPECT_TRUE(JS_IsUndefined(v));
}

TEST_F(WotaDecode, NonBuffersGiveUndefined) {
  // The Uint8Array holds eight zero bytes, which would decode to 0 as a plain buffer. A view on a
  // buffer is thus refused, not unwrapped.
  const char *src =
      "(d => [d(), d(1), d('x'), d({}), d([0]), d(new Uint8Array(8)), d(null)]"
      ".every(v => v === undefined))";
  JSValue check = JS_Eval(ctx, src, strlen(src), "<t>", 0);
  JSValue ok = JS_Call(ctx, check, JS_UNDEFINED, 1, &decode_fn);
  EXPECT_EQ(JS_ToBool(ctx, ok), 1);
  JS_FreeValue(ctx, ok);
  JS_FreeValue(ctx, check);
}

JSValue js_detach(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (argc > 0) JS_DetachArrayBuffer(ctx, argv[0]);
  return JS_UNDEFINED;
}

// Runs `(d, detach) => boolean` with the decoder and a native detach.
bool passes(JSContext *ctx, JSValueConst decode_fn, const char *src) {
  JSValue check = JS_Eval(ctx, src, strlen(src), "<t>", 0);
  // The decoder is duplicated so that both arguments are owned here and freed alike.
  JSValue args[2] = {JS_DupValue(ctx, decode_fn), JS_NewCFunction(ctx, js_detach, "detach", 1)};
  JSValue ok = JS_Call(ctx, check, JS_UNDEFINED, 2, args);
  // A script that throws counts as a failure, since JS_ToBool then gives -1 instead of 1.
  bool pass = JS_ToBool(ctx, ok) == 1 && !JS_HasException(ctx);
  JS_FreeValue(ctx, ok);
  JS_FreeValue(ctx, args[0]);
  JS_FreeValue(ctx, args[1]);
  JS_FreeValue(ctx, check);
  return pass;
}

TEST_F(WotaDecode, DetachedBufferGivesUndefined) {
  // Eight zero bytes would decode to 0, so undefined can only come from the detaching.
  EXPECT_TRUE(passes(ctx, decode_fn,
                     "((d, detach) => { const b = new ArrayBuffer(8); detach(b); return d(b) === undefined; })"));
}

// The reviver may detach the buffer under the decoder.
TEST_F(WotaDecode, ReviverThatDetachesTheBufferIsHarmless) {
  // The reviver detaches at key 0, when 2 and 3 are still to be read. Getting '1,2,3' shows that
  // the decoder does not depend on the script's buffer after that, and the byteLength check proves
  // that the detaching took place.
  EXPECT_TRUE(passes(ctx, decode_fn,
                     "((d, detach) => { const b = new BigUint64Array([0x302n, 0x100n, 0x200n, 0x300n]).buffer;"
                     "  const r = d(b, (k, v) => { if (k === 0) detach(b); return v; });"
                     "  return b.byteLength === 0 && r.join() === '1,2,3'; })"));
}

TEST_F(WotaDecode, SharedBuffersDecode) {
  EXPECT_TRUE(passes(ctx, decode_fn,
                     "(d => { const b = new SharedArrayBuffer(8); new BigUint64Array(b)[0] = 0x2a00n;"
                     "  return d(b) === 42; })"));
}

}  // namespace
