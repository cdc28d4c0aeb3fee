// Nota: one script value as a compact byte sequence (the format between
// hosts). Numbers are runs of 7-bit groups, most significant first; texts are
// Kim-encoded code points. C linkage: the host library exports these.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include "quickjs.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct nota_buffer {
  uint8_t *bytes;
  size_t count;
  size_t capacity;
} nota_buffer;

// Type bits of a first byte (first byte & 0x70).
enum {
  NOTA_BLOB = 0x00,
  NOTA_TEXT = 0x10,
  NOTA_ARR = 0x20,
  NOTA_REC = 0x30,
  NOTA_FLOAT = 0x40,
  NOTA_FLOAT_NEG_EXP = 0x50,
  NOTA_INT = 0x60,
  NOTA_SYM = 0x70,
};

enum { NOTA_NULL = 0, NOTA_FALSE = 2, NOTA_TRUE = 3 };

// Deepest nesting of arrays and records the value mapping writes or reads.
// Deep enough for any message; shallow enough that the recursion fits any
// thread's stack, sanitizer builds included.
enum { NOTA_MAX_DEPTH = 256 };

// True when no byte has its top bit set: such text is its own Kim encoding.
static inline int nota_is_ascii(const uint8_t *s, size_t len) {
  uint64_t seen = 0;
  size_t i = 0;
  for (; i + 8 <= len; i += 8) {
    uint64_t w;
    memcpy(&w, s + i, 8);
    seen |= w;
  }
  for (; i < len; i++) seen |= s[i];
  return (seen & 0x8080808080808080ull) == 0;
}

void nota_buffer_init(nota_buffer *nb, size_t capacity);
void nota_buffer_free(nota_buffer *nb);
void nota_buffer_grow(nota_buffer *nb, size_t n);
uint8_t *nota_buffer_alloc(nota_buffer *nb, size_t n);

void nota_write_sym(nota_buffer *nb, int sym);
void nota_write_blob(nota_buffer *nb, uint64_t bits, const void *bytes);
void nota_write_text(nota_buffer *nb, const char *utf8);
// Same, for texts that may hold NUL characters.
void nota_write_text_len(nota_buffer *nb, const char *utf8, size_t len);
void nota_write_array(nota_buffer *nb, uint64_t count);
void nota_write_record(nota_buffer *nb, uint64_t count);
void nota_write_int_buf(nota_buffer *nb, int64_t n);
// Every finite double reads back as the identical value (-0 as 0); NaN and
// the infinities are written as the integer 0.
void nota_write_number(nota_buffer *nb, double n);
void nota_write_number_str(nota_buffer *nb, const char *text);

// Readers take the first byte at pos and the end of the input; they return
// the position after what they read, or null when the input is truncated or
// malformed (they never read at or past end).
const uint8_t *nota_read_num(uint64_t *out, const uint8_t *pos, const uint8_t *end);
const uint8_t *nota_read_int(int64_t *out, const uint8_t *pos, const uint8_t *end);
const uint8_t *nota_read_float(double *out, const uint8_t *pos, const uint8_t *end);
const uint8_t *nota_read_sym(int *out, const uint8_t *pos, const uint8_t *end);
// *out gets malloc'd ceil(bits / 8) bytes (null when there are none).
const uint8_t *nota_read_blob(uint64_t *bits, uint8_t **out, const uint8_t *pos, const uint8_t *end);
// *out gets a malloc'd NUL-terminated UTF-8 text; *len its length when given.
const uint8_t *nota_read_text(char **out, size_t *len, const uint8_t *pos, const uint8_t *end);
const uint8_t *nota_read_array(uint64_t *count, const uint8_t *pos, const uint8_t *end);
const uint8_t *nota_read_record(uint64_t *count, const uint8_t *pos, const uint8_t *end);
// Skips one number that starts at pos.
const uint8_t *nota_skip(const uint8_t *pos, const uint8_t *end);

// The value of a float whose decimal coefficient and exponent were read,
// correctly rounded.
double nota_decimal_to_double(int negative, uint64_t coefficient, int64_t exponent);

// Encodes a value; null when it holds a cycle or nests too deeply. The caller
// frees the bytes with free(); their count is stored in *size.
uint8_t *value2nota(JSContext *ctx, JSValueConst value, size_t *size);
// Decodes size bytes; undefined for null, truncated or malformed input.
JSValue nota2value(JSContext *ctx, const void *bytes, size_t size);

JSValue js_nota_use(JSContext *ctx);
JSModuleDef *js_init_module_nota(JSContext *ctx, const char *module_name);

#ifdef __cplusplus
}
#endif
