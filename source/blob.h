// Blob: a growable sequence of bits, frozen once by stone; only a stone blob
// is read. Bit i is bit (i mod 8) of byte i / 8, least significant first.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "quickjs.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct blob {
  uint8_t *data;      // none while capacity is 0
  uint64_t length;    // bits written
  uint64_t capacity;  // bits of storage
  int stone;
} blob;

// Largest blob made or grown, in bits; larger requests fail like an
// allocation failure.
#define BLOB_MAX_BITS ((uint64_t)1 << 35)

// Each returns null when the storage cannot be had.
blob *blob_new(uint64_t capacity_bits);
blob *blob_new_filled(uint64_t bits, int value);
blob *blob_new_range(const blob *src, uint64_t from, uint64_t to);
blob *blob_new_stoned_copy(const void *bytes, size_t count);
void blob_free(blob *b);

// 0 on success; -1 when the blob is stone or cannot grow.
int blob_write_bit(blob *b, int bit);
// The bit at pos; -1 when the blob is not stone or pos is past its end.
int blob_read_bit(const blob *b, uint64_t pos);
void blob_stone(blob *b);

extern JSClassID js_blob_class_id;

// The blob class is registered in the calling runtime on first use, so
// these work in a context that never loaded the blob module.
// The bytes of a stone blob (borrowed while the object lives) and their
// count ceil(length / 8); null when v is not a stone blob. A stone blob of
// no bits gives a non-null pointer and a count of 0.
void *js_get_blob_data(JSContext *ctx, size_t *size, JSValueConst v);
int js_is_blob(JSContext *ctx, JSValueConst v);
JSValue js_new_blob_stoned_copy(JSContext *ctx, const void *bytes, size_t count);
// A new object owning b; when it cannot be made b is freed and the
// exception returned.
JSValue js_blob_wrap(JSContext *ctx, blob *b);

JSValue js_blob_use(JSContext *ctx);
JSModuleDef *js_init_module_blob(JSContext *ctx, const char *module_name);

#ifdef __cplusplus
}
#endif
