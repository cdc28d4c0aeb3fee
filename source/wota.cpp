// Wota word format: writers and readers of single values.
#include "wota.h"
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

[[noreturn]] void fatal(const char *line) {
  fputs(line, stderr);
  abort();
}

const double TWO_POW_55 = 36028797018963968.0;

// The type takes the low 8 bits and the payload the upper 56; higher payload bits are shifted out.
// An array of 3 gives 3 << 8 | 2 = 0x302.
uint64_t header(uint64_t payload, unsigned type) { return payload << 8 | type; }

void put(wota_buffer *wb, uint64_t word) { *wota_buffer_alloc(wb, 1) = word; }

bool is_continuation_present(const unsigned char *p, const unsigned char *end, size_t n) {
  if ((size_t)(end - p) <= n) return false;
  for (size_t i = 1; i <= n; i++)
    if (p[i] == 0) return false;
  return true;
}

// Decodes one code point from p; *used gets the bytes taken.
uint32_t next_codepoint(const unsigned char *p, const unsigned char *end, size_t *used) {
  unsigned b0 = p[0];
  *used = 1;
  if (b0 < 0x80) return b0;
  if ((b0 & 0xE0) == 0xC0 && is_continuation_present(p, end, 1)) {
    *used = 2;
    return (b0 & 0x1F) << 6 | (p[1] & 0x3F);
  }
  if ((b0 & 0xF0) == 0xE0 && is_continuation_present(p, end, 2)) {
    *used = 3;
    return (b0 & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F);
  }
  if ((b0 & 0xF8) == 0xF0 && is_continuation_present(p, end, 3)) {
    *used = 4;
    return (b0 & 0x07) << 18 | (p[1] & 0x3F) << 12 | (p[2] & 0x3F) << 6 | (p[3] & 0x3F);
  }
  // A byte that starts no complete sequence stands for itself as one code point, so decoding still
  // moves forward.
  return b0;
}

}  // namespace

// Capacity 0 allocates nothing: words stays null until the first wota_buffer_grow, where realloc
// of null acts as malloc.
void wota_buffer_init(wota_buffer *wb, size_t capacity) {
  wb->words = nullptr;
  wb->count = 0;
  wb->capacity = capacity;
  if (!capacity) return;
  if (capacity > SIZE_MAX / sizeof(uint64_t)) fatal("malloc failed in wota_buffer_init\n");
  wb->words = static_cast<uint64_t *>(malloc(capacity * sizeof(uint64_t)));
  if (!wb->words) fatal("malloc failed in wota_buffer_init\n");
}

void wota_buffer_free(wota_buffer *wb) {
  free(wb->words);
  wb->words = nullptr;
  wb->count = 0;
  wb->capacity = 0;
}

void wota_buffer_grow(wota_buffer *wb, size_t n) {
  const size_t limit = SIZE_MAX / sizeof(uint64_t) / 2;
  // count never exceeds capacity, so once capacity passes the first test the subtraction cannot
  // wrap. The halved limit also keeps the doubling and the byte size below from overflowing.
  if (wb->capacity > limit || n > limit - wb->count) fatal("realloc failed in wota_buffer_grow\n");
  size_t need = wb->count + n;
  // With a full capacity of 10 and n = 15, need is 25 and cap goes to 20, then 40.
  size_t cap = wb->capacity ? wb->capacity * 2 : 8;
  while (cap < need) cap *= 2;
  void *words = realloc(wb->words, cap * sizeof(uint64_t));
  if (!words) fatal("realloc failed in wota_buffer_grow\n");
  wb->words = static_cast<uint64_t *>(words);
  wb->capacity = cap;
}

// Hands out n uninitialised words for the caller to fill. The pointer holds only until the next
// allocation, since growing may move the words.
uint64_t *wota_buffer_alloc(wota_buffer *wb, size_t n) {
  if (n > wb->capacity - wb->count) wota_buffer_grow(wb, n);
  uint64_t *place = wb->words + wb->count;
  wb->count += n;
  return place;
}

void wota_write_sym(wota_buffer *wb, unsigned int sym) { put(wb, header(sym, WOTA_SYM)); }

void wota_write_number(wota_buffer *wb, double n) {
  double integral;
  double fraction = modf(n, &integral);
  // The payload is a signed 56-bit number, hence the range. NaN fails the fraction test and
  // infinities fail the range test, so both go out as floats. 5.0 becomes the single word 0x500,
  // while 0.5 takes two words.
  if (fraction == 0.0 && integral >= -TWO_POW_55 && integral < TWO_POW_55) {
    put(wb, header((uint64_t)(int64_t)integral, WOTA_INT));
    return;
  }
  uint64_t *place = wota_buffer_alloc(wb, 2);
  place[0] = header(0, WOTA_FLOAT);
  memcpy(&place[1], &n, sizeof n);
}

void wota_write_text_len(wota_buffer *wb, const char *utf8, size_t len) {
  // A text never has more code points than bytes: reserve for that, then
  // give back what the decoding did not use.
  size_t start = wb->count;
  uint64_t *place = wota_buffer_alloc(wb, 1 + (len + 1) / 2);
  uint64_t *words = place + 1;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(utf8);
  const unsigned char *end = p + len;
  uint64_t n = 0;
  while (p < end) {
    size_t used;
    uint64_t c = next_codepoint(p, end, &used);
    p += used;
    // The first of a pair fills the high half and clears the low one, so the second can be ORed in
    // and an odd count ends in a zero half. "ab" gives 0x0000006100000062.
    if (n % 2)
      words[n / 2] |= c;
    else
      words[n / 2] = c << 32;
    n++;
  }
  place[0] = header(n, WOTA_TEXT);
  wb->count = start + 1 + wota_text_words(n);
}

void wota_write_text_latin1(wota_buffer *wb, const unsigned char *chars, size_t len) {
  uint64_t *place = wota_buffer_alloc(wb, 1 + wota_text_words(len));
  place[0] = header(len, WOTA_TEXT);
  uint64_t *words = place + 1;
  size_t i = 0;
  for (; i + 1 < len; i += 2) words[i / 2] = (uint64_t)chars[i] << 32 | chars[i + 1];
  if (i < len) words[i / 2] = (uint64_t)chars[i] << 32;
}

void wota_write_text(wota_buffer *wb, const char *utf8) {
  if (!utf8) utf8 = "";
  wota_write_text_len(wb, utf8, strlen(utf8));
}

// Only the header is written: count values must follow it, or count pairs after a record header.
void wota_write_array(wota_buffer *wb, unsigned long long count) { put(wb, header(count, WOTA_ARR)); }

void wota_write_record(wota_buffer *wb, unsigned long long count) { put(wb, header(count, WOTA_REC)); }

void wota_write_blob(wota_buffer *wb, unsigned long long nbits, const char *bytes) {
  uint64_t nwords = wota_blob_words(nbits);
  uint64_t *place = wota_buffer_alloc(wb, 1 + nwords);
  place[0] = header(nbits, WOTA_BLOB);
  uint64_t *words = place + 1;
  // Cleared first because the tail bytes and bits below are ORed in.
  memset(words, 0, nwords * sizeof(uint64_t));
  const unsigned char *src = reinterpret_cast<const unsigned char *>(bytes);
  uint64_t whole = nbits / 8;
  uint64_t j = 0;
  for (; j + 8 <= whole; j += 8) words[j / 8] = wota_load_blob_word(src + j);
  for (; j < whole; j++) words[j / 8] |= (uint64_t)src[j] << (56 - 8 * (j % 8));
  unsigned rest = (unsigned)(nbits % 8);
  // The last partial byte is stored lowest bit first, unlike whole bytes, and wota_unpack_blob
  // reads it back in the same order. For nbits = 10, whole is 1, rest is 2 and top is 55, so bits
  // 0 and 1 of src[1] land in word bits 55 and 54.
  unsigned top = 63 - 8 * (unsigned)(whole % 8);
  for (unsigned i = 0; i < rest; i++)
    if (src[whole] >> i & 1) words[whole / 8] |= (uint64_t)1 << (top - i);
}

void wota_write_vec2(wota_buffer *wb, double x, double y) {
  wota_write_array(wb, 2);
  wota_write_number(wb, x);
  wota_write_number(wb, y);
}

const uint64_t *wota_read_int(long long *out, const uint64_t *pos) {
  // The signed shift restores the sign: 0xFFFFFFFFFFFFFB00 gives -5. On another type *out keeps
  // its value.
  if (out && wota_type(*pos) == WOTA_INT) *out = (long long)((int64_t)*pos >> 8);
  return pos + 1;
}

// wota_write_number stores whole numbers in its integer range as WOTA_INT; for those *out is left
// as it was.
const uint64_t *wota_read_float(double *out, const uint64_t *pos) {
  if (wota_type(*pos) != WOTA_FLOAT) return pos + 1;
  if (out) memcpy(out, &pos[1], sizeof *out);
  return pos + 2;
}

const uint64_t *wota_read_sym(int *out, const uint64_t *pos) {
  if (out && wota_type(*pos) == WOTA_SYM) *out = (int)wota_payload(*pos);
  return pos + 1;
}

// Returns the position of the first element, not the end of the array, so the caller goes on to
// read or skip the elements.
const uint64_t *wota_read_array(long long *count, const uint64_t *pos) {
  if (count && wota_type(*pos) == WOTA_ARR) *count = (long long)wota_payload(*pos);
  return pos + 1;
}

const uint64_t *wota_read_record(long long *count, const uint64_t *pos) {
  if (count && wota_type(*pos) == WOTA_REC) *count = (long long)wota_payload(*pos);
  return pos + 1;
}

const uint64_t *wota_read_blob(long long *byte_len, char **out, const uint64_t *pos) {
  if (wota_type(*pos) != WOTA_BLOB) return pos + 1;
  uint64_t nbits = wota_payload(*pos);
  const uint64_t *next = pos + 1 + wota_blob_words(nbits);
  if (!out) return next;
  uint64_t nbytes = (nbits + 7) / 8;
  // At least one byte is requested, so null can only mean failure and an empty blob still yields a
  // pointer to free().
  unsigned char *bytes = static_cast<unsigned char *>(calloc(nbytes ? nbytes : 1, 1));
  if (!bytes) fatal("malloc failed in wota_read_blob\n");
  wota_unpack_blob(bytes, pos + 1, nbits);
  *out = reinterpret_cast<char *>(bytes);
  if (byte_len) *byte_len = (long long)nbytes;
  return next;
}

bool wota_text_is(const uint64_t *pos, const char *s) {
  if (wota_type(*pos) != WOTA_TEXT) return false;
  uint64_t n = wota_payload(*pos);
  // Testing s[i] first keeps a longer text from reading past the end of s; the final return
  // rejects a longer s.
  for (uint64_t i = 0; i < n; i++)
    if (!s[i] || wota_text_codepoint(pos + 1, i) != static_cast<unsigned char>(s[i])) return false;
  return !s[n];
}

const uint64_t *wota_skip(const uint64_t *pos) {
  uint64_t n = wota_payload(*pos);
  switch (wota_type(*pos)) {
    case WOTA_FLOAT:
      return pos + 2;
    case WOTA_TEXT:
      return pos + 1 + wota_text_words(n);
    case WOTA_BLOB:
      return pos + 1 + wota_blob_words(n);
    case WOTA_ARR:
    case WOTA_REC: {
      // A record counts pairs, so 2 pairs are 4 values to step over. The recursion goes as deep as
      // the nesting.
      uint64_t values = wota_type(*pos) == WOTA_REC ? 2 * n : n;
      pos++;
      for (uint64_t i = 0; i < values; i++) pos = wota_skip(pos);
      return pos;
    }
    default:
      return pos + 1;
  }
}

const uint64_t *wota_read_text(char **out, const uint64_t *pos) {
  if (wota_type(*pos) != WOTA_TEXT) return pos + 1;
  uint64_t n = wota_payload(*pos);
  const uint64_t *words = pos + 1;
  if (!out) return words + wota_text_words(n);
  // Four bytes is the longest UTF-8 form, so one allocation covers the code points and the final
  // NUL: 3 code points get 13 bytes. The caller frees it.
  char *text = static_cast<char *>(malloc(4 * n + 1));
  if (!text) fatal("malloc failed in wota_read_text\n");
  size_t len = 0;
  for (uint64_t i = 0; i < n; i++) len += utf8_put(text + len, wota_text_codepoint(words, i));
  text[len] = 0;
  *out = text;
  return words + wota_text_words(n);
}
