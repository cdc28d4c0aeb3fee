// Script values to wota messages and back, and the wota module.
#include <cstdlib>
#include <cstring>
#include "script_engine/quickjs_additions.h"
#include "host/funclist.h"
#include "host/exception.h"
#include "wota.h"

namespace {

// An ArrayBuffer cannot hold more bytes than this, so neither can a message
// worth encoding; it also stops a sparse array of absurd length early.
const size_t MAX_MESSAGE_WORDS = (size_t)1 << 28;
// Keys of a record read without a list; a record with more takes the list.
const int PLAIN_KEYS = 16;
// Pairs and key words of a record the decoder reads before making it.
const uint32_t RECORD_PAIRS = 16;
const uint32_t RECORD_KEY_WORDS = 16;

enum class encode_failure { none, cycle, too_deep, too_large };

struct wota_encoder {
  JSContext *ctx;
  wota_buffer wb;
  JSValueConst replacer;  // undefined when there is none
  JSAtom to_json;
  JSAtom length;
  encode_failure failure;
  int visiting_count;
  void *visiting[WOTA_MAX_DEPTH];  // the objects on the path from the root
};

struct wota_reader {
  JSContext *ctx;
  const uint64_t *words;
  size_t count;
  size_t pos;
  JSValueConst reviver;  // undefined when there is none
  bool malformed;
  // The key of the root record's pair kept apart, and where its value goes.
  const char *aside_key = nullptr;
  JSValue *aside = nullptr;
};

// The bytes of an ArrayBuffer; false (nothing pending) when v is none or detached.
bool array_buffer_bytes(JSContext *ctx, JSValueConst v, uint8_t **data, size_t *size) {
  if (!JS_IsArrayBuffer(v)) return false;
  *data = JS_GetArrayBuffer(ctx, size, v);
  if (*data) return true;
  JS_FreeValue(ctx, JS_GetException(ctx));
  return false;
}

void report_pending(JSContext *ctx) { uncaught_exception(ctx, JS_EXCEPTION); }

// ---- encoding

void encode_value(wota_encoder *e, JSValueConst value, JSValueConst holder, JSValueConst key, int depth);

bool enter_object(wota_encoder *e, JSValueConst obj) {
  void *p = JS_VALUE_GET_PTR(obj);
  for (int i = 0; i < e->visiting_count; i++) {
    if (e->visiting[i] == p) {
      e->failure = encode_failure::cycle;
      return false;
    }
  }
  e->visiting[e->visiting_count++] = p;
  return true;
}

void leave_object(wota_encoder *e) { e->visiting_count--; }

void encode_string(wota_encoder *e, JSValueConst v) {
  uint32_t count;
  if (const uint8_t *chars = JS_StringLatin1(v, &count)) {
    wota_write_text_latin1(&e->wb, chars, count);
    return;
  }
  size_t len;
  const char *s = JS_ToCStringLen(e->ctx, &len, v);
  if (!s) {
    report_pending(e->ctx);
    wota_write_text_len(&e->wb, "", 0);
    return;
  }
  wota_write_text_len(&e->wb, s, len);
  JS_FreeCString(e->ctx, s);
}

void encode_blob(wota_encoder *e, JSValueConst v) {
  size_t size = 0;
  uint8_t *data = nullptr;
  if (!array_buffer_bytes(e->ctx, v, &data, &size)) size = 0;
  if (size / 8 > MAX_MESSAGE_WORDS) {
    e->failure = encode_failure::too_large;
    return;
  }
  wota_write_blob(&e->wb, (unsigned long long)size * 8, reinterpret_cast<const char *>(data));
}

// The array's length clamped to what a message can hold.
uint64_t array_length(const wota_encoder *e, JSValueConst arr) {
  JSContext *ctx = e->ctx;
  JSValue len = JS_GetProperty(ctx, arr, e->length);
  double d = 0;
  if (JS_IsException(len) || JS_ToFloat64(ctx, &d, len) < 0) report_pending(ctx);
  JS_FreeValue(ctx, len);
  if (!(d > 0)) return 0;
  if (d >= (double)MAX_MESSAGE_WORDS) return MAX_MESSAGE_WORDS;
  return (uint64_t)d;
}

void encode_array(wota_encoder *e, JSValueConst arr, int depth) {
  JSContext *ctx = e->ctx;
  if (!enter_object(e, arr)) return;
  uint64_t n = array_length(e, arr);
  if (n >= MAX_MESSAGE_WORDS - e->wb.count) {
    e->failure = encode_failure::too_large;
    leave_object(e);
    return;
  }
  wota_write_array(&e->wb, n);
  bool with_key = !JS_IsUndefined(e->replacer);
  for (uint64_t i = 0; i < n && e->failure == encode_failure::none; i++) {
    JSValue el = JS_GetPropertyUint32(ctx, arr, (uint32_t)i);
    if (JS_IsException(el)) {
      report_pending(ctx);
      el = JS_UNDEFINED;
    }
    JSValue key = with_key ? JS_NewInt64(ctx, (int64_t)i) : JS_UNDEFINED;
    encode_value(e, el, arr, key, depth + 1);
    JS_FreeValue(ctx, el);
  }
  leave_object(e);
}

void free_property_list(JSContext *ctx, JSPropertyEnum *tab, uint32_t len) {
  for (uint32_t i = 0; i < len; i++) JS_FreeAtom(ctx, tab[i].atom);
  js_free(ctx, tab);
}

// Writes one pair unless the property's value is a function; true when
// written. The value is read from the slot given, if any.
bool encode_pair(wota_encoder *e, JSValueConst obj, JSAtom atom, const uint32_t *slot, int depth) {
  JSContext *ctx = e->ctx;
  JSValue v = slot ? JS_GetPlainProperty(ctx, obj, atom, *slot) : JS_GetProperty(ctx, obj, atom);
  if (JS_IsException(v)) {
    report_pending(ctx);
    v = JS_UNDEFINED;
  }
  if (JS_IsFunction(ctx, v)) {
    JS_FreeValue(ctx, v);
    return false;
  }
  uint32_t count;
  const uint8_t *chars = JS_IsUndefined(e->replacer) ? JS_AtomLatin1(ctx, atom, &count) : nullptr;
  if (chars) {
    wota_write_text_latin1(&e->wb, chars, count);
    encode_value(e, v, obj, JS_UNDEFINED, depth + 1);
    JS_FreeValue(ctx, v);
    return true;
  }
  JSValue key = JS_AtomToValue(ctx, atom);
  if (JS_IsException(key)) {
    report_pending(ctx);
    key = JS_NewStringLen(ctx, "", 0);
  }
  encode_string(e, key);
  encode_value(e, v, obj, JS_IsUndefined(e->replacer) ? JS_UNDEFINED : key, depth + 1);
  JS_FreeValue(ctx, key);
  JS_FreeValue(ctx, v);
  return true;
}

// The pair count is patched in after the pairs, so it always matches them
// even when getters change the object while it is written.
template <typename key_of>
void encode_pairs(wota_encoder *e, JSValueConst obj, uint32_t len, key_of key, const uint32_t *slots, int depth) {
  size_t header_at = e->wb.count;
  wota_buffer_alloc(&e->wb, 1);
  uint64_t pairs = 0;
  for (uint32_t i = 0; i < len && e->failure == encode_failure::none; i++)
    if (encode_pair(e, obj, key(i), slots ? slots + i : nullptr, depth)) pairs++;
  e->wb.words[header_at] = pairs << 8 | WOTA_REC;
}

// A plain object's keys are read off its shape, with no list allocated.
void encode_record(wota_encoder *e, JSValueConst obj, int depth) {
  JSContext *ctx = e->ctx;
  if (!enter_object(e, obj)) return;
  JSAtom keys[PLAIN_KEYS];
  uint32_t slots[PLAIN_KEYS];
  int plain = JS_PlainOwnKeys(ctx, obj, keys, slots, PLAIN_KEYS);
  if (plain >= 0) {
    encode_pairs(e, obj, static_cast<uint32_t>(plain), [&](uint32_t i) { return keys[i]; }, slots, depth);
    for (int i = 0; i < plain; i++) JS_FreeAtom(ctx, keys[i]);
    leave_object(e);
    return;
  }
  JSPropertyEnum *tab;
  uint32_t len;
  if (JS_GetOwnPropertyNames(ctx, &tab, &len, obj, JS_GPN_STRING_MASK | JS_GPN_ENUM_ONLY) < 0) {
    report_pending(ctx);
    wota_write_sym(&e->wb, WOTA_NULL);
    leave_object(e);
    return;
  }
  encode_pairs(e, obj, len, [&](uint32_t i) { return tab[i].atom; }, nullptr, depth);
  free_property_list(ctx, tab, len);
  leave_object(e);
}

void encode_object(wota_encoder *e, JSValueConst obj, JSValueConst holder, JSValueConst key, int depth) {
  JSContext *ctx = e->ctx;
  if (JS_IsArrayBuffer(obj)) {
    encode_blob(e, obj);
    return;
  }
  if (depth >= WOTA_MAX_DEPTH) {
    e->failure = encode_failure::too_deep;
    return;
  }
  int is_array = JS_IsArray(ctx, obj);
  if (is_array < 0) report_pending(ctx);
  if (is_array > 0) {
    encode_array(e, obj, depth);
    return;
  }
  JSValue to_json = JS_GetProperty(ctx, obj, e->to_json);
  if (JS_IsException(to_json)) {
    report_pending(ctx);
    to_json = JS_UNDEFINED;
  }
  if (!JS_IsFunction(ctx, to_json)) {
    JS_FreeValue(ctx, to_json);
    encode_record(e, obj, depth);
    return;
  }
  JSValue result = JS_Call(ctx, to_json, obj, 0, nullptr);
  JS_FreeValue(ctx, to_json);
  if (JS_IsException(result)) {
    uncaught_exception(ctx, result);
    wota_write_sym(&e->wb, WOTA_NULL);
    return;
  }
  encode_value(e, result, holder, key, depth + 1);
  JS_FreeValue(ctx, result);
}

void encode_plain(wota_encoder *e, JSValueConst v, JSValueConst holder, JSValueConst key, int depth) {
  int tag = JS_VALUE_GET_NORM_TAG(v);
  switch (tag) {
    case JS_TAG_INT:
      *wota_buffer_alloc(&e->wb, 1) = (uint64_t)(int64_t)JS_VALUE_GET_INT(v) << 8 | WOTA_INT;
      break;
    case JS_TAG_FLOAT64:
      wota_write_number(&e->wb, JS_VALUE_GET_FLOAT64(v));
      break;
    case JS_TAG_BOOL:
      wota_write_sym(&e->wb, JS_VALUE_GET_BOOL(v) ? WOTA_TRUE : WOTA_FALSE);
      break;
    case JS_TAG_STRING:
    case JS_TAG_STRING_ROPE:
      encode_string(e, v);
      break;
    case JS_TAG_OBJECT:
      encode_object(e, v, holder, key, depth);
      break;
    default:
      wota_write_sym(&e->wb, WOTA_NULL);
  }
  if (e->wb.count > MAX_MESSAGE_WORDS) e->failure = encode_failure::too_large;
}

void encode_value(wota_encoder *e, JSValueConst value, JSValueConst holder, JSValueConst key, int depth) {
  if (e->failure != encode_failure::none) return;
  if (!JS_IsUndefined(e->replacer) && !JS_IsUndefined(key)) {
    JSValueConst args[2] = {key, value};
    JSValue replaced = JS_Call(e->ctx, e->replacer, holder, 2, args);
    if (!JS_IsException(replaced)) {
      encode_plain(e, replaced, holder, key, depth);
      JS_FreeValue(e->ctx, replaced);
      return;
    }
    uncaught_exception(e->ctx, replaced);
  }
  encode_plain(e, value, holder, key, depth);
}

// Encodes value into e->wb; on failure the buffer is already freed.
encode_failure encode_root(wota_encoder *e, JSContext *ctx, JSValueConst value, JSValueConst replacer) {
  e->ctx = ctx;
  e->replacer = JS_IsFunction(ctx, replacer) ? replacer : JS_UNDEFINED;
  e->to_json = JS_AtomToJSON();
  e->length = JS_AtomLength();
  e->failure = encode_failure::none;
  e->visiting_count = 0;
  // Room for a small letter with its envelope, written without growing.
  wota_buffer_init(&e->wb, 48);
  encode_value(e, value, JS_UNDEFINED, JS_UNDEFINED, 0);
  if (e->failure != encode_failure::none) wota_buffer_free(&e->wb);
  return e->failure;
}

// ---- decoding

JSValue malformed(wota_reader *r) {
  r->malformed = true;
  return JS_UNDEFINED;
}

size_t words_left(const wota_reader *r) { return r->count - r->pos; }

// Checks that the value at r->pos has its header and n payload words.
bool has_words(const wota_reader *r, uint64_t n) {
  return r->pos < r->count && n <= words_left(r) - 1;
}

void skip_value(wota_reader *r, int depth) {
  if (r->pos >= r->count) {
    malformed(r);
    return;
  }
  uint64_t h = r->words[r->pos];
  uint64_t n = wota_payload(h);
  switch (wota_type(h)) {
    case WOTA_FLOAT:
      if (!has_words(r, 1)) break;
      r->pos += 2;
      return;
    case WOTA_TEXT:
      if (!has_words(r, wota_text_words(n))) break;
      r->pos += 1 + wota_text_words(n);
      return;
    case WOTA_BLOB:
      if (!has_words(r, wota_blob_words(n))) break;
      r->pos += 1 + wota_blob_words(n);
      return;
    case WOTA_ARR:
    case WOTA_REC: {
      uint64_t values = wota_type(h) == WOTA_REC ? 2 : 1;
      if (depth >= WOTA_MAX_DEPTH || n > (words_left(r) - 1) / values) break;
      r->pos++;
      for (uint64_t i = 0; i < n * values && !r->malformed; i++) skip_value(r, depth + 1);
      return;
    }
    default:
      r->pos++;
      return;
  }
  malformed(r);
}

// A text decoded to UTF-8, on the stack when it is short.
struct utf8_text {
  char small[256];
  char *heap;
  char *bytes;
  size_t len;
};

bool read_text(wota_reader *r, utf8_text *t) {
  uint64_t n = wota_payload(r->words[r->pos]);
  t->heap = nullptr;
  if (!has_words(r, wota_text_words(n))) return false;
  t->bytes = t->small;
  if (4 * n > sizeof t->small) {
    t->heap = static_cast<char *>(js_malloc(r->ctx, 4 * n));
    if (!t->heap) return false;
    t->bytes = t->heap;
  }
  const uint64_t *words = r->words + r->pos + 1;
  t->len = 0;
  for (uint64_t i = 0; i < n; i++) t->len += utf8_put(t->bytes + t->len, wota_text_codepoint(words, i));
  r->pos += 1 + wota_text_words(n);
  return true;
}

void free_text(JSContext *ctx, utf8_text *t) { js_free(ctx, t->heap); }

JSValue decode_value(wota_reader *r, JSValueConst holder, JSValueConst key, int depth);

JSValue decode_array(wota_reader *r, uint64_t n, int depth) {
  JSContext *ctx = r->ctx;
  if (depth >= WOTA_MAX_DEPTH || n > words_left(r) - 1 || n > UINT32_MAX) return malformed(r);
  r->pos++;
  JSValue arr = JS_NewArray(ctx);
  if (JS_IsException(arr)) return malformed(r);
  bool with_key = !JS_IsUndefined(r->reviver);
  for (uint64_t j = 0; j < n; j++) {
    JSValue key = with_key ? JS_NewInt64(ctx, (int64_t)j) : JS_UNDEFINED;
    JSValue el = decode_value(r, arr, key, depth + 1);
    if (r->malformed) {
      JS_FreeValue(ctx, arr);
      return JS_UNDEFINED;
    }
    JS_DefinePropertyValueUint32(ctx, arr, (uint32_t)j, el, JS_PROP_C_W_E);
  }
  return arr;
}

// Decodes the value of the root record's pair at `at` into the place kept
// for it, when its key is the one kept apart; the later of two such wins.
bool set_aside(wota_reader *r, size_t at, int depth) {
  if (depth != 0 || !r->aside_key || at >= r->count) return false;
  uint64_t text_words = wota_text_words(wota_payload(r->words[at]));
  if (text_words > r->count - at - 1 || !wota_text_is(r->words + at, r->aside_key)) return false;
  r->pos = at + 1 + text_words;
  JSValue v = decode_value(r, JS_UNDEFINED, JS_UNDEFINED, depth + 1);
  if (r->malformed) {
    JS_FreeValue(r->ctx, v);
    return true;
  }
  JS_FreeValue(r->ctx, *r->aside);
  *r->aside = v;
  return true;
}

// Reads one pair into obj; a pair whose key is not a text is skipped whole.
void decode_pair(wota_reader *r, JSValueConst obj, int depth) {
  JSContext *ctx = r->ctx;
  if (r->pos >= r->count) {
    malformed(r);
    return;
  }
  if (wota_type(r->words[r->pos]) != WOTA_TEXT) {
    skip_value(r, depth + 1);
    if (!r->malformed) skip_value(r, depth + 1);
    return;
  }
  if (set_aside(r, r->pos, depth)) return;
  utf8_text t;
  if (!read_text(r, &t)) {
    free_text(ctx, &t);
    malformed(r);
    return;
  }
  JSAtom atom = JS_NewAtomLen(ctx, t.bytes, t.len);
  JSValue key = JS_IsUndefined(r->reviver) ? JS_UNDEFINED : JS_NewStringLen(ctx, t.bytes, t.len);
  free_text(ctx, &t);
  if (atom == JS_ATOM_NULL || JS_IsException(key)) {
    JS_FreeAtom(ctx, atom);
    malformed(r);
    return;
  }
  JSValue v = decode_value(r, obj, key, depth + 1);
  JS_FreeValue(ctx, key);
  // Defined, not assigned: "__proto__" must become an own property.
  if (r->malformed)
    JS_FreeValue(ctx, v);
  else
    JS_DefinePropertyValue(ctx, obj, atom, v, JS_PROP_C_W_E);
  JS_FreeAtom(ctx, atom);
}

// A small record's pairs, read before the record is made: one whose keys
// were met before is made whole from the shape the engine remembers.
struct small_record {
  uint32_t count = 0;
  size_t key_at[RECORD_PAIRS];
  JSValue values[RECORD_PAIRS];
  // The words encoding the keys, while they are all texts and fit.
  uint64_t keys[RECORD_KEY_WORDS];
  uint32_t nwords = 0;
  bool named = true;
};

void read_small_pair(wota_reader *r, small_record *rec, int depth) {
  if (r->pos >= r->count) {
    malformed(r);
    return;
  }
  uint64_t h = r->words[r->pos];
  if (wota_type(h) != WOTA_TEXT) {
    skip_value(r, depth + 1);
    if (!r->malformed) skip_value(r, depth + 1);
    rec->named = false;
    return;
  }
  uint64_t text_words = wota_text_words(wota_payload(h));
  if (!has_words(r, text_words)) {
    malformed(r);
    return;
  }
  size_t at = r->pos;
  uint64_t words = 1 + text_words;
  if (set_aside(r, at, depth)) return;
  if (rec->named && rec->nwords + words <= RECORD_KEY_WORDS) {
    memcpy(rec->keys + rec->nwords, r->words + at, words * sizeof(uint64_t));
    rec->nwords += static_cast<uint32_t>(words);
  } else {
    rec->named = false;
  }
  r->pos += words;
  JSValue v = decode_value(r, JS_UNDEFINED, JS_UNDEFINED, depth + 1);
  if (r->malformed) {
    JS_FreeValue(r->ctx, v);
    return;
  }
  rec->key_at[rec->count] = at;
  rec->values[rec->count++] = v;
}

void free_values(JSContext *ctx, JSValue *values, uint32_t from, uint32_t to) {
  for (uint32_t i = from; i < to; i++) JS_FreeValue(ctx, values[i]);
}

// The text at r->words[at] as an atom; JS_ATOM_NULL once malformed.
JSAtom key_atom(wota_reader *r, size_t at) {
  size_t resume = r->pos;
  r->pos = at;
  utf8_text t;
  JSAtom atom = read_text(r, &t) ? JS_NewAtomLen(r->ctx, t.bytes, t.len) : JS_ATOM_NULL;
  free_text(r->ctx, &t);
  r->pos = resume;
  if (atom == JS_ATOM_NULL) malformed(r);
  return atom;
}

JSValue build_small_record(wota_reader *r, small_record *rec) {
  JSContext *ctx = r->ctx;
  JSValue obj = JS_NewObject(ctx);
  if (JS_IsException(obj)) {
    free_values(ctx, rec->values, 0, rec->count);
    return malformed(r);
  }
  for (uint32_t i = 0; i < rec->count; i++) {
    JSAtom atom = key_atom(r, rec->key_at[i]);
    if (atom == JS_ATOM_NULL) {
      free_values(ctx, rec->values, i, rec->count);
      JS_FreeValue(ctx, obj);
      return JS_UNDEFINED;
    }
    // Defined, not assigned: "__proto__" must become an own property.
    JS_DefinePropertyValue(ctx, obj, atom, rec->values[i], JS_PROP_C_W_E);
    JS_FreeAtom(ctx, atom);
  }
  if (rec->named) JS_RememberKeys(ctx, obj, rec->keys, rec->nwords, rec->count);
  return obj;
}

JSValue decode_small_record(wota_reader *r, uint32_t n, int depth) {
  small_record rec;
  for (uint32_t i = 0; i < n && !r->malformed; i++) read_small_pair(r, &rec, depth);
  if (r->malformed) {
    free_values(r->ctx, rec.values, 0, rec.count);
    return JS_UNDEFINED;
  }
  if (rec.named) {
    JSValue obj = JS_NewObjectFromKeys(r->ctx, rec.keys, rec.nwords, rec.count, rec.values);
    if (JS_IsException(obj)) return malformed(r);
    if (!JS_IsUninitialized(obj)) return obj;
  }
  return build_small_record(r, &rec);
}

JSValue decode_record(wota_reader *r, uint64_t n, int depth) {
  JSContext *ctx = r->ctx;
  if (depth >= WOTA_MAX_DEPTH || n > (words_left(r) - 1) / 2) return malformed(r);
  r->pos++;
  if (n <= RECORD_PAIRS && JS_IsUndefined(r->reviver)) return decode_small_record(r, static_cast<uint32_t>(n), depth);
  JSValue obj = JS_NewObject(ctx);
  if (JS_IsException(obj)) return malformed(r);
  for (uint64_t i = 0; i < n && !r->malformed; i++) decode_pair(r, obj, depth);
  if (!r->malformed) return obj;
  JS_FreeValue(ctx, obj);
  return JS_UNDEFINED;
}

JSValue decode_blob(wota_reader *r, uint64_t nbits) {
  JSContext *ctx = r->ctx;
  uint64_t nbytes = (nbits + 7) / 8;
  if (!has_words(r, wota_blob_words(nbits)) || nbytes > INT32_MAX) return malformed(r);
  // Unpacked straight into the new buffer's own storage.
  JSValue buf = JS_NewArrayBufferCopy(ctx, nullptr, nbytes);
  if (JS_IsException(buf)) return malformed(r);
  size_t size;
  wota_unpack_blob(JS_GetArrayBuffer(ctx, &size, buf), r->words + r->pos + 1, nbits);
  r->pos += 1 + wota_blob_words(nbits);
  return buf;
}

// Whether each of the n code points of a text is a one-byte character.
bool latin1_text(const uint64_t *words, uint64_t n) {
  for (uint64_t i = 0; i < n / 2; i++)
    if (words[i] & 0xFFFFFF00FFFFFF00ull) return false;
  return n % 2 == 0 || wota_text_codepoint(words, n - 1) < 0x100;
}

// Texts this short are looked for among the runtime's atoms first.
const uint64_t SHORT_TEXT = 16;

// A one-byte text becomes a one-byte string with no UTF-8 between; a short
// one the runtime holds as an atom (a field's name, a type) is that atom's.
JSValue decode_latin1_string(wota_reader *r, uint64_t n) {
  const uint64_t *words = r->words + r->pos + 1;
  if (n <= SHORT_TEXT) {
    uint8_t text[SHORT_TEXT];
    for (uint64_t i = 0; i < n; i++) text[i] = static_cast<uint8_t>(wota_text_codepoint(words, i));
    JSValue s = JS_FindAtomString(r->ctx, text, static_cast<uint32_t>(n));
    if (!JS_IsUninitialized(s)) {
      r->pos += 1 + wota_text_words(n);
      return s;
    }
  }
  uint8_t *chars;
  JSValue s = JS_NewLatin1String(r->ctx, static_cast<uint32_t>(n), &chars);
  if (JS_IsException(s)) return malformed(r);
  for (uint64_t i = 0; i < n; i++) chars[i] = static_cast<uint8_t>(wota_text_codepoint(words, i));
  r->pos += 1 + wota_text_words(n);
  return s;
}

JSValue decode_string(wota_reader *r) {
  uint64_t n = wota_payload(r->words[r->pos]);
  if (n <= UINT32_MAX && has_words(r, wota_text_words(n)) && latin1_text(r->words + r->pos + 1, n))
    return decode_latin1_string(r, n);
  utf8_text t;
  JSValue s = JS_UNDEFINED;
  if (read_text(r, &t)) s = JS_NewStringLen(r->ctx, t.bytes, t.len);
  free_text(r->ctx, &t);
  if (JS_IsUndefined(s) || JS_IsException(s)) return malformed(r);
  return s;
}

JSValue decode_plain(wota_reader *r, int depth) {
  if (r->pos >= r->count) return malformed(r);
  uint64_t h = r->words[r->pos];
  uint64_t n = wota_payload(h);
  switch (wota_type(h)) {
    case WOTA_INT:
      r->pos++;
      return JS_NewInt64(r->ctx, (int64_t)h >> 8);
    case WOTA_FLOAT: {
      if (!has_words(r, 1)) return malformed(r);
      double d;
      memcpy(&d, &r->words[r->pos + 1], sizeof d);
      r->pos += 2;
      return JS_NewFloat64(r->ctx, d);
    }
    case WOTA_ARR:
      return decode_array(r, n, depth);
    case WOTA_REC:
      return decode_record(r, n, depth);
    case WOTA_BLOB:
      return decode_blob(r, n);
    case WOTA_TEXT:
      return decode_string(r);
    case WOTA_SYM:
      r->pos++;
      if (n == WOTA_TRUE || n == WOTA_FALSE) return JS_NewBool(r->ctx, n == WOTA_TRUE);
      return JS_UNDEFINED;
    default:
      r->pos++;
      return JS_UNDEFINED;
  }
}

JSValue decode_value(wota_reader *r, JSValueConst holder, JSValueConst key, int depth) {
  JSValue v = decode_plain(r, depth);
  if (r->malformed || JS_IsUndefined(r->reviver)) return v;
  JSValueConst args[2] = {key, v};
  JSValue revived = JS_Call(r->ctx, r->reviver, holder, 2, args);
  if (JS_IsException(revived)) {
    uncaught_exception(r->ctx, revived);
    return v;
  }
  JS_FreeValue(r->ctx, v);
  return revived;
}

// ---- the module

JSValue throw_encode_failure(JSContext *ctx, encode_failure failure) {
  switch (failure) {
    case encode_failure::cycle:
      return JS_ThrowReferenceError(ctx, "Cannot encode cyclic object with wota");
    case encode_failure::too_deep:
      return JS_ThrowRangeError(ctx, "Cannot encode a value nested this deeply with wota");
    case encode_failure::too_large:
    case encode_failure::none:
      break;
  }
  return JS_ThrowRangeError(ctx, "Cannot encode a value this large with wota");
}

JSValue js_wota_encode(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (argc < 1) return JS_ThrowTypeError(ctx, "wota.encode requires at least 1 argument");
  wota_encoder e;
  encode_failure failure = encode_root(&e, ctx, argv[0], argc > 1 ? argv[1] : JS_UNDEFINED);
  if (failure != encode_failure::none) return throw_encode_failure(ctx, failure);
  JSValue buf = JS_NewArrayBufferCopy(ctx, reinterpret_cast<const uint8_t *>(e.wb.words),
                                      e.wb.count * sizeof(uint64_t));
  wota_buffer_free(&e.wb);
  return buf;
}

// Decodes a buffer a script handed over: every count is checked against the
// words present. A reviver may detach or resize the buffer, so it then works
// on a copy; so does a buffer whose bytes are not word-aligned.
JSValue js_wota_decode(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  uint8_t *data;
  size_t size;
  if (argc < 1 || !array_buffer_bytes(ctx, argv[0], &data, &size)) return JS_UNDEFINED;
  if (size % sizeof(uint64_t)) return JS_UNDEFINED;
  JSValueConst reviver = argc > 1 && JS_IsFunction(ctx, argv[1]) ? argv[1] : JS_UNDEFINED;
  uint64_t *copy = nullptr;
  const uint64_t *words = reinterpret_cast<const uint64_t *>(data);
  if (!JS_IsUndefined(reviver) || reinterpret_cast<uintptr_t>(data) % alignof(uint64_t)) {
    copy = static_cast<uint64_t *>(js_malloc(ctx, size ? size : 1));
    if (!copy) return JS_EXCEPTION;
    if (size) memcpy(copy, data, size);
    words = copy;
  }
  wota_reader r{ctx, words, size / sizeof(uint64_t), 0, reviver, false};
  JSValue holder = JS_NewObject(ctx);
  JSValue key = JS_NewStringLen(ctx, "", 0);
  JSValue v = decode_value(&r, holder, key, 0);
  JS_FreeValue(ctx, key);
  JS_FreeValue(ctx, holder);
  js_free(ctx, copy);
  if (!r.malformed) return v;
  JS_FreeValue(ctx, v);
  return JS_HasException(ctx) ? JS_EXCEPTION : JS_UNDEFINED;
}

const js_function_entry js_wota_funcs[] = {
    {"encode", 2, js_wota_encode},
    {"decode", 2, js_wota_decode},
};

int wota_module_init(JSContext *ctx, JSModuleDef *m) { return set_function_exports(ctx, m, js_wota_funcs); }

}  // namespace

uint64_t *value2wota(JSContext *ctx, JSValueConst value, JSValueConst replacer, size_t *count) {
  wota_encoder e;
  if (encode_root(&e, ctx, value, replacer) != encode_failure::none) return nullptr;
  void *shrunk = realloc(e.wb.words, e.wb.count * sizeof(uint64_t));
  if (shrunk) e.wb.words = static_cast<uint64_t *>(shrunk);
  if (count) *count = e.wb.count;
  return e.wb.words;
}

uint64_t *value2wota_or_throw(JSContext *ctx, JSValueConst value, size_t *count) {
  wota_encoder e;
  encode_failure failure = encode_root(&e, ctx, value, JS_UNDEFINED);
  if (failure != encode_failure::none) {
    throw_encode_failure(ctx, failure);
    return nullptr;
  }
  if (count) *count = e.wb.count;
  return e.wb.words;
}

// Messages come from the writers of this process, so the reader is unbounded
// in length; depth and the counts it follows stay checked all the same.
JSValue wota2value(JSContext *ctx, const uint64_t *words) {
  wota_reader r{ctx, words, SIZE_MAX, 0, JS_UNDEFINED, false};
  JSValue v = decode_value(&r, JS_UNDEFINED, JS_UNDEFINED, 0);
  if (!r.malformed) return v;
  JS_FreeValue(ctx, v);
  return JS_UNDEFINED;
}

JSValue wota2value_without(JSContext *ctx, const uint64_t *words, const char *key, JSValue *aside) {
  *aside = JS_UNDEFINED;
  wota_reader r{ctx, words, SIZE_MAX, 0, JS_UNDEFINED, false, key, aside};
  JSValue v = decode_value(&r, JS_UNDEFINED, JS_UNDEFINED, 0);
  if (!r.malformed) return v;
  JS_FreeValue(ctx, v);
  JS_FreeValue(ctx, *aside);
  *aside = JS_UNDEFINED;
  return JS_UNDEFINED;
}

// Module functions are writable, enumerable and configurable, like the rest
// of the host's own modules.
JSValue js_wota_use(JSContext *ctx) {
  JSValue obj = JS_NewObject(ctx);
  if (JS_IsException(obj)) return obj;
  set_functions(ctx, obj, js_wota_funcs);
  return obj;
}

JSModuleDef *js_init_module_wota(JSContext *ctx, const char *module_name) {
  JSModuleDef *m = JS_NewCModule(ctx, module_name, wota_module_init);
  if (!m || declare_function_exports(ctx, m, js_wota_funcs) < 0) return nullptr;
  return m;
}
