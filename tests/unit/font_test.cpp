// The font kernel: baking (exact numbers with the fixture font, crisp atlases
// with the archive's fonts), the data checks before baking, layout and
// measuring, and the colour escapes.
#include <gtest/gtest.h>
#include <SDL3/SDL.h>
#include <sys/mman.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>
#include "font.h"
#include "font_check.h"
#include "support/font_fixture.h"

namespace {

// The atlas surface is released separately from the font, and first, because the pointer to it is
// stored in the font.
struct font_deleter {
  void operator()(font *f) const {
    if (!f) return;
    SDL_DestroySurface(f->atlas);
    font_free(f);
  }
};
using font_ptr = std::unique_ptr<font, font_deleter>;

// A copy of the bytes that ends where an unreadable page begins: any read
// past the end stops the test, in every build.
struct guarded_bytes {
  // Stays null when the mapping fails, in which case `data` is null too and the destructor has
  // nothing to unmap.
  uint8_t *map = nullptr;
  size_t mapped = 0;
  const uint8_t *data = nullptr;
  size_t len = 0;

  explicit guarded_bytes(const std::vector<uint8_t> &bytes) : len(bytes.size()) {
    size_t page = size_t(sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages and adds one more as the guard. With 4096-byte pages, 5000 bytes
    // give a body of 8192 and a mapping of 12288; the copy starts at offset 3192, so its last byte
    // is the last readable one.
    size_t body = (len + page - 1) / page * page;
    mapped = body + page;
    void *m = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return;
    map = static_cast<uint8_t *>(m);
    mprotect(map + body, page, PROT_NONE);
    // Aligning the end means that the start can fall on any address, so the code under test also
    // meets unaligned font data. For no bytes at all, the start is the guard page itself.
    uint8_t *start = map + body - len;
    if (len) memcpy(start, bytes.data(), len);
    data = start;
  }
  ~guarded_bytes() {
    if (map) munmap(map, mapped);
  }
};

// The copy is unmapped on return, so a font that kept a pointer into its source bytes would crash
// on first use. Empty input goes in as a null pointer.
font_ptr bake(const std::vector<uint8_t> &bytes, int size) {
  guarded_bytes copy(bytes);
  return font_ptr(MakeFont(bytes.empty() ? nullptr : copy.data, copy.len, size));
}

// Unlike bake(), this passes empty input as a real pointer to the guard page, so even a single
// byte read would stop the test.
bool passes_check(const std::vector<uint8_t> &bytes, int size) {
  guarded_bytes copy(bytes);
  return font_data_check(copy.data, copy.len, size);
}

// A file that cannot be opened gives an empty vector, which the tests assert against before
// baking.
std::vector<uint8_t> read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string archive_font(const char *name) { return std::string(VANTREL_BINARY_DIR) + "/core/fonts/" + name; }

// One atlas pixel in texture coordinates, for an atlas 1024 pixels on a side.
const float PX = 1.0f / 1024;

// A quad is x offset, y offset, width and height from the pen; uv is a corner followed by a signed
// size. The `zero` bytes must really be 0, since whole records are also compared with memcmp.
void expect_glyph(const font &f, unsigned char c, float advance, std::vector<float> quad, std::vector<float> uv) {
  SCOPED_TRACE(std::string("glyph ") + std::to_string(c));
  const font_glyph &g = f.glyphs[c];
  EXPECT_FLOAT_EQ(g.advance, advance);
  for (int i = 0; i < 4; i++) EXPECT_FLOAT_EQ(g.quad[i], quad[size_t(i)]) << "quad " << i;
  for (int i = 0; i < 4; i++) EXPECT_FLOAT_EQ(g.uv[i], uv[size_t(i)]) << "uv " << i;
  for (uint8_t z : g.zero) EXPECT_EQ(z, 0);
}

// ---- baking

TEST(FontBake, FixtureRecordsAreExact) {
  font_ptr f = bake(fixture_font_bytes(), 12);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->size, 12u);
  EXPECT_FLOAT_EQ(f->ascent, 9);
  EXPECT_FLOAT_EQ(f->descent, -3);
  EXPECT_FLOAT_EQ(f->linegap, 3);
  // The row packer places code points in order, each rect 2 pixels larger
  // than its box, the box at the rect's corner plus the padding: ' ' (2 x 2
  // at 0), '!' the missing glyph (2 x 2 at 2), '"' to '`' share it (0 x 0),
  // 'a' (8 x 8 at 4), 'b' (8 x 17 at 12).
  expect_glyph(*f, ' ', 3, {0, 0, 0, 0}, {2 * PX, 2 * PX, 0, 0});
  // The atlas box of 'a' covers rows 2 to 8. Its v starts at the bottom edge, 8, and has size -6,
  // because layout has y pointing up while atlas rows run down.
  expect_glyph(*f, 'a', 6, {0, 0, 6, 6}, {6 * PX, 8 * PX, 6 * PX, -6 * PX});
  // The offsets put this box 3 pixels right of the pen and 3 below the baseline.
  expect_glyph(*f, 'b', 12, {3, -3, 6, 15}, {14 * PX, 17 * PX, 6 * PX, -15 * PX});
  // Characters the font lacks all take the missing glyph's record, so they have a place in the
  // atlas but no advance.
  for (unsigned char missing : {'!', 'A', '~'}) expect_glyph(*f, missing, 0, {0, 0, 0, 0}, {4 * PX, 2 * PX, 0, 0});
  // Only codes 32 to 126 are baked. The bytes on either side of that range, and the high ones,
  // keep records that are zero throughout.
  for (int c : {0, 10, 31, 127, 128, 0xc3, 255}) {
    const font_glyph &g = f->glyphs[c];
    const font_glyph zero = {};
    EXPECT_EQ(memcmp(&g, &zero, sizeof g), 0) << "byte " << c;
  }
}

uint8_t alpha_at(const SDL_Surface *s, int x, int y) {
  // Rows are stepped by pitch, which may exceed the width times 4. Alpha is the fourth byte in
  // memory in this format on either byte order.
  return static_cast<const uint8_t *>(s->pixels)[size_t(y) * size_t(s->pitch) + 4 * size_t(x) + 3];
}

TEST(FontBake, AtlasIsWhiteWithCoverageAsAlpha) {
  font_ptr f = bake(fixture_font_bytes(), 12);
  ASSERT_TRUE(f && f->atlas);
  const SDL_Surface *s = f->atlas;
  EXPECT_EQ(s->w, 1024);
  EXPECT_EQ(s->h, 1024);
  EXPECT_EQ(s->format, SDL_PIXELFORMAT_RGBA32);
  // The two boxes the uv values above describe: 'a' at columns 6 to 11 and rows 2 to 7, 'b' at
  // columns 14 to 19 and rows 2 to 16.
  auto inside = [](int x, int y) { return (x >= 6 && x < 12 && y >= 2 && y < 8) || (x >= 14 && x < 20 && y >= 2 && y < 17); };
  int lit = 0;
  for (int y = 0; y < 1024; y++)
    for (int x = 0; x < 1024; x++) {
      const uint8_t *p = static_cast<const uint8_t *>(s->pixels) + size_t(y) * size_t(s->pitch) + 4 * size_t(x);
      // The three colour bytes combined with & give 255 only if each of them is 255. Transparent
      // pixels are white too, so filtering at a glyph's edge cannot pull in a dark colour.
      ASSERT_EQ(p[0] & p[1] & p[2], 255) << x << "," << y;
      ASSERT_EQ(p[3], inside(x, y) ? 255 : 0) << x << "," << y;
      lit += p[3] == 255;
    }
  // 6 x 6 pixels for 'a' and 6 x 15 for 'b'.
  EXPECT_EQ(lit, 36 + 90);
}

struct archive_case {
  const char *file;
  int size;
};

TEST(FontBake, ArchiveFontsAreCrispAtTheirSizes) {
  // At these sizes the outlines of the pixel fonts fall on whole pixels, so coverage is either
  // full or none. At a size that does not match, the edges would give the in-between alphas
  // counted in `other`.
  const archive_case cases[] = {{"c64.ttf", 8}, {"dos.ttf", 16}, {"teenytinypixels.ttf", 10}};
  for (const archive_case &c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<uint8_t> bytes = read_file(archive_font(c.file));
    ASSERT_FALSE(bytes.empty());
    font_ptr f = bake(bytes, c.size);
    ASSERT_TRUE(f);
    int lit = 0, other = 0;
    for (int y = 0; y < 1024; y++)
      for (int x = 0; x < 1024; x++) {
        uint8_t a = alpha_at(f->atlas, x, y);
        lit += a == 255;
        other += a != 0 && a != 255;
      }
    EXPECT_EQ(other, 0);
    // 95 is the number of baked codes, 32 to 126. The sum runs over the whole atlas, so it bounds
    // the average and not each glyph.
    EXPECT_GT(lit, 95 * 4) << "every glyph has some pixels";
    EXPECT_GT(f->glyphs['M'].advance, 0);
  }
}

TEST(FontBake, PackagedOutlineFontsPassTheChecks) {
  for (const char *name : {"DejaVuSans.ttf", "DejaVuSansMono.ttf", "DejaVuSerif.ttf", "DejaVuSans-Bold.ttf"}) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> bytes = read_file(std::string("/usr/share/fonts/truetype/dejavu/") + name);
    ASSERT_FALSE(bytes.empty());
    for (int size : {8, 16, 64}) {
      font_ptr f = bake(bytes, size);
      ASSERT_TRUE(f) << size;
      EXPECT_GT(f->glyphs['W'].quad[2], 0);
    }
  }
}

// The fixture font with one glyph more: glyph 4.
fixture_font_spec with_glyph(fixture_glyph g) {
  // The fixture's own glyphs are 0 for missing, 1 for the space, 2 for 'a' and 3 for 'b', so the
  // added one gets index 4. Components elsewhere refer to these numbers.
  fixture_font_spec s = fixture_spec();
  s.glyphs.push_back(std::move(g));
  return s;
}

TEST(FontBake, RefusesWhatCannotBeBaked) {
  std::vector<uint8_t> garbage(4096);
  uint32_t seed = 12345;
  // A linear congruential generator with a fixed seed gives the same bytes on each run, so a
  // failure can be repeated. Unsigned arithmetic makes the overflow well defined.
  for (uint8_t &b : garbage) b = uint8_t((seed = seed * 1103515245 + 12345) >> 16);
  std::vector<uint8_t> fixture = fixture_font_bytes();
  std::vector<uint8_t> dejavu = read_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  struct refusal {
    const char *why;
    // A reference avoids copying the large fonts. The `{}` row binds it to a temporary, which
    // lives as long as the array because the array is initialized with braces.
    const std::vector<uint8_t> &bytes;
    int size;
  } cases[] = {
      {"no bytes", {}, 12},
      {"bytes that are no font", garbage, 12},
      {"size 0", fixture, 0},
      {"negative size", fixture, -5},
      {"glyphs that do not fit the atlas", dejavu, 400},
      {"a size far past any atlas", fixture, 1 << 30},
  };
  for (const refusal &c : cases) EXPECT_FALSE(bake(c.bytes, c.size)) << c.why;
  // 30000 units at 48 / 1024 are 1407 pixels: wider than a row of the
  // atlas, where the row packer would still place it.
  fixture_font_spec wide = fixture_spec();
  wide.glyphs.push_back({'w', 512, {{0, 0, 30000, 512}}, {}});
  std::vector<uint8_t> wide_bytes = make_fixture_font(wide).bytes;
  // The file itself is well formed, so the data check accepts it. Whether the glyphs fit the atlas
  // is decided later, in MakeFont.
  EXPECT_TRUE(passes_check(wide_bytes, 48));
  EXPECT_FALSE(bake(wide_bytes, 48)) << "a glyph wider than the atlas";
  EXPECT_TRUE(bake(wide_bytes, 24)) << "the same glyph at half the size fits";
  // 'c', a composite of the outline-less space, with its header box's right
  // edge left of its left edge: no point lies outside it, yet the library
  // would draw it with a negative width.
  fixture_font inverted = make_fixture_font(with_glyph({'c', 512, {}, {{1, 0, 0}}}));
  ASSERT_TRUE(bake(inverted.bytes, 12));
  // A glyph header holds the contour count and then the left, bottom, right and top edges, two
  // bytes each. Offset 6 is the high byte of the right edge, and 0xff there makes it negative.
  inverted.bytes[inverted.glyph_offsets[4] + 6] = 0xff;
  EXPECT_TRUE(passes_check(inverted.bytes, 12));
  EXPECT_FALSE(bake(inverted.bytes, 12)) << "a glyph box of negative width";
  // Shows that the refusal at size 400 comes from the atlas being full and not from the font.
  EXPECT_TRUE(bake(dejavu, 90)) << "large sizes that fit still bake";
}

// The atlas surface cannot be had: SDL's allocations of a megabyte or more fail.
SDL_malloc_func sdl_malloc;
// The atlas needs 1024 x 1024 x 4 bytes, about four megabytes, so it is refused while small
// requests pass. The real allocator must be stored in sdl_malloc before this function is
// installed.
void *small_malloc(size_t n) { return n >= (1 << 20) ? nullptr : sdl_malloc(n); }

TEST(FontBake, AFailedAtlasSurfaceBakesNothing) {
  SDL_calloc_func c;
  SDL_realloc_func r;
  SDL_free_func f;
  SDL_GetOriginalMemoryFunctions(&sdl_malloc, &c, &r, &f);
  // Only malloc is replaced. What it hands out comes from the original allocator, so the original
  // realloc and free can deal with it.
  SDL_SetMemoryFunctions(small_malloc, c, r, f);
  testing::internal::CaptureStdout();
  font_ptr baked = bake(fixture_font_bytes(), 12);
  std::string out = testing::internal::GetCapturedStdout();
  // Restored before the results are checked, so the second bake and later tests have the full
  // allocator again.
  SDL_SetMemoryFunctions(sdl_malloc, c, r, f);
  EXPECT_FALSE(baked);
  EXPECT_EQ(out.rfind("SDL ERROR: ", 0), 0u) << out;
  EXPECT_EQ(out.back(), '\n');
  EXPECT_TRUE(bake(fixture_font_bytes(), 12)) << "with memory again";
}

// ---- the data checks

TEST(FontCheck, EveryCutOfTheFixtureIsRefused) {
  std::vector<uint8_t> bytes = fixture_font_bytes();
  // Without this, the refusals below would prove nothing about the cuts.
  ASSERT_TRUE(passes_check(bytes, 12));
  for (size_t len = 0; len < bytes.size(); len++) {
    // The shortened copy ends at the guard page when it is checked, so a length test that comes
    // too late crashes even if the font would be refused in the end.
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(len));
    ASSERT_FALSE(passes_check(cut, 12)) << len;
    ASSERT_FALSE(bake(cut, 12)) << len;
  }
}

uint32_t be32(const std::vector<uint8_t> &b, size_t at) {
  // Font files are big-endian. Each high byte is widened before the shift, since shifting 0x80 or
  // more left by 24 would overflow an int.
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// The font with its tables in the same order but one moved to the end of
// the file; *start receives where that table now begins.
std::vector<uint8_t> with_table_last(const std::vector<uint8_t> &font, const char *tag, size_t *start) {
  size_t tables = size_t(font[4]) << 8 | font[5];
  // The header is 12 bytes, with the table count at offset 4, and each directory entry is 16: tag,
  // checksum, offset at +8 and length at +12. The directory is copied whole and only its offsets
  // are rewritten below.
  std::vector<uint8_t> out(font.begin(), font.begin() + long(12 + 16 * tables));
  // Two passes over the directory: first the other tables in their old order, then the named one.
  std::vector<size_t> order;
  for (size_t i = 0; i < tables; i++)
    if (memcmp(&font[12 + 16 * i], tag, 4) != 0) order.push_back(i);
  for (size_t i = 0; i < tables; i++)
    if (memcmp(&font[12 + 16 * i], tag, 4) == 0) order.push_back(i);
  for (size_t i : order) {
    size_t entry = 12 + 16 * i;
    // Read from the original font, because the entry in `out` is about to be overwritten with the
    // new offset.
    uint32_t at = be32(font, entry + 8), len = be32(font, entry + 12);
    while (out.size() % 4) out.push_back(0);
    auto where = uint32_t(out.size());
    // Writes the new offset with the high byte first. *start is set on each round too and ends up
    // with the last table's position, which is the one asked for, provided the font has it.
    for (int k = 0; k < 4; k++) out[entry + 8 + size_t(k)] = uint8_t(where >> (24 - 8 * k));
    out.insert(out.end(), font.begin() + long(at), font.begin() + long(at + len));
    *start = where;
  }
  return out;
}

// Cut inside its CFF table, the font is refused or bakes what is left, and
// never read past the cut: the library takes the table to be 512 MB long.
TEST(FontCheck, CutsOfACffTableAreNeverReadPast) {
  size_t cff = 0;
  std::vector<uint8_t> bytes = with_table_last(read_file(archive_font("dos.ttf")), "CFF ", &cff);
  // The reordered font has to bake whole before cutting it can show anything.
  ASSERT_TRUE(bake(bytes, 16));
  int refused = 0, baked = 0;
  // Each cut lies at or after the start of the CFF table. As that table is last, the directory and
  // the other tables stay complete, and only the reading of CFF data is put to the test.
  for (size_t len = cff; len < bytes.size(); len += 61) {
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(len));
    font_ptr f = bake(cut, 16);
    (f ? baked : refused)++;
  }
  EXPECT_GT(refused, 0) << "cuts through the indexes";
  EXPECT_GT(baked, 0) << "cuts through the subroutines leave glyphs without them";
}

void put16(std::vector<uint8_t> &b, uint32_t at, uint16_t v) {
  b[at] = uint8_t(v >> 8);
  b[at + 1] = uint8_t(v);
}
void put32(std::vector<uint8_t> &b, uint32_t at, uint32_t v) {
  // The high half goes first, to match the byte order be32 reads.
  put16(b, at, uint16_t(v >> 16));
  put16(b, at + 2, uint16_t(v));
}

// The table directory entry of a table, for pointing it elsewhere.
uint32_t directory_entry(const fixture_font &f, const char *tag) {
  // Tags are compared every 16 bytes after the 12-byte header. 0 can mean "not found" because no
  // entry starts before 12. The table's offset field is 8 bytes into the entry.
  for (uint32_t at = 12; at + 16 <= f.bytes.size(); at += 16)
    if (memcmp(&f.bytes[at], tag, 4) == 0) return at;
  return 0;
}

// 'c' a composite of a composite ... levels deep, the last level glyph 'a'.
fixture_font_spec nested(int levels) {
  // For three levels, glyph 4 uses glyph 5, glyph 5 uses 6, and 6 uses glyph 2, the square 'a'.
  // Only the first has a code point; -1 leaves the inner ones without a character, reachable only
  // as components.
  fixture_font_spec s = fixture_spec();
  for (int i = 0; i < levels; i++) {
    uint16_t next = uint16_t(i + 1 < levels ? 5 + i : 2);
    s.glyphs.push_back({i == 0 ? 'c' : -1, 512, {}, {{next, 0, 0}}});
  }
  return s;
}

// `patch` is null when the spec alone already describes a faulty font. Otherwise the font is sound
// until the patch changes a few of its bytes.
struct mutation {
  const char *why;
  fixture_font_spec spec;
  void (*patch)(fixture_font &f);
};

TEST(FontCheck, RefusesFontsTheLibraryWouldMisread) {
  const fixture_font_spec plain = fixture_spec();
  // Constants with known values can be used in the lambdas below without a capture, which is what
  // lets those lambdas convert to plain function pointers.
  const uint32_t glyph_b = 3, glyph_c = 4;
  const mutation cases[] = {
      {"a table directory longer than the file", plain, [](fixture_font &f) { put16(f.bytes, 4, 0x4000); }},
      {"a table past the end", plain,
       [](fixture_font &f) { put32(f.bytes, directory_entry(f, "hmtx") + 8, uint32_t(f.bytes.size()) + 64); }},
      {"a glyph past the end", plain,
       [](fixture_font &f) { put32(f.bytes, f.tables["loca"] + 4 * glyph_b, 0x100000); }},
      {"no hmtx table, so the library cannot set the font up", plain,
       [](fixture_font &f) { memcpy(&f.bytes[directory_entry(f, "hmtx")], "hmtX", 4); }},
      {"units per em of 0", plain, [](fixture_font &f) { put16(f.bytes, f.tables["head"] + 18, 0); }},
      {"ascent equal to descent", plain,
       [](fixture_font &f) { put16(f.bytes, f.tables["hhea"] + 4, uint16_t(-256)); }},
      {"a cmap format with no reader (2)", plain,
       [](fixture_font &f) { put16(f.bytes, f.tables["cmap"] + 12, 2); }},
      {"a cmap format with no reader (14)", plain,
       [](fixture_font &f) { put16(f.bytes, f.tables["cmap"] + 12, 14); }},
      {"a cmap subtable past the end", plain,
       [](fixture_font &f) { put32(f.bytes, f.tables["cmap"] + 8, 0x7fff0000); }},
      {"more contour points than the data holds", plain,
       [](fixture_font &f) { put16(f.bytes, f.glyph_offsets[glyph_b] + 10, 0x7000); }},
      {"a contour that starts off the curve on the last point",
       with_glyph({'c', 512, {{0, 0, 256, 256}, {0, 0, 256, 256}}, {}}),
       [](fixture_font &f) {
         // Two contours: the first of points 0-2, the second of point 3 alone, off the curve.
         uint32_t g = f.glyph_offsets[glyph_c];
         // Contour end points follow the 10-byte glyph header. The two squares ended at points 3
         // and 7; now they end at 2 and 3.
         put16(f.bytes, g + 10, 2);
         put16(f.bytes, g + 12, 3);
         // After the header come two end points and the instruction length, so the flags begin at
         // 10 + 4 + 2 = 16. Clearing the flag of point 3 takes away its on-curve bit.
         f.bytes[g + 16 + 3] = 0;
       }},
      {"an outline above its header's box, which the bitmap's top row follows",
       with_glyph({'c', 512, {{0, 256, 512, 512}}, {}}),
       [](fixture_font &f) {
         // Offsets 4 and 8 are the bottom and top of the header's box. The box becomes -256 to 0
         // while the outline stays at 256 to 512, wholly above it.
         put16(f.bytes, f.glyph_offsets[glyph_c] + 4, uint16_t(-256));
         put16(f.bytes, f.glyph_offsets[glyph_c] + 8, 0);
       }},
      {"a composite glyph made of itself", with_glyph({'c', 512, {}, {{uint16_t(glyph_c), 0, 0}}}), nullptr},
      {"a composite nested too deep", nested(font_max_component_depth + 1), nullptr},
      {"a component placed by matching points", with_glyph({'c', 512, {}, {{2, 0, 0}}}),
       [](fixture_font &f) { put16(f.bytes, f.glyph_offsets[glyph_c] + 10, 0x0001); }},
      {"a component moved past a short's range", with_glyph({'c', 512, {}, {{2, 32000, 0, 0x0008, {0x7f, 0xff}}}}),
       nullptr},
  };
  for (const mutation &c : cases) {
    fixture_font f = make_fixture_font(c.spec);
    if (c.patch) {
      // If the unpatched font failed already, the refusal below would not be due to the patch.
      EXPECT_TRUE(passes_check(f.bytes, 12)) << c.why << ": the font before the patch";
      c.patch(f);
    }
    EXPECT_FALSE(passes_check(f.bytes, 12)) << c.why;
    // MakeFont has to refuse the same fonts, so a caller need not run the check itself.
    EXPECT_FALSE(bake(f.bytes, 12)) << c.why;
  }
}

TEST(FontCheck, AcceptsCompositesWithinTheLimits) {
  // The second component is moved 512 units, which is 6 pixels at size 12. Flag 0x0008 says that a
  // scale follows, and 0x4000 is 1.0 in the format's 2.14 fixed point, so the square keeps its
  // size and the pair is 12 wide.
  fixture_font f = make_fixture_font(with_glyph({'c', 512, {}, {{2, 0, 0}, {2, 512, 0, 0x0008, {0x40, 0x00}}}}));
  ASSERT_TRUE(passes_check(f.bytes, 12));
  font_ptr baked = bake(f.bytes, 12);
  ASSERT_TRUE(baked);
  EXPECT_FLOAT_EQ(baked->glyphs['c'].quad[2], 12) << "two squares side by side";
  // Exactly at the limit; the table of refusals above holds the case one level deeper.
  fixture_font deep = make_fixture_font(nested(font_max_component_depth));
  font_ptr nested_font = bake(deep.bytes, 12);
  ASSERT_TRUE(nested_font);
  EXPECT_FLOAT_EQ(nested_font->glyphs['c'].quad[2], 6) << "the square at the bottom of the nest";
}

// ---- layout and measuring

struct laid_out {
  vertex_list verts;
  // Each quad has four vertices of its own, none shared with its neighbour.
  size_t quads() const { return verts.size() / 4; }
  // Corner 0 of quad q.
  HMM_Vec2 origin(size_t q) const { return {verts[4 * q].pos[0], verts[4 * q].pos[1]}; }
  // Corner 3 lies diagonally opposite corner 0, so their difference is the width and height.
  HMM_Vec2 size(size_t q) const {
    return {verts[4 * q + 3].pos[0] - verts[4 * q].pos[0], verts[4 * q + 3].pos[1] - verts[4 * q].pos[1]};
  }
};

laid_out layout(const font &f, const std::string &text, float x, float y, int wrap = 0) {
  laid_out out;
  renderText(text.data(), text.size(), f, {1, 0.5f, 0.25f, 1}, x, y, wrap, &out.verts);
  // text_quads predicts the quad count from the text alone. Comparing it here puts that agreement
  // to the test for each text laid out below, wrapped ones included.
  EXPECT_EQ(out.quads(), text_quads(text.data(), text.size()));
  return out;
}

class FontLayout : public ::testing::Test {
 protected:
  // Each test bakes its own font, so a test may change it. SetUp stops the test if the bake
  // failed, before anything dereferences the pointer.
  font_ptr f = bake(fixture_font_bytes(), 12);
  void SetUp() override { ASSERT_TRUE(f); }
  // The line step of layout: ascent - descent + linegap.
  float step() const { return f->ascent - f->descent + f->linegap; }
};

TEST_F(FontLayout, QuadsFollowTheCornerOrderWithTheGlyphsUvs) {
  laid_out t = layout(*f, "b", 100, 50);
  ASSERT_EQ(t.quads(), 1u);
  // The pen at (100, 50) plus the offset (3, -3) gives (103, 47), and the size 6 x 15 leads to
  // (109, 62). The corners run lower left, lower right, upper left, upper right, while v goes from
  // 17 to 2.
  const float want[4][4] = {{103, 47, 14 * PX, 17 * PX},
                            {109, 47, 20 * PX, 17 * PX},
                            {103, 62, 14 * PX, 2 * PX},
                            {109, 62, 20 * PX, 2 * PX}};
  for (int k = 0; k < 4; k++) {
    const quad_vertex &v = t.verts[size_t(k)];
    EXPECT_FLOAT_EQ(v.pos[0], want[k][0]) << k;
    EXPECT_FLOAT_EQ(v.pos[1], want[k][1]) << k;
    EXPECT_FLOAT_EQ(v.uv[0], want[k][2]) << k;
    EXPECT_FLOAT_EQ(v.uv[1], want[k][3]) << k;
    EXPECT_EQ(std::vector<float>(v.color, v.color + 4), (std::vector<float>{1, 0.5f, 0.25f, 1}));
  }
}

TEST_F(FontLayout, SpacesAdvanceWithoutQuads) {
  laid_out t = layout(*f, "a b", 0, 0);
  ASSERT_EQ(t.quads(), 2u);
  EXPECT_FLOAT_EQ(t.origin(0).X, 0);
  EXPECT_FLOAT_EQ(t.origin(1).X, 6 + 3 + 3) << "a's advance, the space's, b's x offset";
}

TEST_F(FontLayout, NewlinesReturnToTheStartOneStepLower) {
  laid_out t = layout(*f, "a\nb", 10, 100);
  ASSERT_EQ(t.quads(), 2u);
  EXPECT_FLOAT_EQ(t.origin(1).X, 10 + 3);
  // 100 - 15 for the line and another 3 for the depth of 'b' below its baseline, so 82. Later
  // lines have smaller y.
  EXPECT_FLOAT_EQ(t.origin(1).Y, 100 - step() - 3);
  EXPECT_FLOAT_EQ(step(), 15);
}

TEST_F(FontLayout, WrapStartsALineBeforeAGlyphThatWouldPassIt) {
  // The second 'a' would end at 6 + 6 = 12, past 10, so it moves to a new line, and the third does
  // the same.
  laid_out t = layout(*f, "aaa", 0, 0, 10);
  ASSERT_EQ(t.quads(), 3u);
  for (size_t q = 0; q < 3; q++) {
    EXPECT_FLOAT_EQ(t.origin(q).X, 0) << q;
    EXPECT_FLOAT_EQ(t.origin(q).Y, -step() * float(q)) << q;
  }
  laid_out fits = layout(*f, "aaa", 0, 0, 18);
  EXPECT_FLOAT_EQ(fits.origin(2).X, 12) << "6 + 6 + 6 is not past 18";
}

TEST_F(FontLayout, BytesPastAsciiAreEmptyQuadsThatDoNotMoveThePen) {
  // The literal is split because a hex escape takes as many hex digits as follow, and 'a' is one.
  laid_out t = layout(*f, "\xc3\xa9" "a", 5, 7);
  ASSERT_EQ(t.quads(), 3u);
  for (size_t q = 0; q < 2; q++) {
    // These bytes have all-zero glyph records, so they yield quads without area. They are still
    // emitted, which keeps the quad count in step with text_quads.
    EXPECT_FLOAT_EQ(t.size(q).X, 0);
    EXPECT_FLOAT_EQ(t.size(q).Y, 0);
    EXPECT_FLOAT_EQ(t.origin(q).X, 5);
    EXPECT_FLOAT_EQ(t.verts[4 * q].uv[0], 0);
  }
  EXPECT_FLOAT_EQ(t.origin(2).X, 5) << "the a starts where the text did";
}

TEST_F(FontLayout, LinegapLowersLaterLinesInLayoutAndMeasuring) {
  HMM_Vec2 before = measure_text("a\na", 3, *f, 0, 0);
  f->linegap = 10;
  laid_out t = layout(*f, "a\na", 0, 0);
  // Line height 12 plus the new gap 10 puts the second line at -22. Measuring the same text grows
  // by 7, the change in the gap.
  EXPECT_FLOAT_EQ(t.origin(1).Y, -(12 + 10));
  HMM_Vec2 after = measure_text("a\na", 3, *f, 0, 0);
  EXPECT_FLOAT_EQ(after.Y - before.Y, 10 - 3);
}

struct measure_case {
  const char *text;
  float spacing;
  int wrap;
  float w, h;
};

TEST_F(FontLayout, Measuring) {
  // L = ascent - descent = 12, linegap 3.
  const measure_case cases[] = {
      {"", 0, 0, 0, 12},
      {"a", 0, 0, 6, 12},
      {"ab", 2, 0, 6 + 12 + 4, 12},
      {"aaa", 0, 10, 6, 3 * 12 + 2 * 3},
      {"a\nbb", 0, 0, 24, 12 + 12 + 3},
      {"a\n", 0, 0, 6, 27},
      {"\xc3\xa9", 0, 0, 0, 12},
  };
  for (const measure_case &c : cases) {
    HMM_Vec2 s = measure_text(c.text, strlen(c.text), *f, c.spacing, c.wrap);
    EXPECT_FLOAT_EQ(s.X, c.w) << c.text;
    EXPECT_FLOAT_EQ(s.Y, c.h) << c.text;
  }
}

TEST(FontText, CharacterVerticesAndColours) {
  font_glyph g = {};
  g.quad[0] = 1, g.quad[1] = 2, g.quad[2] = 3, g.quad[3] = 4;
  g.uv[0] = 0.5f, g.uv[1] = 0.25f, g.uv[2] = 0.125f, g.uv[3] = -0.25f;
  vertex_list v;
  draw_char_verts(&v, g, {0, 0, 1, 1}, 10, 20);
  ASSERT_EQ(v.size(), 4u);
  // Pen (10, 20) plus offset (1, 2) is (11, 22), and size (3, 4) leads to (14, 26). The uv corner
  // (0.5, 0.25) moves by (0.125, -0.25) to (0.625, 0).
  const float want[4][4] = {{11, 22, 0.5f, 0.25f}, {14, 22, 0.625f, 0.25f}, {11, 26, 0.5f, 0}, {14, 26, 0.625f, 0}};
  for (int k = 0; k < 4; k++)
    EXPECT_EQ(std::vector<float>(v[size_t(k)].pos, v[size_t(k)].pos + 2), (std::vector<float>{want[k][0], want[k][1]}));
  EXPECT_FLOAT_EQ(v[2].uv[1], 0);
  // Red is the lowest byte and alpha the highest, so 0x80ff3300 has red 0, green 0x33, blue 0xff
  // and alpha 0x80.
  HMM_Vec4 c = rgba2floats(0x80ff3300u);
  EXPECT_FLOAT_EQ(c.X, 0);
  EXPECT_FLOAT_EQ(c.Y, 0x33 / 255.0f);
  EXPECT_FLOAT_EQ(c.Z, 1);
  EXPECT_FLOAT_EQ(c.W, 0x80 / 255.0f);
  vertex_list one;
  sdrawCharacter(&one, 0xff0000ffu);
  ASSERT_EQ(one.size(), 1u);
  // Reads position, uv and colour as one run of eight floats, which holds only while quad_vertex
  // keeps them next to each other in that order.
  EXPECT_EQ(std::vector<float>(one[0].pos, one[0].color + 4), (std::vector<float>{0, 0, 0, 0, 1, 0, 0, 1}));
}

// `consumed` is how far the returned pointer moved. 0 marks text that is not a complete escape,
// for which the colour has to stay as it was.
struct escape_case {
  const char *text;
  size_t consumed;
  uint32_t color;
};

TEST(FontText, ColourEscapes) {
  const uint32_t before = 0x11223344, fallback = 0xaabbccdd;
  // One byte after the third number is consumed too, whether it is 'm' or ';', so the 'x' stays;
  // with the text ending there, 12 bytes are used. 999 is limited to 255. 255, 128, 0 packs to
  // 0xff0080ff, opaque with red lowest.
  const escape_case cases[] = {
      {"\x1b[0m", 3, fallback},
      {"\x1b[38;2;255;128;0m", 17, 0xff0080ffu},
      {"\x1b[38;2;1;2;3;x", 13, 0xff030201u},
      {"\x1b[38;2;1;2;3", 12, 0xff030201u},
      {"\x1b[38;2;999;0;0m", 15, 0xff0000ffu},
      {"\x1b[38;2;1;2", 0, before},
      {"\x1b[38;2;1;2;", 0, before},
      {"\x1b[38;5;1m", 0, before},
      {"\x1b[", 0, before},
      {"\x1b", 0, before},
      {"abc", 0, before},
      {"", 0, before},
  };
  for (const escape_case &c : cases) {
    size_t len = strlen(c.text);
    // The text ends where the test says: a copy without a terminator.
    std::vector<char> exact(c.text, c.text + len);
    const char *begin = exact.data();
    uint32_t color = before;
    // The empty text may give a null `begin` equal to the end, so the position has to be compared
    // with the end before any byte is read.
    const char *next = esc_color(begin, begin + len, &color, fallback);
    EXPECT_EQ(size_t(next - begin), c.consumed) << c.text + 1;
    EXPECT_EQ(color, c.color) << c.text + 1;
  }
}

}  // namespace
