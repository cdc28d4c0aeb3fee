// The crypto module: X25519 key pairs and shared secrets (libsodium), and
// random numbers. Keys cross into scripts as 64 hexadecimal digits.
#include "qjs_crypto.h"
// Only the parts we use: sodium.h also declares a C randombytes of its own.
#include <sodium/core.h>
#include <sodium/crypto_scalarmult_curve25519.h>
#include <sodium/utils.h>
#include <cstring>
#include "host/funclist.h"
#include "randombytes.h"

namespace {

const size_t KEY_BYTES = 32;
const size_t KEY_DIGITS = 2 * KEY_BYTES;
const char HEX_DIGITS[] = "0123456789abcdef";

struct key {
  uint8_t bytes[KEY_BYTES];
};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Parses 64 hex digits; false on a non-digit.
bool parse_key(const char *text, key *out) {
  for (size_t i = 0; i < KEY_BYTES; i++) {
    int hi = hex_value(text[2 * i]);
    int lo = hex_value(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out->bytes[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return true;
}

void clamp_private(key *k) {
  k->bytes[0] &= 248;
  k->bytes[31] &= 127;
  k->bytes[31] |= 64;
}

JSValue key2js(JSContext *ctx, const key &k) {
  char text[KEY_DIGITS];
  for (size_t i = 0; i < KEY_BYTES; i++) {
    text[2 * i] = HEX_DIGITS[k.bytes[i] >> 4];
    text[2 * i + 1] = HEX_DIGITS[k.bytes[i] & 15];
  }
  return JS_NewStringLen(ctx, text, KEY_DIGITS);
}

// 0 with the key filled, or -1 with an exception pending.
int js2key(JSContext *ctx, JSValueConst v, key *out) {
  size_t len = 0;
  const char *text = JS_ToCStringLen(ctx, &len, v);
  if (!text) return -1;
  int rc = 0;
  if (len != KEY_DIGITS) {
    JS_ThrowTypeError(ctx, "js2crypto: expected 64-hex-char string");
    rc = -1;
  } else if (!parse_key(text, out)) {
    JS_ThrowTypeError(ctx, "js2crypto: invalid hex encoding");
    rc = -1;
  }
  JS_FreeCString(ctx, text);
  return rc;
}

JSValue js_crypto_keypair(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  key priv;
  key pub;
  if (randombytes(priv.bytes, KEY_BYTES) != 0)
    return JS_ThrowInternalError(ctx, "crypto.keypair: unable to get random bytes");
  clamp_private(&priv);
  crypto_scalarmult_curve25519_base(pub.bytes, priv.bytes);
  JSValue rec = JS_NewObject(ctx);
  JS_SetPropertyStr(ctx, rec, "public", key2js(ctx, pub));
  JS_SetPropertyStr(ctx, rec, "private", key2js(ctx, priv));
  sodium_memzero(priv.bytes, KEY_BYTES);
  return rec;
}

JSValue js_crypto_shared(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (argc < 1 || !JS_IsObject(argv[0]))
    return JS_ThrowTypeError(ctx, "crypto.shared: expected an object argument");
  JSValue pubv = JS_GetPropertyStr(ctx, argv[0], "public");
  if (JS_IsException(pubv)) return pubv;
  JSValue privv = JS_GetPropertyStr(ctx, argv[0], "private");
  if (JS_IsException(privv)) {
    JS_FreeValue(ctx, pubv);
    return privv;
  }
  key pub;
  key priv;
  int bad = js2key(ctx, pubv, &pub) || js2key(ctx, privv, &priv);
  JS_FreeValue(ctx, pubv);
  JS_FreeValue(ctx, privv);
  if (bad) return JS_EXCEPTION;
  key secret;
  // libsodium refuses a public key of small order, whose secret is all zeros.
  int rc = crypto_scalarmult_curve25519(secret.bytes, priv.bytes, pub.bytes);
  sodium_memzero(priv.bytes, KEY_BYTES);
  if (rc != 0) return JS_ThrowTypeError(ctx, "crypto.shared: public key of low order");
  JSValue out = key2js(ctx, secret);
  sodium_memzero(secret.bytes, KEY_BYTES);
  return out;
}

JSValue js_crypto_random(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  uint64_t bits = 0;
  if (randombytes(&bits, sizeof bits) != 0)
    return JS_ThrowInternalError(ctx, "crypto.random: unable to get random bytes");
  return JS_NewFloat64(ctx, random_unit(bits));
}

const js_function_entry crypto_functions[] = {
    {"keypair", 0, js_crypto_keypair},
    {"shared", 1, js_crypto_shared},
    {"random", 0, js_crypto_random},
};

}  // namespace

JSValue js_crypto_use(JSContext *ctx) {
  // Picks the fastest X25519 code; idempotent and thread-safe. Without it
  // the portable code runs, so its result does not matter.
  [[maybe_unused]] int started = sodium_init();
  JSValue mod = JS_NewObject(ctx);
  set_functions(ctx, mod, crypto_functions);
  return mod;
}
