// Blob storage: bit writes, reads, copies of ranges and freezing.
#include "blob.h"
#include <cstdlib>
#include <cstring>

namespace {

// Rounds up without adding to bits first, which could overflow: 9 bits give 1 + 1 = 2 bytes.
uint64_t bytes_for(uint64_t bits) { return bits / 8 + (bits % 8 != 0); }

// A record with zeroed storage for capacity_bits (rounded up to whole bytes).
blob *make_record(uint64_t capacity_bits) {
  if (capacity_bits > BLOB_MAX_BITS) return nullptr;
  blob *b = static_cast<blob *>(calloc(1, sizeof(blob)));
  if (!b) return nullptr;
  uint64_t n = bytes_for(capacity_bits);
  if (n) {
    b->data = static_cast<uint8_t *>(calloc(n, 1));
    if (!b->data) {
      free(b);
      return nullptr;
    }
  }
  // The capacity is the rounded size, so a request for 10 bits leaves room for 16.
  b->capacity = n * 8;
  return b;
}

int get_bit(const uint8_t *data, uint64_t i) { return (data[i / 8] >> (i % 8)) & 1; }

void set_bit(uint8_t *data, uint64_t i, int bit) {
  uint8_t mask = (uint8_t)(1u << (i % 8));
  if (bit)
    data[i / 8] |= mask;
  else
    data[i / 8] &= (uint8_t)~mask;
}

bool grow(blob *b) {
  uint64_t capacity = b->capacity ? b->capacity * 2 : 64;
  while (capacity < b->length + 1) capacity *= 2;
  capacity = bytes_for(capacity) * 8;
  if (capacity > BLOB_MAX_BITS) return false;
  // b is changed only once realloc has succeeded; after a failure it still owns its old block with
  // its bits intact. The added bytes are cleared because realloc leaves them undefined.
  uint64_t old_bytes = bytes_for(b->capacity), new_bytes = capacity / 8;
  uint8_t *data = static_cast<uint8_t *>(realloc(b->data, new_bytes));
  if (!data) return false;
  memset(data + old_bytes, 0, new_bytes - old_bytes);
  b->data = data;
  b->capacity = capacity;
  return true;
}

}  // namespace

extern "C" {

blob *blob_new(uint64_t capacity_bits) { return make_record(capacity_bits); }

blob *blob_new_filled(uint64_t bits, int value) {
  blob *b = make_record(bits);
  if (!b) return nullptr;
  b->length = bits;
  if (value && bits) {
    memset(b->data, 0xFF, bits / 8);
    // Only the bits within the length are set in the last byte: for 10 bits, byte 0 is 0xFF and
    // byte 1 is 3.
    if (bits % 8) b->data[bits / 8] = (uint8_t)((1u << (bits % 8)) - 1);
  }
  return b;
}

blob *blob_new_range(const blob *src, uint64_t from, uint64_t to) {
  // The end is clamped before the start, so the subtraction below cannot wrap: 20 to 30 of a
  // 12-bit blob becomes 12 to 12, an empty blob.
  if (to > src->length) to = src->length;
  if (from > to) from = to;
  uint64_t bits = to - from;
  blob *b = make_record(bits);
  if (!b) return nullptr;
  b->length = bits;
  // A start on a byte boundary allows a whole-byte copy, after which source bits beyond the range
  // are masked off. Other starts shift every bit, so they are copied singly.
  if (from % 8 == 0) {
    if (bits) memcpy(b->data, src->data + from / 8, bytes_for(bits));
    if (bits % 8) b->data[bits / 8] &= (uint8_t)((1u << (bits % 8)) - 1);
  } else {
    for (uint64_t i = 0; i < bits; i++) set_bit(b->data, i, get_bit(src->data, from + i));
  }
  return b;
}

blob *blob_new_stoned_copy(const void *bytes, size_t count) {
  // Tested by division, before count is multiplied by 8, so a huge count cannot overflow.
  if (count > BLOB_MAX_BITS / 8) return nullptr;
  blob *b = make_record((uint64_t)count * 8);
  if (!b) return nullptr;
  if (count) memcpy(b->data, bytes, count);
  b->length = (uint64_t)count * 8;
  b->stone = 1;
  return b;
}

void blob_free(blob *b) {
  if (!b) return;
  free(b->data);
  free(b);
}

int blob_write_bit(blob *b, int bit) {
  if (b->stone) return -1;
  if (b->length >= b->capacity && !grow(b)) return -1;
  set_bit(b->data, b->length, bit);
  b->length++;
  return 0;
}

int blob_read_bit(const blob *b, uint64_t pos) {
  if (!b->stone || pos >= b->length) return -1;
  return get_bit(b->data, pos);
}

void blob_stone(blob *b) {
  if (b->stone) return;
  b->stone = 1;
  if (b->capacity <= b->length) return;
  uint64_t n = bytes_for(b->length);
  // An empty blob frees its storage itself, since realloc to size 0 has no dependable result. If
  // shrinking fails, the larger block simply stays in use.
  if (n == 0) {
    free(b->data);
    b->data = nullptr;
  } else if (uint8_t *data = static_cast<uint8_t *>(realloc(b->data, n))) {
    b->data = data;
  }
  // This may no longer be a multiple of 8, which is harmless because a stone blob refuses writes
  // before grow is reached.
  b->capacity = b->length;
}

}  // extern "C"
