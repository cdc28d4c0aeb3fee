// Code point to UTF-8, shared by the wota and nota readers.
#pragma once
#include <stddef.h>
#include <stdint.h>

// Writes c as UTF-8 by its size alone (no validation); returns the bytes used.
static inline size_t utf8_put(char *out, uint32_t c) {
  if (c < 0x80) {
    out[0] = (char)c;
    return 1;
  }
  if (c < 0x800) {
    out[0] = (char)(0xC0 | (c >> 6));
    out[1] = (char)(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = (char)(0xE0 | (c >> 12));
    out[1] = (char)(0x80 | ((c >> 6) & 0x3F));
    out[2] = (char)(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = (char)(0xF0 | (c >> 18));
  out[1] = (char)(0x80 | ((c >> 12) & 0x3F));
  out[2] = (char)(0x80 | ((c >> 6) & 0x3F));
  out[3] = (char)(0x80 | (c & 0x3F));
  return 4;
}

// The script engine reads bytes as UTF-8 with its own rules for bad input:
// a valid sequence of up to six bytes is one character (past U+10FFFF it is
// bad); a bad sequence gives one U+FFFD and swallows the continuation bytes
// at its start, one more byte, and the continuation bytes after that. Text
// that arrives in chunks reads the same as the whole only when each chunk
// ends where the engine would begin a character whatever bytes follow.

// Continuation bytes after lead byte c, or -1 when c leads no sequence.
static inline int utf8_lead_tail(uint8_t c) {
  if (c >= 0xC0 && c <= 0xDF) return 1;
  if (c >= 0xE0 && c <= 0xEF) return 2;
  if (c >= 0xF0 && c <= 0xF7) return 3;
  if (c >= 0xF8 && c <= 0xFB) return 4;
  if (c >= 0xFC && c <= 0xFD) return 5;
  return -1;
}

static inline int utf8_is_continuation(uint8_t c) { return c >= 0x80 && c < 0xC0; }

// Whether the tail bytes after lead make one character the engine keeps.
static inline int utf8_sequence_valid(const uint8_t *p, int tail) {
  static const uint32_t min_code[5] = {0x80, 0x800, 0x10000, 0x00200000, 0x04000000};
  static const uint8_t first_mask[5] = {0x1F, 0x0F, 0x07, 0x03, 0x01};
  uint32_t c = p[0] & first_mask[tail - 1];
  for (int i = 1; i <= tail; i++) {
    if (!utf8_is_continuation(p[i])) return 0;
    c = (c << 6) | (p[i] & 0x3F);
  }
  return c >= min_code[tail - 1] && c <= 0x10FFFF;
}

// The length of the start of p[0..n) that reads the same whatever follows.
// The rest is replaced by at most 5 bytes in carry (*carry_len of them)
// that, put before the bytes that follow, read as the rest would.
static inline size_t utf8_settled(const uint8_t *p, size_t n, uint8_t carry[5], size_t *carry_len) {
  size_t i = 0;
  *carry_len = 0;
  while (i < n) {
    if (p[i] < 0x80) {
      i++;
      continue;
    }
    int tail = utf8_lead_tail(p[i]);
    if (tail > 0 && (size_t)tail >= n - i) {
      // A sequence cut short: it may still become a character.
      for (size_t k = i; k < n; k++) carry[(*carry_len)++] = p[k];
      return i;
    }
    if (tail > 0 && utf8_sequence_valid(p + i, tail)) {
      i += (size_t)tail + 1;
      continue;
    }
    // A bad sequence: skip as the engine does; where the skip meets the end
    // it goes on into what follows, and a stand-in byte carries on the same.
    size_t j = i;
    while (j < n && utf8_is_continuation(p[j])) j++;
    if (j == n) {
      carry[(*carry_len)++] = 0x80;
      return i;
    }
    j++;
    while (j < n && utf8_is_continuation(p[j])) j++;
    if (j == n) {
      carry[(*carry_len)++] = 0xFF;
      return i;
    }
    i = j;
  }
  return n;
}
