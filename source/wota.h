// Wota: one script value as a sequence of 64-bit words (the actor mailbox
// format). The primitives and the value mapping have C linkage: the plug-in
// calls them through libdavuzeza.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include "quickjs.h"
#include "utf8.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct wota_buffer {
  uint64_t *words;
  size_t count;
  size_t capacity;
} wota_buffer;

enum {
  WOTA_INT = 0,
  WOTA_FLOAT = 1,
  WOTA_ARR = 2,
  WOTA_REC = 3,
  WOTA_BLOB = 4,
  WOTA_TEXT = 5,
  WOTA_SYM = 7,
};

enum { WOTA_NULL = 0, WOTA_FALSE = 2, WOTA_TRUE = 3 };

// Deepest nesting of arrays, records and toJSON results either direction
// accepts; it bounds the native recursion.
// Deep enough for any message; shallow enough that the recursion fits any
// thread's stack, sanitizer builds included.
enum { WOTA_MAX_DEPTH = 256 };

void wota_buffer_init(wota_buffer *wb, size_t capacity);
void wota_buffer_free(wota_buffer *wb);
void wota_buffer_grow(wota_buffer *wb, size_t n);
uint64_t *wota_buffer_alloc(wota_buffer *wb, size_t n);

void wota_write_sym(wota_buffer *wb, unsigned int sym);
void wota_write_number(wota_buffer *wb, double n);
void wota_write_text(wota_buffer *wb, const char *utf8);
// The same for a text of len bytes that may hold NUL characters.
void wota_write_text_len(wota_buffer *wb, const char *utf8, size_t len);
// The same for len characters of U+0000 to U+00FF, one byte each.
void wota_write_text_latin1(wota_buffer *wb, const unsigned char *chars, size_t len);
void wota_write_array(wota_buffer *wb, unsigned long long count);
void wota_write_record(wota_buffer *wb, unsigned long long count);
void wota_write_blob(wota_buffer *wb, unsigned long long nbits, const char *bytes);
void wota_write_vec2(wota_buffer *wb, double x, double y);

// Readers trust their input: they serve messages made by the writers above.
// Whether the value at pos is a text of exactly the ASCII characters of s.
bool wota_text_is(const uint64_t *pos, const char *s);
// Past the value at pos, nested values and all.
const uint64_t *wota_skip(const uint64_t *pos);
// With a null output place a text or blob is skipped whole.
const uint64_t *wota_read_int(long long *out, const uint64_t *pos);
const uint64_t *wota_read_float(double *out, const uint64_t *pos);
const uint64_t *wota_read_sym(int *out, const uint64_t *pos);
const uint64_t *wota_read_array(long long *count, const uint64_t *pos);
const uint64_t *wota_read_record(long long *count, const uint64_t *pos);
const uint64_t *wota_read_blob(long long *byte_len, char **out, const uint64_t *pos);
const uint64_t *wota_read_text(char **out, const uint64_t *pos);

// Encodes a value; null when it holds a cycle (or nests deeper than
// WOTA_MAX_DEPTH). The caller owns the words (free them with free()); the
// word count is stored in *count when given.
uint64_t *value2wota(JSContext *ctx, JSValueConst value, JSValueConst replacer, size_t *count);
// As value2wota, but a value that cannot be encoded throws its error
// (ReferenceError for a cycle, RangeError past the depth or size limits).
uint64_t *value2wota_or_throw(JSContext *ctx, JSValueConst value, size_t *count);
// Decodes a message made by value2wota or the writers.
JSValue wota2value(JSContext *ctx, const uint64_t *words);
// The same, but a record's pair under key is left out of it and its value
// stored in *aside (undefined when there is none).
JSValue wota2value_without(JSContext *ctx, const uint64_t *words, const char *key, JSValue *aside);

// The wota module: encode and decode on a new object, or as a script-engine
// module of the given name.
JSValue js_wota_use(JSContext *ctx);
JSModuleDef *js_init_module_wota(JSContext *ctx, const char *module_name);

#ifdef __cplusplus
}
#endif

// Word layout helpers shared by the readers and the script decoder.
static inline unsigned wota_type(uint64_t header) { return (unsigned)(header & 0xff); }
static inline uint64_t wota_payload(uint64_t header) { return header >> 8; }
static inline uint64_t wota_text_words(uint64_t codepoints) { return (codepoints + 1) / 2; }
static inline uint64_t wota_blob_words(uint64_t bits) { return (bits + 63) / 64; }

static inline uint32_t wota_text_codepoint(const uint64_t *words, uint64_t i) {
  uint64_t w = words[i / 2];
  return (uint32_t)(i % 2 ? w : w >> 32);
}

// A blob word holds eight bytes, the first in the top byte: big-endian.
static inline uint64_t wota_big_endian(uint64_t w) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return __builtin_bswap64(w);
#else
  return w;
#endif
}

static inline void wota_store_blob_word(unsigned char *out, uint64_t w) {
  w = wota_big_endian(w);
  memcpy(out, &w, sizeof w);
}

static inline uint64_t wota_load_blob_word(const unsigned char *in) {
  uint64_t w;
  memcpy(&w, in, sizeof w);
  return wota_big_endian(w);
}

// Unpacks a blob of nbits bits from its words into ceil(nbits / 8) bytes.
static inline void wota_unpack_blob(unsigned char *out, const uint64_t *words, uint64_t nbits) {
  uint64_t whole = nbits / 8;
  uint64_t j = 0;
  for (; j + 8 <= whole; j += 8) wota_store_blob_word(out + j, words[j / 8]);
  for (; j < whole; j++) out[j] = (unsigned char)(words[j / 8] >> (56 - 8 * (j % 8)));
  unsigned rest = (unsigned)(nbits % 8);
  if (!rest) return;
  uint64_t w = words[whole / 8];
  unsigned top = 63 - 8 * (unsigned)(whole % 8);
  unsigned char last = 0;
  for (unsigned i = 0; i < rest; i++) last |= (unsigned char)(((w >> (top - i)) & 1) << i);
  out[whole] = last;
}
