// Wota: one script value as a sequence of 64-bit words (the actor mailbox
// format). The primitives and the value mapping have C linkage: the plug-in
// calls them through libdavuzeza.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "quickjs.h"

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

void wota_buffer_init(wota_buffer *wb, size_t capacity);
void wota_buffer_free(wota_buffer *wb);
void wota_buffer_grow(wota_buffer *wb, size_t n);
uint64_t *wota_buffer_alloc(wota_buffer *wb, size_t n);

void wota_write_sym(wota_buffer *wb, unsigned int sym);
void wota_write_number(wota_buffer *wb, double n);
void wota_write_text(wota_buffer *wb, const char *utf8);
void wota_write_array(wota_buffer *wb, unsigned long long count);
void wota_write_record(wota_buffer *wb, unsigned long long count);
void wota_write_blob(wota_buffer *wb, unsigned long long nbits, const char *bytes);
void wota_write_vec2(wota_buffer *wb, double x, double y);

// Readers trust their input: they serve messages made by the writers above.
const uint64_t *wota_read_int(long long *out, const uint64_t *pos);
const uint64_t *wota_read_float(double *out, const uint64_t *pos);
const uint64_t *wota_read_sym(int *out, const uint64_t *pos);
const uint64_t *wota_read_array(long long *count, const uint64_t *pos);
const uint64_t *wota_read_record(long long *count, const uint64_t *pos);
const uint64_t *wota_read_blob(long long *byte_len, char **out, const uint64_t *pos);
const uint64_t *wota_read_text(char **out, const uint64_t *pos);

// Encodes a value; null when it holds a cycle. The caller owns the words
// (free them with free()); the word count is stored in *count when given.
uint64_t *value2wota(JSContext *ctx, JSValueConst value, JSValueConst replacer, size_t *count);
// Decodes a message made by value2wota or the writers.
JSValue wota2value(JSContext *ctx, const uint64_t *words);

#ifdef __cplusplus
}
#endif
