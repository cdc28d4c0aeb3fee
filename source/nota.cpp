// Nota writers and readers: the byte format without script values.
#include "nota.h"
#include "utf8.h"
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Fewest 7-bit groups after a first byte with `payload` bits that hold v.
int groups_after(uint64_t v, int payload) {
  // Each group adds 7 bits of room. With payload 3, the value 300 does not fit in 3 bits but fits
  // in 10, so the result is 1.
  int groups = 0;
  int bits = payload;
  // The bound on bits is tested first because shifting a 64-bit value by 64 or more is undefined.
  // It also caps the result at 9 groups.
  while (bits < 64 && (v >> bits) != 0) {
    bits += 7;
    groups++;
  }
  return groups;
}

// A first byte (type and flag bits, then `payload` low bits of the number)
// followed by the number's remaining groups. At most 10 bytes.
uint8_t *put_head(uint8_t *p, uint8_t type, int payload, uint64_t v) {
  // The integer 300 (type 0x60, payload 3) needs one group: the first byte is 0x60 | (300 >> 7) =
  // 0x62, sent as 0xE2 because more follows, and the last byte is 300 & 0x7F = 0x2C.
  int groups = groups_after(v, payload);
  uint8_t first = type | (uint8_t)((v >> (7 * groups)) & ((1u << payload) - 1));
  *p++ = groups ? (first | 0x80) : first;
  for (int i = groups - 1; i >= 0; i--) {
    uint8_t g = (uint8_t)((v >> (7 * i)) & 0x7F);
    *p++ = i ? (g | 0x80) : g;
  }
  return p;
}

// A number on its own: every byte holds 7 bits. At most 10 bytes.
uint8_t *put_run(uint8_t *p, uint64_t v) {
  // No type bits share the first byte here, so 300 becomes 0x82 0x2C.
  int groups = groups_after(v, 7);
  for (int i = groups; i >= 0; i--) {
    uint8_t g = (uint8_t)((v >> (7 * i)) & 0x7F);
    *p++ = i ? (g | 0x80) : g;
  }
  return p;
}

// Reads the groups that continue a number whose first byte gave v.
const uint8_t *get_groups(uint64_t *out, uint64_t v, uint8_t first, const uint8_t *pos,
                          const uint8_t *end) {
  uint8_t b = first;
  while (b & 0x80) {
    // A value that already uses its top 7 bits would lose them in the shift below, so a number
    // wider than 64 bits is refused instead of wrapping.
    if (pos >= end || (v >> 57) != 0) return nullptr;
    b = *pos++;
    v = (v << 7) | (b & 0x7F);
  }
  *out = v;
  return pos;
}

// Masks the type and flag bits away without checking them, so the caller has to pick the reader
// that matches the type bits.
const uint8_t *get_head(uint64_t *out, int payload, const uint8_t *pos, const uint8_t *end) {
  if (!pos || pos >= end) return nullptr;
  uint8_t first = *pos;
  return get_groups(out, first & ((1u << payload) - 1), first, pos + 1, end);
}

const uint8_t *get_run(uint64_t *out, const uint8_t *pos, const uint8_t *end) {
  // A null pos is passed on as null, which lets nota_read_float chain two reads and test only the
  // last result.
  if (!pos || pos >= end) return nullptr;
  uint8_t first = *pos;
  return get_groups(out, first & 0x7F, first, pos + 1, end);
}

void put_int(nota_buffer *nb, bool negative, uint64_t magnitude) {
  uint8_t *p = nota_buffer_alloc(nb, 10);
  // The sign flag is dropped for a magnitude of 0, so zero has a single integer form.
  nb->count += put_head(p, NOTA_INT | (negative && magnitude ? 0x08 : 0), 3, magnitude) - p;
}

// The exponent goes in the head and the coefficient follows as a run of its own. 2.5 is
// coefficient 25 with exponent -1: 0x40 | 0x10 | 1 = 0x51, then 0x19.
void put_float(nota_buffer *nb, bool negative, uint64_t coefficient, int64_t exponent) {
  uint8_t *p = nota_buffer_alloc(nb, 21);
  uint8_t type = NOTA_FLOAT | (negative ? 0x08 : 0) | (exponent < 0 ? 0x10 : 0);
  // Negating as unsigned keeps INT64_MIN defined.
  uint64_t magnitude = exponent < 0 ? 0 - (uint64_t)exponent : (uint64_t)exponent;
  uint8_t *q = put_head(p, type, 3, magnitude);
  nb->count += put_run(q, coefficient) - p;
}

// Integer form when the exponent is 0 and the value fits, else float form.
void put_decimal(nota_buffer *nb, bool negative, uint64_t coefficient, int64_t exponent) {
  // Zero becomes the integer 0 whatever its sign or exponent.
  if (coefficient == 0) {
    put_int(nb, false, 0);
  } else if (exponent == 0 && coefficient <= (negative ? (uint64_t)INT64_MAX + 1 : (uint64_t)INT64_MAX)) {
    put_int(nb, negative, coefficient);
  } else {
    put_float(nb, negative, coefficient, exponent);
  }
}

bool is_continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// Decodes the UTF-8 code point whose lead byte is at s[*i]; a truncated or
// malformed sequence still yields one code point below 2^21.
uint32_t next_code_point(const uint8_t *s, size_t len, size_t *i) {
  // The caller guarantees *i < len and a byte that is no continuation. *i ends just past the bytes
  // used, so a sequence cut short by another lead byte leaves that byte for the next call.
  uint8_t lead = s[(*i)++];
  int more;
  uint32_t cp;
  if (lead < 0x80) return lead;
  if (lead < 0xE0) {
    more = 1;
    cp = lead & 0x1F;
  } else if (lead < 0xF0) {
    more = 2;
    cp = lead & 0x0F;
  } else {
    more = 3;
    cp = lead & 0x07;
  }
  while (more-- > 0 && *i < len && is_continuation(s[*i])) cp = (cp << 6) | (s[(*i)++] & 0x3F);
  return cp;
}

// Needs cp below 2^21 so that three bytes are enough. U+20AC gives 0xC1 0x2C: 0x20AC >> 7 is 0x41,
// and the low 7 bits are 0x2C.
uint8_t *put_kim(uint8_t *p, uint32_t cp) {
  if (cp >= 0x4000) *p++ = (uint8_t)(0x80 | (cp >> 14));
  if (cp >= 0x80) *p++ = (uint8_t)(0x80 | ((cp >> 7) & 0x7F));
  *p++ = (uint8_t)(cp & 0x7F);
  return p;
}

const uint8_t *get_kim(uint32_t *out, const uint8_t *pos, const uint8_t *end) {
  uint32_t cp = 0;
  uint8_t b;
  do {
    if (pos >= end) return nullptr;
    b = *pos++;
    cp = (cp << 7) | (b & 0x7F);
    // Checked after every byte, this also keeps the shift from overflowing: cp stays below 2^21
    // before it moves up by 7.
    if (cp > 0x10FFFF) return nullptr;
  } while (b & 0x80);
  *out = cp;
  return pos;
}

void *checked_malloc(size_t n) {
  // malloc(0) may return null without having failed, so at least one byte is requested.
  void *p = malloc(n ? n : 1);
  if (!p) {
    fputs("malloc failed in nota_buffer_init\n", stderr);
    abort();
  }
  return p;
}

// Powers of ten that doubles hold exactly.
const double exact_powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                               1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

}  // namespace

extern "C" {

void nota_buffer_init(nota_buffer *nb, size_t capacity) {
  // With capacity 0 nothing is allocated yet; the first nota_buffer_grow then starts from 64
  // bytes, as realloc accepts a null pointer.
  nb->bytes = capacity ? static_cast<uint8_t *>(checked_malloc(capacity)) : nullptr;
  nb->count = 0;
  nb->capacity = capacity;
}

void nota_buffer_free(nota_buffer *nb) {
  free(nb->bytes);
  nb->bytes = nullptr;
  nb->count = 0;
  nb->capacity = 0;
}

// Makes room for n bytes beyond count by doubling: with count 60, capacity 64 and n 100, it goes
// to 128 and then 256. The bytes may move, so pointers from earlier nota_buffer_alloc calls are no
// longer valid.
void nota_buffer_grow(nota_buffer *nb, size_t n) {
  void *bytes = nullptr;
  size_t capacity = nb->capacity ? nb->capacity : 64;
  // If count + n would wrap around, bytes stays null and the call ends in the abort below.
  if (n <= SIZE_MAX - nb->count) {
    while (capacity < nb->count + n) capacity = capacity > SIZE_MAX / 2 ? nb->count + n : capacity * 2;
    bytes = realloc(nb->bytes, capacity);
  }
  if (!bytes) {
    fputs("realloc failed in nota_buffer_grow\n", stderr);
    abort();
  }
  nb->bytes = static_cast<uint8_t *>(bytes);
  nb->capacity = capacity;
}

// Reserves room but leaves count alone: the caller writes at the returned pointer and then adds
// what it really used. This is why the writers can ask for a worst case and keep less.
uint8_t *nota_buffer_alloc(nota_buffer *nb, size_t n) {
  if (nb->capacity - nb->count < n) nota_buffer_grow(nb, n);
  return nb->bytes + nb->count;
}

void nota_write_sym(nota_buffer *nb, int sym) {
  *nota_buffer_alloc(nb, 1) = (uint8_t)(NOTA_SYM | (sym & 0x0F));
  nb->count++;
}

void nota_write_blob(nota_buffer *nb, uint64_t bits, const void *bytes) {
  // Rounds up to whole bytes without the overflow that bits + 7 could have: 13 bits take 2 bytes.
  size_t n = (size_t)(bits / 8 + (bits % 8 != 0));
  uint8_t *p = nota_buffer_alloc(nb, n + 11);
  uint8_t *q = put_head(p, NOTA_BLOB, 4, bits);
  // Skipped for an empty blob, whose bytes pointer may be null.
  if (n) memcpy(q, bytes, n);
  nb->count += (q - p) + n;
}

void nota_write_text(nota_buffer *nb, const char *utf8) { nota_write_text_len(nb, utf8, strlen(utf8)); }

void nota_write_text_len(nota_buffer *nb, const char *utf8, size_t len) {
  const uint8_t *s = reinterpret_cast<const uint8_t *>(utf8);
  // ASCII text can be copied as it is, and its byte count is also its number of code points.
  bool ascii = nota_is_ascii(s, len);
  size_t points = len;
  if (!ascii)
    for (size_t i = 0; i < len; i++) points -= is_continuation(s[i]);
  // A code point never takes more Kim bytes than it has UTF-8 bytes.
  uint8_t *p = nota_buffer_alloc(nb, len + 11);
  uint8_t *q = put_head(p, NOTA_TEXT, 4, points);
  if (ascii) {
    memcpy(q, s, len);
    q += len;
  } else {
    size_t i = 0;
    while (i < len) {
      // Stray continuation bytes are dropped. They were not counted in points either, so the head
      // matches the number of code points written even for malformed text.
      if (is_continuation(s[i])) {
        i++;
        continue;
      }
      q = put_kim(q, next_code_point(s, len, &i));
    }
  }
  nb->count += q - p;
}

// Only the head with the count is written; the contents have to follow through further writes.
void nota_write_array(nota_buffer *nb, uint64_t count) {
  uint8_t *p = nota_buffer_alloc(nb, 10);
  nb->count += put_head(p, NOTA_ARR, 4, count) - p;
}

void nota_write_record(nota_buffer *nb, uint64_t count) {
  uint8_t *p = nota_buffer_alloc(nb, 10);
  nb->count += put_head(p, NOTA_REC, 4, count) - p;
}

void nota_write_int_buf(nota_buffer *nb, int64_t n) {
  // Negating as unsigned gives INT64_MIN its magnitude of 2^63, which int64_t cannot hold.
  put_int(nb, n < 0, n < 0 ? 0 - (uint64_t)n : (uint64_t)n);
}

void nota_write_number(nota_buffer *nb, double x) {
  if (!std::isfinite(x)) {
    put_int(nb, false, 0);
    return;
  }
  // The range is tested before the cast, which is undefined for doubles outside int64_t. -2^63
  // fits and 2^63 does not, hence the uneven bounds. -0 passes as well and becomes 0.
  if (x >= -0x1p63 && x < 0x1p63 && x == std::trunc(x)) {
    nota_write_int_buf(nb, (int64_t)x);
    return;
  }
  // The shortest digits that read back as x: at most 17, so they fit.
  char text[32];
  // to_chars adds no terminator, and both the loop and strtol below need one.
  std::to_chars_result r = std::to_chars(text, text + sizeof text, x, std::chars_format::scientific);
  *r.ptr = '\0';
  const char *s = text;
  bool negative = *s == '-';
  if (negative) s++;
  // The digits are collected as one integer, ignoring the point: 0.00125 prints as 1.25e-03 and
  // gives coefficient 125 from 3 digits.
  uint64_t coefficient = 0;
  int digits = 0;
  for (; *s && *s != 'e'; s++) {
    if (*s == '.') continue;
    coefficient = coefficient * 10 + (uint64_t)(*s - '0');
    digits++;
  }
  int64_t exponent = *s == 'e' ? strtol(s + 1, nullptr, 10) : 0;
  // Moving the point behind the last digit lowers the exponent by digits - 1: for 0.00125 that is
  // -3 - 2 = -5, and 125e-5 is the same value.
  put_decimal(nb, negative, coefficient, exponent - (digits - 1));
}

// Parses decimal text directly, without going through a double, so up to 19 significant digits are
// kept exactly. Reading stops at the first character that does not belong to the number.
void nota_write_number_str(nota_buffer *nb, const char *text) {
  const char *s = text;
  bool negative = *s == '-';
  if (*s == '+' || *s == '-') s++;
  // Up to 19 significant digits fit the coefficient; further digits only
  // move the exponent (rounded half up).
  uint64_t coefficient = 0;
  int significant = 0;
  int64_t dropped = 0;
  int fraction = 0;
  bool any_digit = false, point = false, round_up = false, first_dropped = true;
  for (;; s++) {
    if (*s == '.' && !point) {
      point = true;
      continue;
    }
    if (*s < '0' || *s > '9') break;
    any_digit = true;
    int d = *s - '0';
    if (point) fraction++;
    if (significant < 19) {
      // Leading zeros do not count as significant, so 0.001 uses just one of the 19 places.
      if (coefficient || d) significant++;
      coefficient = coefficient * 10 + (uint64_t)d;
    } else {
      // Only the first dropped digit decides the rounding.
      if (first_dropped) round_up = d >= 5;
      first_dropped = false;
      dropped++;
    }
  }
  // Text without a digit, such as an empty one or a lone sign, is written as the integer 0.
  if (!any_digit) {
    put_int(nb, false, 0);
    return;
  }
  int64_t exponent = 0;
  if (*s == 'e' || *s == 'E') {
    s++;
    bool exp_negative = *s == '-';
    if (*s == '+' || *s == '-') s++;
    // Further exponent digits are consumed but ignored once the value reaches 100000, so a long
    // exponent cannot overflow.
    for (; *s >= '0' && *s <= '9'; s++)
      if (exponent < 100000) exponent = exponent * 10 + (*s - '0');
    if (exp_negative) exponent = -exponent;
  }
  // Cannot overflow: 19 nines plus one is 10^19, which still fits in 64 bits.
  if (round_up) coefficient++;
  // Only plain digit strings may take the integer form. 100 is written as an integer, while 1e2
  // and 100.0 both become the float 1e2.
  bool integral = exponent == 0 && fraction == 0 && dropped == 0;
  // Each dropped digit raises the exponent by one and each digit after the point lowers it by one.
  // A digit that is both cancels out.
  exponent += dropped - fraction;
  if (integral && coefficient <= (negative ? (uint64_t)INT64_MAX + 1 : (uint64_t)INT64_MAX)) {
    put_int(nb, negative, coefficient);
    return;
  }
  // Trailing zeros move into the exponent, so 12.50 goes from 1250e-2 to 125e-1.
  while (coefficient && coefficient % 10 == 0) {
    coefficient /= 10;
    exponent++;
  }
  if (coefficient == 0)
    put_int(nb, false, 0);
  else
    put_float(nb, negative, coefficient, exponent);
}

// Reads the 4-bit payload form shared by blob, text, array and record heads.
const uint8_t *nota_read_num(uint64_t *out, const uint8_t *pos, const uint8_t *end) {
  return get_head(out, 4, pos, end);
}

const uint8_t *nota_read_int(int64_t *out, const uint8_t *pos, const uint8_t *end) {
  uint64_t magnitude;
  const uint8_t *next = get_head(&magnitude, 3, pos, end);
  if (!next) return nullptr;
  bool negative = *pos & 0x08;
  // The negative side allows one more, 2^63, which the unsigned negation below turns into
  // INT64_MIN.
  if (magnitude > (negative ? (uint64_t)INT64_MAX + 1 : (uint64_t)INT64_MAX)) return nullptr;
  *out = negative ? (int64_t)(0 - magnitude) : (int64_t)magnitude;
  return next;
}

double nota_decimal_to_double(int negative, uint64_t coefficient, int64_t exponent) {
  double v;
  if (coefficient == 0) {
    v = 0;
  } else if (coefficient <= (1ull << 53) && exponent >= -22 && exponent <= 22) {
    // Both operands are exact, so one rounding gives the nearest double.
    v = exponent >= 0 ? (double)coefficient * exact_powers[exponent] : (double)coefficient / exact_powers[-exponent];
  } else if (exponent > 400) {
    // The coefficient is at least 1 here, so the value is far above the largest double.
    v = HUGE_VAL;
  } else if (exponent < -400) {
    // Even the largest 64-bit coefficient, about 1.8e19, leaves a value far below the smallest
    // double.
    v = 0;
  } else {
    // The text has no decimal point, so strtod gives the same result in every locale. At most 20
    // digits, an e and a 4-character exponent fit easily.
    char text[48];
    snprintf(text, sizeof text, "%llue%lld", (unsigned long long)coefficient, (long long)exponent);
    v = strtod(text, nullptr);
  }
  return negative ? -v : v;
}

const uint8_t *nota_read_float(double *out, const uint8_t *pos, const uint8_t *end) {
  uint64_t exponent, coefficient;
  const uint8_t *next = get_head(&exponent, 3, pos, end);
  next = get_run(&coefficient, next, end);
  if (!next) return nullptr;
  // Capping keeps the conversion to int64_t in range and changes no result, since such exponents
  // already give infinity or zero.
  int64_t e = exponent > 100000 ? 100000 : (int64_t)exponent;
  *out = nota_decimal_to_double(*pos & 0x08, coefficient, (*pos & 0x10) ? -e : e);
  return next;
}

const uint8_t *nota_read_sym(int *out, const uint8_t *pos, const uint8_t *end) {
  // A symbol is a single byte, so one with the continuation bit set is malformed.
  if (!pos || pos >= end || (*pos & 0x80)) return nullptr;
  *out = *pos & 0x0F;
  return pos + 1;
}

const uint8_t *nota_read_blob(uint64_t *bits, uint8_t **out, const uint8_t *pos, const uint8_t *end) {
  const uint8_t *next = get_head(bits, 4, pos, end);
  if (!next) return nullptr;
  uint64_t n = *bits / 8 + (*bits % 8 != 0);
  // Comparing with the remaining input before allocating means a huge claimed length costs no
  // memory.
  if (n > (uint64_t)(end - next)) return nullptr;
  *out = nullptr;
  if (n) {
    *out = static_cast<uint8_t *>(checked_malloc(n));
    memcpy(*out, next, n);
  }
  return next + n;
}

const uint8_t *nota_read_text(char **out, size_t *len, const uint8_t *pos, const uint8_t *end) {
  uint64_t points;
  const uint8_t *next = get_head(&points, 4, pos, end);
  // Every code point takes at least one byte.
  if (!next || points > (uint64_t)(end - next)) return nullptr;
  // UTF-8 needs at most 4 bytes per code point, plus the terminator. The check above bounds points
  // by the input size.
  char *text = static_cast<char *>(checked_malloc(points * 4 + 1));
  char *p = text;
  for (uint64_t i = 0; i < points; i++) {
    uint32_t cp;
    next = get_kim(&cp, next, end);
    if (!next) {
      free(text);
      return nullptr;
    }
    p += utf8_put(p, cp);
  }
  *p = '\0';
  // The text may contain code point 0, in which case only *len tells its true length. Both outputs
  // are set only on success.
  if (len) *len = (size_t)(p - text);
  *out = text;
  return next;
}

const uint8_t *nota_read_array(uint64_t *count, const uint8_t *pos, const uint8_t *end) {
  return get_head(count, 4, pos, end);
}

const uint8_t *nota_read_record(uint64_t *count, const uint8_t *pos, const uint8_t *end) {
  return get_head(count, 4, pos, end);
}

// Stops after the first byte without the continuation bit. A float consists of two numbers, so
// passing it takes two calls.
const uint8_t *nota_skip(const uint8_t *pos, const uint8_t *end) {
  while (pos && pos < end) {
    if (!(*pos++ & 0x80)) return pos;
  }
  return nullptr;
}

}  // extern "C"
