// Word layouts of the wota writers and the readers that undo them.
#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>
#include "wota.h"

namespace {

using words = std::vector<uint64_t>;

// Copying with memcpy is the defined way to see a double as its bits. 1.5 gives
// 0x3FF8000000000000.
uint64_t bits_of(double d) {
  uint64_t u;
  memcpy(&u, &d, sizeof u);
  return u;
}

// Runs one writer on a new buffer and returns what it wrote. The words are copied out before the
// buffer is freed, so tests can compare plain vectors.
template <typename Write>
words written(Write write) {
  wota_buffer wb;
  // Capacity 0 means nothing is allocated yet, so each writer's first word also goes through the
  // growth path.
  wota_buffer_init(&wb, 0);
  write(&wb);
  words out(wb.words, wb.words + wb.count);
  wota_buffer_free(&wb);
  return out;
}

// The first positive integer that no longer fits a signed 56-bit payload. Its negative still fits,
// so the two limits are not symmetric.
const double TWO_55 = 36028797018963968.0;
const double INF = std::numeric_limits<double>::infinity();
const double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

struct number_case {
  double value;
  words expected;
};

TEST(WotaFormat, NumbersAreIntWordsWithin56BitsElseFloats) {
  // An integer sits in the upper 56 bits over type 0, so 7 becomes 0x700 and -1 becomes
  // 0xFFFFFFFFFFFFFF00. Anything else takes two words, the header 1 and the raw double. 2^63 and
  // the infinities do not fit a 64-bit integer, so a writer must check the range before it
  // converts. Negative zero becomes plain 0 and loses its sign.
  const number_case cases[] = {
      {7, {0x700}},
      {-1, {0xFFFFFFFFFFFFFF00}},
      // 2^55 - 1 has no double; 2^55 - 8 is the largest below the limit.
      {TWO_55 - 8, {0x7FFFFFFFFFFFF800}},
      {-TWO_55, {0x8000000000000000}},
      {TWO_55, {1, bits_of(TWO_55)}},
      {-TWO_55 - 8, {1, bits_of(-TWO_55 - 8)}},
      {1.5, {1, bits_of(1.5)}},
      {INF, {1, bits_of(INF)}},
      {-INF, {1, bits_of(-INF)}},
      {-0.0, {0}},
      {0x1p63, {1, bits_of(0x1p63)}},
  };
  for (const number_case &c : cases)
    EXPECT_EQ(written([&](wota_buffer *wb) { wota_write_number(wb, c.value); }), c.expected) << c.value;
  // NaN is tested apart because its exact bits are not fixed. Only the header and the fact that
  // the second word is a NaN count.
  words nan = written([](wota_buffer *wb) { wota_write_number(wb, NOT_A_NUMBER); });
  ASSERT_EQ(nan.size(), 2u);
  EXPECT_EQ(nan[0], 1u);
  double back;
  memcpy(&back, &nan[1], sizeof back);
  EXPECT_TRUE(std::isnan(back));
}

struct text_case {
  std::string utf8;
  words expected;
};

TEST(WotaFormat, TextsPackTwoCodePointsPerWord) {
  // The header counts code points, not bytes. The first of each pair fills the upper 32 bits, and
  // an odd count leaves the last lower half zero: "abc" gives a and b in one word, then c alone.
  // The bytes C3 41 combine to 0xC1, from 3 << 6 plus the low six bits of 0x41. In the last case
  // E2 and 82 each become a code point of their own, so the count is 3.
  const text_case cases[] = {
      {"hi", {0x205, 0x0000006800000069}},
      {"", {0x5}},
      {"abc", {0x305, 0x0000006100000062, 0x0000006300000000}},
      {"\xC3\xA9", {0x105, 0x000000E900000000}},
      {"\xE9", {0x105, 0x000000E900000000}},
      {"\xE2\x82\xAC", {0x105, 0x000020AC00000000}},
      {"\xF0\x9F\x98\x80", {0x105, 0x0001F60000000000}},
      {"\x80", {0x105, 0x0000008000000000}},
      // Continuation bytes are not checked for their pattern.
      {"\xC3\x41", {0x105, 0x000000C100000000}},
      // A sequence cut short by the end gives its lead byte alone.
      {"a\xE2\x82", {0x305, 0x00000061000000E2, 0x0000008200000000}},
  };
  for (const text_case &c : cases)
    EXPECT_EQ(written([&](wota_buffer *wb) { wota_write_text(wb, c.utf8.c_str()); }), c.expected) << c.utf8;
  // A null string is written like an empty one.
  EXPECT_EQ(written([](wota_buffer *wb) { wota_write_text(wb, nullptr); }), words{0x5});
}

TEST(WotaFormat, TextWithLengthKeepsNulCharacters) {
  // The length is passed in, so the NUL in the middle is an ordinary code point and takes the
  // lower half of the first word.
  words w = written([](wota_buffer *wb) { wota_write_text_len(wb, "a\0b", 3); });
  EXPECT_EQ(w, (words{0x305, 0x0000006100000000, 0x0000006200000000}));
}

struct blob_case {
  unsigned long long bits;
  std::vector<unsigned char> bytes;
  words expected;
};

TEST(WotaFormat, BlobsPackBytesFromTheTopAndPartialBitsBelow) {
  // The header counts bits, so two bytes give 0x1004. Whole bytes keep their bit order, while the
  // bits of a partial byte run downwards from the top. With 11 bits, 0xAB fills bits 63 to 56, and
  // bits 0 and 2 of 0x05 land on 55 and 53.
  const blob_case cases[] = {
      {16, {0x01, 0x02}, {0x1004, 0x0102000000000000}},
      {3, {0x05}, {0x304, (1ull << 63) | (1ull << 61)}},
      {11, {0xAB, 0x05}, {0xB04, (0xABull << 56) | (1ull << 55) | (1ull << 53)}},
      {0, {}, {0x4}},
      {64, {1, 2, 3, 4, 5, 6, 7, 8}, {0x4004, 0x0102030405060708}},
      {67, {1, 2, 3, 4, 5, 6, 7, 8, 0x06}, {0x4304, 0x0102030405060708, (1ull << 62) | (1ull << 61)}},
      // Bits beyond the count in the partial byte are not written.
      {2, {0xFF}, {0x204, (1ull << 63) | (1ull << 62)}},
  };
  for (const blob_case &c : cases) {
    words w = written([&](wota_buffer *wb) {
      wota_write_blob(wb, c.bits, reinterpret_cast<const char *>(c.bytes.data()));
    });
    EXPECT_EQ(w, c.expected) << c.bits << " bits";
  }
}

// Bit by bit from the layout: bit i of whole byte j is bit 56 - 8 (j % 8) + i
// of word j / 8; bit i of a last partial byte is bit 63 - 8 (j % 8) - i.
words blob_words_by_bits(unsigned long long bits, const std::vector<unsigned char> &bytes) {
  // One header word plus the bit count rounded up to whole words: 67 bits give 1 + 130 / 64 = 3
  // words.
  words w(1 + (bits + 63) / 64, 0);
  w[0] = bits << 8 | WOTA_BLOB;
  unsigned long long whole = bits / 8;
  // Byte 9, for example, goes to word 2 and covers bits 48 to 55 there.
  for (unsigned long long j = 0; j < whole; j++)
    for (unsigned i = 0; i < 8; i++)
      if (bytes[j] >> i & 1) w[1 + j / 8] |= 1ull << (56 - 8 * (j % 8) + i);
  // With no bits left over the loop body never runs. That matters at the full length, where
  // bytes[whole] would lie past the end.
  for (unsigned i = 0; i < bits % 8; i++)
    if (bytes[whole] >> i & 1) w[1 + whole / 8] |= 1ull << (63 - 8 * (whole % 8) - i);
  return w;
}

// Checks the writer against the slow model above and the reader against the source bytes. The
// lengths 0 to 320 bits put each size of partial byte at each byte position within a word.
TEST(WotaFormat, BlobsOfEveryLengthMatchTheBitLayoutAndReadBack) {
  std::vector<unsigned char> bytes(40);
  // The factor 37 is odd, so the 40 bytes all differ and a swapped or repeated byte shows up.
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = (unsigned char)(i * 37 + 11);
  for (unsigned long long bits = 0; bits <= 8 * bytes.size(); bits++) {
    words w = written([&](wota_buffer *wb) {
      wota_write_blob(wb, bits, reinterpret_cast<const char *>(bytes.data()));
    });
    ASSERT_EQ(w, blob_words_by_bits(bits, bytes)) << bits << " bits";
    char *out = nullptr;
    // Starting at -1 exposes a reader that leaves the length unset.
    long long len = -1;
    wota_read_blob(&len, &out, w.data());
    // The length comes back in bytes, rounded up: 67 bits give 9. The exact bit count is not
    // returned.
    ASSERT_EQ(len, (long long)((bits + 7) / 8));
    unsigned rest = bits % 8;
    for (unsigned long long j = 0; j < bits / 8; j++) ASSERT_EQ((unsigned char)out[j], bytes[j]) << bits;
    // Bits beyond the count must read as zero. With 3 bits left the mask is 7, and the whole byte
    // is compared with it.
    if (rest) ASSERT_EQ((unsigned char)out[bits / 8], bytes[bits / 8] & ((1u << rest) - 1)) << bits;
    free(out);
  }
}

TEST(WotaFormat, HeadersSymbolsAndVec2) {
  EXPECT_EQ(written([](wota_buffer *wb) { wota_write_sym(wb, WOTA_TRUE); }), words{0x307});
  EXPECT_EQ(written([](wota_buffer *wb) { wota_write_sym(wb, WOTA_FALSE); }), words{0x207});
  EXPECT_EQ(written([](wota_buffer *wb) { wota_write_sym(wb, WOTA_NULL); }), words{0x7});
  EXPECT_EQ(written([](wota_buffer *wb) { wota_write_array(wb, 3); }), words{0x302});
  EXPECT_EQ(written([](wota_buffer *wb) { wota_write_record(wb, 9); }), words{0x903});
  // A vec2 has no type of its own. It is an array of two numbers, here an integer word and a float
  // pair.
  EXPECT_EQ(written([](wota_buffer *wb) { wota_write_vec2(wb, 1, 2.5); }),
            (words{0x202, 0x100, 1, bits_of(2.5)}));
}

// The count goes 1, 9, 109, and the capacity takes the next doubling that holds it: 8, 16, 128.
// The final grow doubles to 256 although 19 words are still free, so checking for room is up to
// wota_buffer_alloc.
TEST(WotaBuffer, GrowsByDoublingFromEight) {
  wota_buffer wb;
  wota_buffer_init(&wb, 0);
  EXPECT_EQ(wb.words, nullptr);
  EXPECT_EQ(wb.capacity, 0u);
  wota_buffer_alloc(&wb, 1);
  EXPECT_EQ(wb.capacity, 8u);
  wota_buffer_alloc(&wb, 8);
  EXPECT_EQ(wb.capacity, 16u);
  EXPECT_EQ(wb.count, 9u);
  wota_buffer_alloc(&wb, 100);
  EXPECT_EQ(wb.capacity, 128u);
  wota_buffer_grow(&wb, 1);
  EXPECT_EQ(wb.capacity, 256u);
  wota_buffer_free(&wb);
  // Freeing also clears the fields, which leaves the same state as a buffer set up with capacity
  // 0.
  EXPECT_EQ(wb.words, nullptr);
  EXPECT_EQ(wb.count, 0u);
  EXPECT_EQ(wb.capacity, 0u);
}

TEST(WotaBufferDeathTest, AllocationFailuresNameThePrimitive) {
  // Each block runs in a child process because the failed allocation ends it. The anchors require
  // the message to be the whole of stderr.
  EXPECT_DEATH(
      {
        wota_buffer wb;
        wota_buffer_init(&wb, SIZE_MAX / 4);
      },
      "^malloc failed in wota_buffer_init\n$");
  EXPECT_DEATH(
      {
        wota_buffer wb;
        wota_buffer_init(&wb, 8);
        wota_buffer_grow(&wb, SIZE_MAX / 2);
      },
      "^realloc failed in wota_buffer_grow\n$");
}

TEST(WotaRead, IntPayloadIsSignedFiftySixBits) {
  // The payload must be shifted down with its sign. The three words stand for 2^55 - 1, -2^55 and
  // -1.
  const uint64_t largest = 0x7FFFFFFFFFFFFF00, smallest = 0x8000000000000000, minus_one = ~0xFFull;
  long long i = 0;
  wota_read_int(&i, &largest);
  EXPECT_EQ(i, 36028797018963967LL);
  wota_read_int(&i, &smallest);
  EXPECT_EQ(i, -36028797018963968LL);
  wota_read_int(&i, &minus_one);
  EXPECT_EQ(i, -1);
}

TEST(WotaRead, NumbersSymbolsAndHeaders) {
  // Five values in one stream of six words, as only the float takes two. Each reader returns the
  // address after what it read, and the array and record readers consume just their header.
  words w = written([](wota_buffer *wb) {
    wota_write_number(wb, -TWO_55);
    wota_write_number(wb, 1.5);
    wota_write_sym(wb, WOTA_TRUE);
    wota_write_array(wb, 4);
    wota_write_record(wb, 2);
  });
  const uint64_t *p = w.data();
  long long i = 0;
  double d = 0;
  int sym = 0;
  long long n = 0;
  p = wota_read_int(&i, p);
  EXPECT_EQ(i, -36028797018963968LL);
  p = wota_read_float(&d, p);
  EXPECT_EQ(d, 1.5);
  p = wota_read_sym(&sym, p);
  EXPECT_EQ(sym, WOTA_TRUE);
  p = wota_read_array(&n, p);
  EXPECT_EQ(n, 4);
  p = wota_read_record(&n, p);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(p, w.data() + w.size());
}

TEST(WotaRead, AnotherTypeWritesNothingAndStepsOneWord) {
  // "hello" takes four words, a header and three of text. A reader for another type steps over the
  // header only, so the returned address points into the text and not to a next value.
  words w = written([](wota_buffer *wb) { wota_write_text(wb, "hello"); });
  long long i = 42;
  double d = 4.5;
  long long n = 9;
  EXPECT_EQ(wota_read_int(&i, w.data()), w.data() + 1);
  EXPECT_EQ(wota_read_float(&d, w.data()), w.data() + 1);
  EXPECT_EQ(wota_read_array(&n, w.data()), w.data() + 1);
  EXPECT_EQ(i, 42);
  EXPECT_EQ(d, 4.5);
  EXPECT_EQ(n, 9);
  char *bytes = nullptr;
  EXPECT_EQ(wota_read_blob(&n, &bytes, w.data()), w.data() + 1);
  EXPECT_EQ(bytes, nullptr);
}

// Skipping without an output place must land on the next value exactly.
TEST(WotaRead, NullOutputSkipsTextsBlobsAndFloatsWhole) {
  const char blob[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  // The sizes are 4 words for five code points, 3 for nine bytes, 2 for the float and 1 for the
  // integer. The readers must therefore land on words 4, 7, 9 and 10.
  words w = written([&](wota_buffer *wb) {
    wota_write_text(wb, "three");
    wota_write_blob(wb, 72, blob);
    wota_write_number(wb, 0.25);
    wota_write_number(wb, 5);
  });
  const uint64_t *p = wota_read_text(nullptr, w.data());
  EXPECT_EQ(p, w.data() + 4);
  p = wota_read_blob(nullptr, nullptr, p);
  EXPECT_EQ(p, w.data() + 7);
  p = wota_read_float(nullptr, p);
  long long i = 0;
  p = wota_read_int(&i, p);
  EXPECT_EQ(i, 5);
  EXPECT_EQ(p, w.data() + w.size());
}

TEST(WotaRead, TextsComeBackAsUtf8) {
  // The samples cover code points of one to four bytes, and "odd" has a count of 3. Its unused
  // last half must not come back as an extra character.
  const std::string texts[] = {"", "hi", "h\xC3\xA9llo", "\xE2\x82\xAC\xF0\x9F\x98\x80", "odd"};
  for (const std::string &t : texts) {
    words w = written([&](wota_buffer *wb) { wota_write_text(wb, t.c_str()); });
    char *out = nullptr;
    EXPECT_EQ(wota_read_text(&out, w.data()), w.data() + w.size());
    // The empty text gives an allocated empty string, not null. The caller frees it with free.
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(out), t);
    free(out);
  }
}

TEST(WotaRead, BlobsComeBackZeroFilled) {
  // 0xFD has bits set above its lowest three, so an 11-bit blob would show any bit carried over
  // from beyond the count.
  const std::vector<unsigned char> bytes = {0xAB, 0xFD};
  for (unsigned long long bits : {0ull, 3ull, 8ull, 11ull, 16ull}) {
    words w = written([&](wota_buffer *wb) {
      wota_write_blob(wb, bits, reinterpret_cast<const char *>(bytes.data()));
    });
    char *out = nullptr;
    long long len = -1;
    EXPECT_EQ(wota_read_blob(&len, &out, w.data()), w.data() + w.size());
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(len, (long long)((bits + 7) / 8));
    // Bit b is bit b % 8 of byte b / 8, counted from the lowest, which is how the source bytes are
    // numbered before writing.
    for (unsigned long long b = 0; b < bits; b++) {
      bool want = bytes[b / 8] >> (b % 8) & 1;
      bool got = (unsigned char)out[b / 8] >> (b % 8) & 1;
      EXPECT_EQ(got, want) << bits << " bits, bit " << b;
    }
    if (bits % 8) EXPECT_EQ((unsigned char)out[bits / 8] >> (bits % 8), 0) << bits;
    free(out);
  }
}

}  // namespace
