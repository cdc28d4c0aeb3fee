// The archive's pixel fonts, drawn from console bitmap fonts one square per
// pixel: rasterised at their size, every glyph is its bitmap exactly, each
// coverage value 0 or 255.
#include <gtest/gtest.h>
#include <zlib.h>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>

namespace {

struct bitmap_font {
  int width = 0, height = 0;
  std::map<int, std::vector<uint8_t>> glyphs;  // code point -> rows of bits
};

std::vector<uint8_t> gunzip(const std::string &path) {
  std::vector<uint8_t> out;
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) return out;
  uint8_t buf[4096];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
  gzclose(f);
  return out;
}

uint32_t u32(const std::vector<uint8_t> &d, size_t at) {
  return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | uint32_t(d[at + 3]) << 24;
}

// Glyph index -> first code point of its entry in the Unicode table.
void psf1_table(const std::vector<uint8_t> &d, size_t at, int count, std::map<int, int> &index_of) {
  int glyph = 0;
  bool sequence = false;
  for (; at + 1 < d.size() && glyph < count; at += 2) {
    int u = d[at] | d[at + 1] << 8;
    if (u == 0xFFFF) {
      glyph++;
      sequence = false;
    } else if (u == 0xFFFE) {
      sequence = true;
    } else if (!sequence && !index_of.count(u)) {
      index_of[u] = glyph;
    }
  }
}

void psf2_table(const std::vector<uint8_t> &d, size_t at, int count, std::map<int, int> &index_of) {
  int glyph = 0;
  bool sequence = false;
  while (at < d.size() && glyph < count) {
    uint8_t b = d[at];
    if (b == 0xFF) {
      glyph++;
      sequence = false;
      at++;
    } else if (b == 0xFE) {
      sequence = true;
      at++;
    } else {
      // UTF-8: the lead byte gives the length.
      int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      int cp = len == 1 ? b : b & (0xFF >> (len + 1));
      for (int i = 1; i < len && at + i < d.size(); i++) cp = cp << 6 | (d[at + i] & 0x3F);
      if (!sequence && !index_of.count(cp)) index_of[cp] = glyph;
      at += len;
    }
  }
}

bitmap_font read_psf(const std::string &path) {
  bitmap_font f;
  std::vector<uint8_t> d = gunzip(path);
  if (d.size() < 4) return f;
  size_t header, glyph_bytes;
  int count;
  bool table;
  std::map<int, int> index_of;
  if (d[0] == 0x36 && d[1] == 0x04) {
    count = d[2] & 1 ? 512 : 256;
    table = d[2] & 2;
    glyph_bytes = d[3];
    header = 4;
    f.width = 8;
    f.height = int(glyph_bytes);
    if (table) psf1_table(d, header + count * glyph_bytes, count, index_of);
  } else if (u32(d, 0) == 0x864AB572) {
    header = u32(d, 8);
    table = u32(d, 12) & 1;
    count = int(u32(d, 16));
    glyph_bytes = u32(d, 20);
    f.height = int(u32(d, 24));
    f.width = int(u32(d, 28));
    if (table) psf2_table(d, header + count * glyph_bytes, count, index_of);
  } else {
    return f;
  }
  if (!table)
    for (int c = 0; c < count; c++) index_of[c] = c;
  for (int c = 33; c <= 126; c++) {
    if (!index_of.count(c)) continue;
    size_t at = header + size_t(index_of[c]) * glyph_bytes;
    f.glyphs[c].assign(d.begin() + at, d.begin() + at + glyph_bytes);
  }
  return f;
}

bool lit(const bitmap_font &f, const std::vector<uint8_t> &rows, int x, int y) {
  if (x < 0 || y < 0 || x >= f.width || y >= f.height) return false;
  int row_bytes = (f.width + 7) / 8;
  return rows[y * row_bytes + x / 8] & (0x80 >> (x % 8));
}

struct font_case {
  const char *made;    // the archive's font, as the build makes it
  const char *source;  // the console font it is drawn from
  int size;            // the size it is crisp at
};

class PixelFont : public ::testing::TestWithParam<font_case> {};

TEST_P(PixelFont, EveryGlyphIsItsBitmapAtItsSize) {
  const font_case &fc = GetParam();
  std::ifstream in(std::string(VANTREL_BINARY_DIR) + "/" + fc.made, std::ios::binary);
  std::vector<unsigned char> ttf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(ttf.empty()) << fc.made;
  bitmap_font bits = read_psf(fc.source);
  ASSERT_EQ(bits.height, fc.size) << fc.source;
  ASSERT_EQ(bits.glyphs.size(), 94u) << "every printable character but the space";

  stbtt_fontinfo font;
  ASSERT_TRUE(stbtt_InitFont(&font, ttf.data(), stbtt_GetFontOffsetForIndex(ttf.data(), 0)));
  // The engine bakes at the pixel size from the highest ascender to the
  // lowest descender; one grid unit is then one pixel.
  float scale = stbtt_ScaleForPixelHeight(&font, float(fc.size));
  int ascent, descent, gap;
  stbtt_GetFontVMetrics(&font, &ascent, &descent, &gap);
  float ascent_px = ascent * scale;
  ASSERT_FLOAT_EQ(ascent_px, std::round(ascent_px)) << "the baseline lies on a pixel edge";
  EXPECT_FLOAT_EQ((ascent - descent) * scale, float(fc.size));

  int off_pixels = 0, grey = 0;
  for (auto &[code, rows] : bits.glyphs) {
    int advance, bearing;
    stbtt_GetCodepointHMetrics(&font, code, &advance, &bearing);
    EXPECT_FLOAT_EQ(advance * scale, float(bits.width)) << "advance of " << char(code);
    int w = 0, h = 0, xoff = 0, yoff = 0;
    unsigned char *img = stbtt_GetCodepointBitmap(&font, scale, scale, code, &w, &h, &xoff, &yoff);
    // Every pixel of the cell, drawn or not, compared with the bitmap: a
    // cell pixel (x, y) is bitmap pixel (x - xoff, y - ascent - yoff).
    for (int y = 0; y < bits.height; y++) {
      for (int x = 0; x < bits.width; x++) {
        int bx = x - xoff, by = y - int(ascent_px) - yoff;
        int v = bx >= 0 && by >= 0 && bx < w && by < h ? img[by * w + bx] : 0;
        if (v != 0 && v != 255) grey++;
        if ((v >= 128) != lit(bits, rows, x, y)) off_pixels++;
      }
    }
    // Nothing drawn outside the cell either.
    for (int by = 0; by < h; by++)
      for (int bx = 0; bx < w; bx++)
        if (img[by * w + bx] && !lit(bits, rows, bx + xoff, by + int(ascent_px) + yoff)) off_pixels++;
    stbtt_FreeBitmap(img, nullptr);
  }
  EXPECT_EQ(grey, 0) << "coverage only 0 or 255";
  EXPECT_EQ(off_pixels, 0) << "the glyphs are the bitmaps";
}

INSTANTIATE_TEST_SUITE_P(ArchiveFonts, PixelFont,
                         ::testing::Values(font_case{"fonts/c64.ttf", "/usr/share/consolefonts/spleen-5x8.psfu.gz", 8},
                                           font_case{"fonts/smalle.ttf", "/usr/share/consolefonts/spleen-8x16.psfu.gz",
                                                     16}));

// The baseline sits under the capitals, so a letter without a descender
// stands on it.
TEST(PixelFont, SmalleCapitalsStandOnTheBaseline) {
  std::ifstream in(std::string(VANTREL_BINARY_DIR) + "/fonts/smalle.ttf", std::ios::binary);
  std::vector<unsigned char> ttf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(ttf.empty());
  stbtt_fontinfo font;
  ASSERT_TRUE(stbtt_InitFont(&font, ttf.data(), 0));
  float scale = stbtt_ScaleForPixelHeight(&font, 16);
  for (int c : {'H', 'E', 'x'}) {
    int x0, y0, x1, y1;
    stbtt_GetCodepointBitmapBox(&font, c, scale, scale, &x0, &y0, &x1, &y1);
    EXPECT_EQ(y1, 0) << char(c) << " ends on the baseline";
  }
  int x0, y0, x1, y1;
  stbtt_GetCodepointBitmapBox(&font, 'g', scale, scale, &x0, &y0, &x1, &y1);
  EXPECT_GT(y1, 0) << "g descends below it";
}

}  // namespace
