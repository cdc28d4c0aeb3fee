// Font data checks. Each function here follows one routine of stb_truetype
// read for read, keeping the library's integer types where they decide an
// offset (unsigned 32-bit sums wrap, int fields are sign-extended), and
// measures every read against the buffer instead of making it blindly.
#include "font_check.h"
#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace {

// check() walks these 95 codes, and one unacceptable glyph among them refuses the whole font.
constexpr int FIRST_CODE = 32, LAST_CODE = 126;
// What the library takes a CFF table's size to be, whatever the file says.
constexpr int CFF_ASSUMED_SIZE = 512 * 1024 * 1024;
// A 49th operand or an eleventh nested call makes cff_shape stop and accept the glyph as it
// stands, because the library gives up there without an error.
constexpr int CHARSTRING_STACK = 48, SUBR_DEPTH = 10;

// The two differ once the top bit is set: 0xFFFFFFF0 becomes 4294967280 here and -16 in sext. Use
// the one that matches the type the library holds the offset in, or the check measures a different
// address from the one read.
int64_t zext(uint32_t v) { return v; }
int64_t sext(uint32_t v) { return int32_t(v); }

// Reads of big-endian values; a read outside the buffer marks the font bad.
struct reader {
  const uint8_t *data;
  int64_t len;
  // Sticky: nothing clears it. Failed reads return 0 and the code runs on, so loops driven by file
  // data test it to stop early.
  bool bad = false;

  // Comparing with len - n instead of adding at + n avoids overflow, and an n above len makes the
  // right side negative, which no accepted at can meet. It does not set bad; callers add fail()
  // where a miss must refuse the font.
  bool has(int64_t at, int64_t n) const { return at >= 0 && n >= 0 && at <= len - n; }
  uint8_t u8(int64_t at) {
    if (!has(at, 1)) {
      bad = true;
      return 0;
    }
    return data[at];
  }
  // Bytes 0x01 0x02 give 258. If only the first byte is inside the buffer, the second counts as 0
  // and bad is set.
  uint16_t u16(int64_t at) { return uint16_t(u8(at) << 8 | u8(at + 1)); }
  int16_t s16(int64_t at) { return int16_t(u16(at)); }
  uint32_t u32(int64_t at) { return uint32_t(u16(at)) << 16 | u16(at + 2); }
  // The && chain stops at the first byte that differs, so data too short for the tag turns bad
  // only if the bytes it does have all match.
  bool tag(int64_t at, const char *t) {
    return u8(at) == uint8_t(t[0]) && u8(at + 1) == uint8_t(t[1]) && u8(at + 2) == uint8_t(t[2]) &&
           u8(at + 3) == uint8_t(t[3]);
  }
};

// A window of the CFF table as the library's stbtt__buf sees it: its size
// may be larger than what the file holds behind base.
struct cff_buf {
  // An offset in the file, while cursor counts from base and stays within 0 to size. A default
  // window is empty: reading it gives 0 and is no failure.
  int64_t base = 0;
  int cursor = 0;
  int size = 0;
};

struct point16 {
  int16_t x, y;
};

// A TrueType outline as the library stores it: the coordinates of its
// vertices and of its curves' control points, the zero control points its
// line vertices carry (transformed with the rest in a composite), and a
// bound on its vertex count.
struct tt_outline {
  std::vector<point16> points;
  std::vector<point16> controls;
  int64_t vertices = 0;
};

// The outline bounds of a glyph in font units (the pen's origin included,
// as line vertices carry a zero control point) and its vertex count.
struct shape_box {
  // Starting at the origin, the box can only grow around it: a glyph spanning x 100 to 500 ends
  // with x0 = 0 and x1 = 500.
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int64_t vertices = 0;

  void add(double x, double y) {
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
  }
};

// What stbtt_InitFont leaves in stbtt_fontinfo, after the CFF windows are
// cut to the file.
struct font_view {
  uint32_t fontstart = 0;
  // Table offsets from the start of the data, 0 for a table that was not found. They are signed as
  // in the library, so uses go through sext or a cast back to unsigned.
  int32_t loca = 0, head = 0, glyf = 0, hhea = 0, hmtx = 0, kern = 0;
  int32_t num_glyphs = 0, index_map = 0, index_to_loc_format = 0;
  bool cff = false;
  cff_buf cff_all, charstrings, gsubrs, subrs, fontdicts, fdselect;
};

// Good for one font and one call of check(): bad is not cleared and total_vertices keeps adding
// up. init_font must come first, since the later steps read the offsets and windows it leaves in
// v.
struct checker {
  reader r;
  font_view v;
  int64_t total_vertices = 0;

  // ---- stbtt__buf

  bool fail() {
    // Returning false lets a caller write "condition || fail()" to refuse the font and report it
    // in one expression.
    r.bad = true;
    return false;
  }
  uint8_t get8(cff_buf &b) {
    // The end of the window gives 0 quietly; only a position inside the window but outside the
    // file marks the font bad. Before clamp() the CFF windows can reach past the file, after it
    // they cannot.
    if (b.cursor >= b.size) return 0;
    return r.u8(b.base + b.cursor++);
  }
  uint8_t peek8(cff_buf &b) {
    if (b.cursor >= b.size) return 0;
    return r.u8(b.base + b.cursor);
  }
  // The library asserts on a seek out of its window and would overflow on
  // a position past int.
  void seek(cff_buf &b, int64_t o) {
    if (o > b.size || o < 0) {
      fail();
      // Parking the cursor at the end makes later reads return 0 and ends loops that run while
      // cursor < size.
      b.cursor = b.size;
    } else {
      b.cursor = int(o);
    }
  }
  // A negative o steps back, which cff_shape uses to reread a byte. The sum is made in 64 bits, so
  // it cannot overflow before seek tests it.
  void skip(cff_buf &b, int32_t o) { seek(b, int64_t(b.cursor) + o); }
  uint32_t get(cff_buf &b, int n) {
    // A bad width marks the font bad but still reads up to four bytes; the caller carries on with
    // a value that no longer matters.
    if (n < 1 || n > 4) fail();
    uint32_t v = 0;
    for (int i = 0; i < n && i < 4; i++) v = v << 8 | get8(b);
    return v;
  }
  uint32_t get16(cff_buf &b) { return get(b, 2); }
  uint32_t get32(cff_buf &b) { return get(b, 4); }
  static cff_buf range(const cff_buf &b, int32_t o, int32_t s) {
    // A window that does not fit comes back empty without marking the font bad. Testing o against
    // b.size first keeps b.size - o from going negative.
    if (o < 0 || s < 0 || o > b.size || s > b.size - o) return {};
    return {b.base + o, 0, s};
  }

  // ---- CFF indexes and dicts

  cff_buf get_index(cff_buf &b) {
    // Returns a window over the whole index and leaves b just behind it, so successive calls walk
    // adjacent indexes. An index with count 0 is its two count bytes alone.
    int start = b.cursor;
    int count = int(get16(b));
    if (count) {
      int offsize = get8(b);
      if (offsize < 1 || offsize > 4) fail();
      // This passes over all offsets but the last of the count + 1, and the last one tells where
      // the data ends.
      skip(b, offsize * count);
      // Offsets count from the byte before the data, hence the - 1. With count 2, width 1 and
      // offsets 1, 4, 9, the cursor reads the 9 at byte 5 and skips 8 more, giving an index of 14
      // bytes.
      skip(b, int32_t(get(b, offsize) - 1));
    }
    return range(b, start, b.cursor - start);
  }

  uint32_t cff_int(cff_buf &b) {
    // One byte covers -107 to 107, and two bytes cover 108 to 1131 and their negatives: 250, 255
    // gives 3 * 256 + 255 + 108 = 1131. Negative results wrap in the unsigned return type, and the
    // 16-bit form is not sign-extended, so a caller that needs the sign must cast.
    int b0 = get8(b);
    if (b0 >= 32 && b0 <= 246) return uint32_t(b0 - 139);
    if (b0 >= 247 && b0 <= 250) return uint32_t((b0 - 247) * 256 + get8(b) + 108);
    if (b0 >= 251 && b0 <= 254) return uint32_t(-(b0 - 251) * 256 - get8(b) - 108);
    if (b0 == 28) return get16(b);
    if (b0 == 29) return get32(b);
    fail();
    return 0;
  }

  void skip_operand(cff_buf &b) {
    // A real number is packed as four-bit digits and ends at the first 0xF half, which may be
    // either half of a byte. Its value is not needed, only its length.
    if (peek8(b) == 30) {
      skip(b, 1);
      while (b.cursor < b.size && !r.bad) {
        int v = get8(b);
        if ((v & 0xF) == 0xF || (v >> 4) == 0xF) break;
      }
    } else {
      cff_int(b);
    }
  }

  cff_buf dict_get(cff_buf &b, int key) {
    // Operands stand before their operator, so the start of each run is kept until the operator
    // behind it is known. The first match wins and yields a window over its operands alone; a
    // missing key yields an empty one.
    seek(b, 0);
    while (b.cursor < b.size && !r.bad) {
      int start = b.cursor;
      while (peek8(b) >= 28 && !r.bad) skip_operand(b);
      int end = b.cursor;
      int op = get8(b);
      // Two-byte operators get 0x100 added to their second byte, so 12, 36 is looked up as 0x100 |
      // 36 and cannot be confused with a one-byte operator.
      if (op == 12) op = get8(b) | 0x100;
      if (op == key) return range(b, start, end - start);
    }
    return range(b, 0, 0);
  }

  void dict_get_ints(cff_buf &b, int key, int outcount, uint32_t *out) {
    // Entries without an operand keep their old value, so callers put the default in out
    // beforehand.
    cff_buf operands = dict_get(b, key);
    for (int i = 0; i < outcount && operands.cursor < operands.size && !r.bad; i++) out[i] = cff_int(operands);
  }

  int index_count(cff_buf &b) {
    seek(b, 0);
    return int(get16(b));
  }

  cff_buf index_get(cff_buf b, int i) {
    // b is a copy, so the caller's cursor does not move.
    seek(b, 0);
    int count = int(get16(b));
    int offsize = get8(b);
    if (i < 0 || i >= count || offsize < 1 || offsize > 4) {
      fail();
      return {};
    }
    // The cursor lands on offset i, and the one after it is the end of the item, which is why an
    // index holds count + 1 offsets.
    skip(b, i * offsize);
    uint32_t start = get(b, offsize);
    uint32_t end = get(b, offsize);
    // With count 2, width 1 and offsets 1, 4, 9, item 1 starts at 2 + 3 + 4 = 9 and is 5 bytes
    // long. An end below the start makes the length negative, and range turns that into an empty
    // window.
    return range(b, int32_t(uint32_t(2 + (count + 1) * offsize) + start), int32_t(end - start));
  }

  cff_buf get_subrs(cff_buf cff, cff_buf fontdict) {
    // The private dictionary is given as size, then offset. A font without one, or without local
    // subroutines, gets an empty window, which is no failure.
    uint32_t subrsoff = 0, private_loc[2] = {0, 0};
    dict_get_ints(fontdict, 18, 2, private_loc);
    if (!private_loc[1] || !private_loc[0]) return {};
    cff_buf pdict = range(cff, int32_t(private_loc[1]), int32_t(private_loc[0]));
    dict_get_ints(pdict, 19, 1, &subrsoff);
    if (!subrsoff) return {};
    // The subroutine offset counts from the private dictionary, not from the start of the CFF
    // table, hence the sum.
    seek(cff, int32_t(private_loc[1] + subrsoff));
    return get_index(cff);
  }

  // ---- stbtt_InitFont

  // stbtt_GetFontOffsetForIndex for font 0; false when the data is no font.
  bool font_start() {
    if (r.tag(0, "\x31\0\0\0") || r.tag(0, "typ1") || r.tag(0, "OTTO") || r.tag(0, "\0\x01\0\0") ||
        r.tag(0, "true")) {
      v.fontstart = 0;
      return !r.bad;
    }
    if (!r.tag(0, "ttcf")) return false;
    // A collection holds its font count at 8 and the font offsets from 12 on, so the value at 12
    // is where font 0 starts.
    uint32_t version = r.u32(4);
    if (version != 0x00010000 && version != 0x00020000) return false;
    if (int32_t(r.u32(8)) <= 0) return false;
    v.fontstart = r.u32(12);
    return !r.bad;
  }

  // The whole table directory lies in the data.
  bool directory_fits() {
    // Ten tables need 12 + 10 * 16 = 172 bytes from fontstart. Checking the whole directory here
    // means find_table's record reads stay inside the data.
    int64_t tables = r.u16(zext(v.fontstart) + 4);
    uint32_t dir = v.fontstart + 12;
    for (int64_t i = 0; i < tables; i++)
      if (!r.has(zext(dir + uint32_t(16 * i)), 16)) return fail();
    return !r.bad;
  }

  uint32_t find_table(const char *tag) {
    // The first record with the tag wins. The offset returned is the file's own and still
    // unmeasured, and 0 doubles as "not found", so a table recorded at offset 0 counts as missing.
    int32_t tables = r.u16(zext(v.fontstart) + 4);
    uint32_t dir = v.fontstart + 12;
    for (int32_t i = 0; i < tables; ++i) {
      uint32_t loc = dir + uint32_t(16 * i);
      if (r.tag(zext(loc), tag)) return r.u32(zext(loc) + 8);
    }
    return 0;
  }

  bool init_cff() {
    uint32_t cff = find_table("CFF ");
    if (!cff) return false;
    cff_buf b = {zext(cff), 0, CFF_ASSUMED_SIZE};
    v.cff_all = b;
    // Byte 2 of the table holds the header's length, and seeking there reaches the first of four
    // adjacent indexes. They have to be read in this order, as each is found only by passing the
    // one before; the second holds the top dictionaries and the fourth the global subroutines.
    skip(b, 2);
    seek(b, get8(b));
    get_index(b);
    cff_buf topdictidx = get_index(b);
    cff_buf topdict = index_get(topdictidx, 0);
    get_index(b);
    v.gsubrs = get_index(b);
    // These are the values when the top dictionary lacks a key: charstring type 2 is assumed,
    // while a missing charstring offset stays 0 and is refused below.
    uint32_t charstrings = 0, cstype = 2, fdarrayoff = 0, fdselectoff = 0;
    dict_get_ints(topdict, 17, 1, &charstrings);
    dict_get_ints(topdict, 0x100 | 6, 1, &cstype);
    dict_get_ints(topdict, 0x100 | 36, 1, &fdarrayoff);
    dict_get_ints(topdict, 0x100 | 37, 1, &fdselectoff);
    v.subrs = get_subrs(b, topdict);
    if (cstype != 2 || charstrings == 0) return false;
    // Only fonts with several font dictionaries have this array. They also need the table that
    // assigns a dictionary to each glyph, since cid_glyph_subrs looks local subroutines up through
    // it.
    if (fdarrayoff) {
      if (!fdselectoff) return false;
      seek(b, int32_t(fdarrayoff));
      v.fontdicts = get_index(b);
      // The table's length is not known here, so the window takes everything up to the assumed end
      // and clamp() shortens it later.
      v.fdselect = range(b, int32_t(fdselectoff), int32_t(uint32_t(b.size) - fdselectoff));
    }
    seek(b, int32_t(charstrings));
    v.charstrings = get_index(b);
    v.cff = true;
    return !r.bad;
  }

  // What font.cpp does to the library's windows once it has made them.
  void clamp(cff_buf &b) const {
    // A window at base 1000 in 5000 bytes of data is cut to 4000, and one starting past the data
    // becomes empty. Sizes only shrink.
    int64_t avail = std::max<int64_t>(0, r.len - b.base);
    if (b.size > avail) b.size = int(avail);
  }

  bool init_font() {
    if (!font_start() || !directory_fits()) return false;
    uint32_t cmap = find_table("cmap");
    v.loca = int32_t(find_table("loca"));
    v.head = int32_t(find_table("head"));
    v.glyf = int32_t(find_table("glyf"));
    v.hhea = int32_t(find_table("hhea"));
    v.hmtx = int32_t(find_table("hmtx"));
    v.kern = int32_t(find_table("kern"));
    // These tables are needed for either outline kind. loca matters only together with glyf, and
    // glyf takes precedence when a CFF table is present too.
    if (!cmap || !v.head || !v.hhea || !v.hmtx) return false;
    if (v.glyf) {
      if (!v.loca) return false;
    } else if (!init_cff()) {
      return false;
    }
    // This must follow init_cff, which works on windows of the assumed size. From here on a read
    // past the file's end yields 0 in them instead of marking the font bad, just as the cut
    // windows behave in the library.
    for (cff_buf *b : {&v.cff_all, &v.charstrings, &v.gsubrs, &v.subrs, &v.fontdicts, &v.fdselect}) clamp(*b);
    uint32_t maxp = find_table("maxp");
    // Without a maxp table the glyph count is unknown and the highest 16-bit value stands in for
    // it.
    v.num_glyphs = maxp ? r.u16(zext(maxp) + 4) : 0xffff;
    int32_t tables = r.u16(zext(cmap) + 2);
    v.index_map = 0;
    for (int32_t i = 0; i < tables; ++i) {
      // Records are 8 bytes each behind a 4-byte header: platform, encoding, then the subtable's
      // offset counted from the start of cmap.
      uint32_t record = cmap + 4 + uint32_t(8 * i);
      uint16_t platform = r.u16(zext(record));
      // Microsoft Unicode BMP or full, or any Unicode encoding; the last such record wins.
      if ((platform == 3 && (r.u16(zext(record) + 2) == 1 || r.u16(zext(record) + 2) == 10)) || platform == 0)
        v.index_map = int32_t(cmap + r.u32(zext(record) + 4));
    }
    if (v.index_map == 0) return false;
    v.index_to_loc_format = r.u16(sext(uint32_t(v.head)) + 50);
    return !r.bad;
  }

  // The tables every bake reads: head's units per em and location format,
  // hhea's metrics and long metric count, and the first kerning table.
  bool fixed_tables_fit() {
    // 52 bytes reach just past the location format at head + 50, and 36 just past the metric count
    // at hhea + 34.
    if (!r.has(sext(uint32_t(v.head)), 52) || !r.has(sext(uint32_t(v.hhea)), 36)) return fail();
    if (!v.kern) return true;
    int64_t k = sext(uint32_t(v.kern));
    if (r.u16(k + 2) < 1) return !r.bad;
    if (r.u16(k + 8) != 1) return !r.bad;
    // Pairs of 6 bytes start at 18, so 100 pairs need the table to reach byte 618. A kern table
    // with no subtable, or a first one of another kind, was accepted above without measuring
    // pairs.
    return r.has(k + 18, 6 * int64_t(r.u16(k + 10))) || fail();
  }

  // ---- stbtt_FindGlyphIndex

  int64_t find_glyph(int code) {
    // Returns the glyph number, 0 for a code the map does not cover. The caller must test both
    // r.bad and the range, as a map can yield values that are no 16-bit glyph number.
    int64_t map = zext(uint32_t(v.index_map));
    uint16_t format = r.u16(map);
    if (format == 0) {
      int32_t bytes = r.u16(map + 2);
      // The length counts the 6 header bytes, so a full table of 262 bytes covers codes 0 to 255.
      return code < bytes - 6 ? r.u8(map + 6 + code) : 0;
    }
    if (format == 6) {
      uint32_t first = r.u16(map + 6), count = r.u16(map + 8);
      if (uint32_t(code) >= first && uint32_t(code) < first + count) return r.u16(map + 10 + (code - first) * 2);
      return 0;
    }
    if (format == 4) return find_glyph_format4(map, code);
    if (format == 12 || format == 13) return find_glyph_groups(map, code, format);
    // Format 2 and unknown formats end in an assertion.
    fail();
    return 0;
  }

  int64_t find_glyph_format4(int64_t map, int code) {
    // The header stores these counts doubled. Behind the end codes at 14 come two spare bytes,
    // then the start codes, deltas and range offsets, each segcount values of 2 bytes.
    uint16_t segcount = r.u16(map + 6) >> 1;
    uint16_t search_range = r.u16(map + 8) >> 1;
    uint16_t entry_selector = r.u16(map + 10);
    uint16_t range_shift = r.u16(map + 12) >> 1;
    uint32_t end_count = uint32_t(map) + 14;
    uint32_t search = end_count;
    if (code >= r.u16(zext(search) + range_shift * 2)) search += range_shift * 2;
    // Stepping back one entry lets the + 2 after the loop land on the first segment whose end is
    // not below the code. With end codes 64, 126, 65535 and code 65, the only probe reads 64,
    // search moves up one entry, and item becomes 1.
    search -= 2;
    while (entry_selector && !r.bad) {
      search_range >>= 1;
      uint16_t end = r.u16(zext(search) + search_range * 2);
      if (code > end) search += search_range * 2;
      --entry_selector;
    }
    search += 2;
    uint16_t item = uint16_t((search - end_count) >> 1);
    uint16_t start = r.u16(map + 14 + segcount * 2 + 2 + 2 * item);
    uint16_t last = r.u16(zext(end_count) + 2 * item);
    if (code < start || code > last) return 0;
    uint16_t offset = r.u16(map + 14 + segcount * 6 + 2 + 2 * item);
    // The sum wraps at 16 bits: code 65 with delta -29 gives glyph 36.
    if (offset == 0) return uint16_t(code + r.s16(map + 14 + segcount * 4 + 2 + 2 * item));
    // A nonzero offset counts from the place it is stored, so the address is that entry's own
    // position plus the offset plus two bytes per code past the segment's start.
    return r.u16(offset + (code - start) * 2 + map + 14 + segcount * 6 + 2 + 2 * item);
  }

  int64_t find_glyph_groups(int64_t map, int code, uint16_t format) {
    uint32_t groups = r.u32(map + 12);
    // A count of 2^31 or more turns negative here; the loop then does not run and the code maps to
    // glyph 0.
    int32_t low = 0, high = int32_t(groups);
    while (low < high && !r.bad) {
      int32_t mid = low + ((high - low) >> 1);
      // The library computes mid * 12 in int: a group past the data is refused first.
      if (!r.has(map + 16 + int64_t(mid) * 12, 12)) {
        fail();
        return 0;
      }
      uint32_t start_char = r.u32(map + 16 + int64_t(mid) * 12);
      uint32_t end_char = r.u32(map + 16 + int64_t(mid) * 12 + 4);
      if (uint32_t(code) < start_char) {
        high = mid;
      } else if (uint32_t(code) > end_char) {
        low = mid + 1;
      } else {
        uint32_t start_glyph = r.u32(map + 16 + int64_t(mid) * 12 + 8);
        // For a group of codes 65 to 90 starting at glyph 36, code 67 gives 38 in format 12 and 36
        // in format 13. The cast can make the result negative, which check() refuses.
        return int32_t(format == 12 ? start_glyph + uint32_t(code) - start_char : start_glyph);
      }
    }
    return 0;
  }

  // ---- glyph metrics and boxes

  bool hmetrics_fit(int glyph) {
    int64_t hmtx = sext(uint32_t(v.hmtx));
    int n = r.u16(sext(uint32_t(v.hhea)) + 34);
    if (glyph < n) return r.has(hmtx + 4 * int64_t(glyph), 4) || fail();
    // Glyphs past the n long records share the last one's advance and have only a 2-byte bearing.
    // With n = 3, glyph 5 reads its advance at byte 8 and its bearing at 12 + 2 * 2 = 16.
    return (r.has(hmtx + 4 * int64_t(n - 1), 2) && r.has(hmtx + 4 * int64_t(n) + 2 * int64_t(glyph - n), 2)) || fail();
  }

  // stbtt__GetGlyfOffset: -1 for an empty or unknown glyph.
  int32_t glyf_offset(int glyph) {
    if (glyph >= v.num_glyphs || v.index_to_loc_format >= 2) return -1;
    int64_t loca = sext(uint32_t(v.loca));
    int64_t g1, g2;
    if (v.index_to_loc_format == 0) {
      // int sums in the library: one past int would overflow.
      g1 = int64_t(v.glyf) + r.u16(loca + glyph * 2) * 2;
      g2 = int64_t(v.glyf) + r.u16(loca + glyph * 2 + 2) * 2;
      if (g1 > INT32_MAX || g2 > INT32_MAX) {
        fail();
        return -1;
      }
    } else {
      // Long offsets are added in 32 bits and may wrap; tt_shape takes a negative result for an
      // empty glyph. Short offsets are stored halved, hence the doubling above.
      g1 = int32_t(uint32_t(v.glyf) + r.u32(loca + glyph * 4));
      g2 = int32_t(uint32_t(v.glyf) + r.u32(loca + glyph * 4 + 4));
    }
    // A glyph ends where the next begins, so two equal entries mean that it has no outline.
    return g1 == g2 ? -1 : int32_t(g1);
  }

  // ---- TrueType outlines (stbtt__GetGlyphShapeTT)

  bool simple_shape(int64_t g, int contours, tt_outline *out) {
    int64_t end_pts = g + 10;
    if (!r.has(end_pts, 2 * int64_t(contours) + 2)) return fail();
    // The instructions lie between the contour ends and the flags and are skipped by their length:
    // 2 contours and 30 instruction bytes put the flags at end_pts + 36.
    int64_t at = end_pts + contours * 2 + 2 + r.u16(end_pts + contours * 2);
    // The last contour's end is the index of the last point, so n is at least 1 and at most 65536.
    int n = 1 + r.u16(end_pts + contours * 2 - 2);
    std::vector<uint8_t> flags(static_cast<size_t>(n));
    uint8_t flag = 0, repeat = 0;
    for (int i = 0; i < n; ++i) {
      if (repeat == 0) {
        flag = r.u8(at++);
        // Flag bit 8 announces a count of further points with the same flag: a count of 3 covers
        // four points in all.
        if (flag & 8) repeat = r.u8(at++);
      } else {
        --repeat;
      }
      flags[size_t(i)] = flag;
    }
    std::vector<int16_t> xs(static_cast<size_t>(n)), ys(static_cast<size_t>(n));
    // All x values precede all y values, so at runs on from one pass to the next and the order of
    // the axes matters.
    for (int axis = 0; axis < 2; axis++) {
      std::vector<int16_t> &coord = axis ? ys : xs;
      const uint8_t short_bit = axis ? 4 : 2, same_bit = axis ? 32 : 16;
      int32_t c = 0;
      for (int i = 0; i < n; ++i) {
        uint8_t f = flags[size_t(i)];
        if (f & short_bit) {
          // In the one-byte form same_bit is the sign. Otherwise a set same_bit means the
          // coordinate repeats and nothing is stored, and a clear one means a signed 16-bit step.
          int16_t d = r.u8(at++);
          c += (f & same_bit) ? d : -d;
        } else if (!(f & same_bit)) {
          c = c + r.s16(at);
          at += 2;
        }
        // The running sum stays in 32 bits while each stored coordinate is cut to 16.
        coord[size_t(i)] = int16_t(c);
      }
    }
    if (r.bad) return false;
    if (!contour_vertices(flags, xs, ys, end_pts, out)) return false;
    // One zero entry stands for the control points of every line vertex, since they would all
    // transform alike.
    out->controls.push_back({0, 0});
    out->vertices = n + 2 * int64_t(contours);
    return !r.bad;
  }

  // The library's turn of points into move, line and curve vertices: the
  // coordinates of each vertex (and a curve's control point) into out.
  bool contour_vertices(const std::vector<uint8_t> &flags, const std::vector<int16_t> &xs,
                        const std::vector<int16_t> &ys, int64_t end_pts, tt_outline *out) {
    int n = int(flags.size());
    auto add = [&](int32_t x, int32_t y) { out->points.push_back({int16_t(x), int16_t(y)}); };
    int32_t sx = 0, sy = 0, cx = 0, cy = 0, scx = 0, scy = 0;
    bool was_off = false, start_off = false;
    // Ends the open contour at its start, using up a pending control point first. If the contour
    // began on a control point, that point shapes the closing curve.
    auto close = [&]() {
      if (start_off) {
        if (was_off) add((cx + scx) >> 1, (cy + scy) >> 1), add(cx, cy);
        add(sx, sy), add(scx, scy);
      } else {
        if (was_off) add(cx, cy);
        add(sx, sy);
      }
    };
    // Index of the point that opens the next contour; 0 makes the first point open one.
    int next_move = 0, j = 0;
    for (int i = 0; i < n; ++i) {
      int32_t x = xs[size_t(i)], y = ys[size_t(i)];
      bool on = flags[size_t(i)] & 1;
      if (next_move == i) {
        if (i != 0) close();
        start_off = !on;
        if (start_off) {
          // The point after it, past the library's array at the last point.
          if (i + 1 >= n) return fail();
          scx = x;
          scy = y;
          // A contour beginning off the curve has no start of its own. If the next point is off
          // too, the start is halfway, so (0, 0) and (10, 20) give (5, 10); if it is on the curve,
          // it becomes the start and ++i consumes it.
          int32_t nx = xs[size_t(i) + 1], ny = ys[size_t(i) + 1];
          if (!(flags[size_t(i) + 1] & 1)) {
            sx = (x + nx) >> 1;
            sy = (y + ny) >> 1;
          } else {
            sx = nx;
            sy = ny;
            ++i;
          }
        } else {
          sx = x;
          sy = y;
        }
        add(sx, sy);
        was_off = false;
        next_move = 1 + r.u16(end_pts + j * 2);
        ++j;
      } else if (!on) {
        // Two control points in a row imply a curve point halfway between them, so that point is
        // emitted and the newer control stays pending.
        if (was_off) add((cx + x) >> 1, (cy + y) >> 1), add(cx, cy);
        cx = x;
        cy = y;
        was_off = true;
      } else {
        if (was_off) add(cx, cy);
        add(x, y);
        was_off = false;
      }
    }
    close();
    return !r.bad;
  }

  struct component_budget {
    // Counted over the whole glyph, nested parts included. The depth limit alone would not bound
    // the work: ten components per level already make 1000 at the third.
    int components = 0;
  };

  bool tt_shape(int glyph, int depth, component_budget &budget, tt_outline *out) {
    *out = tt_outline{};
    // This also ends a glyph that includes itself, directly or through others.
    if (depth > font_max_component_depth) return fail();
    int32_t g = glyf_offset(glyph);
    if (r.bad) return false;
    if (g < 0) return true;
    int16_t contours = r.s16(g);
    if (contours > 0) return simple_shape(g, contours, out);
    if (contours == 0) return !r.bad;
    int64_t comp = int64_t(g) + 10;
    bool more = true;
    while (more) {
      if (++budget.components > font_max_components) return fail();
      uint16_t flags = r.u16(comp);
      uint16_t index = r.u16(comp + 2);
      comp += 4;
      float mtx[6] = {1, 0, 0, 1, 0, 0};
      // Components placed by matching points end in an assertion.
      if (!(flags & 2)) return fail();
      if (flags & 1) {
        mtx[4] = r.s16(comp);
        mtx[5] = r.s16(comp + 2);
        comp += 4;
      } else {
        // Byte-sized offsets are signed: 0xFE is -2.
        mtx[4] = int8_t(r.u8(comp));
        mtx[5] = int8_t(r.u8(comp + 1));
        comp += 2;
      }
      if (flags & (1 << 3)) {
        // Scales are fixed point with 14 fraction bits, so 8192 is 0.5. If several of the scale
        // flags are set, the first one tested decides.
        mtx[0] = mtx[3] = r.s16(comp) / 16384.0f;
        comp += 2;
      } else if (flags & (1 << 6)) {
        mtx[0] = r.s16(comp) / 16384.0f;
        mtx[3] = r.s16(comp + 2) / 16384.0f;
        comp += 4;
      } else if (flags & (1 << 7)) {
        for (int k = 0; k < 4; k++) mtx[k] = r.s16(comp + 2 * k) / 16384.0f;
        comp += 8;
      }
      // index may come from a failed read, so this is tested before recursing on it.
      if (r.bad) return false;
      tt_outline part;
      if (!tt_shape(index, depth + 1, budget, &part)) return false;
      if (part.vertices > 0 && !place_component(part, mtx, out)) return false;
      more = flags & (1 << 5);
    }
    return !r.bad;
  }

  // The library's transform of a component, each coordinate cast to a
  // short: every one must fit.
  bool place_component(const tt_outline &part, const float mtx[6], tt_outline *out) {
    float m = std::sqrt(mtx[0] * mtx[0] + mtx[1] * mtx[1]);
    float n = std::sqrt(mtx[2] * mtx[2] + mtx[3] * mtx[3]);
    auto place = [&](const std::vector<point16> &from, std::vector<point16> &to) {
      for (point16 p : from) {
        float x = m * (mtx[0] * p.x + mtx[2] * p.y + mtx[4]);
        float y = n * (mtx[1] * p.x + mtx[3] * p.y + mtx[5]);
        // The casts below drop the fraction towards zero, so -32768.5 still becomes -32768.
        // Written as a negated condition, the test refuses NaN as well.
        if (!(x > -32769.0f && x < 32768.0f && y > -32769.0f && y < 32768.0f)) return fail();
        to.push_back({int16_t(x), int16_t(y)});
      }
      return true;
    };
    if (!place(part.points, out->points) || !place(part.controls, out->controls)) return false;
    out->vertices += part.vertices;
    // Checking after each part stops a composite before its vectors grow with every remaining
    // component.
    return out->vertices <= font_max_glyph_vertices || fail();
  }

  // Every point of a baked glyph lies in its header's box, which the
  // library takes for the glyph's bitmap: an edge above the bitmap's top
  // row ends in an assertion of its rasterizer.
  bool tt_glyph_fits(int glyph, shape_box *box) {
    int32_t g = glyf_offset(glyph);
    if (r.bad) return false;
    if (g >= 0 && !r.has(g, 10)) return fail();
    component_budget budget;
    tt_outline outline;
    if (!tt_shape(glyph, 0, budget, &outline)) return false;
    box->vertices = outline.vertices;
    // Leaving here for an empty outline matters, because g may be -1 and there is no header to
    // read.
    if (outline.points.empty()) return true;
    int16_t x0 = r.s16(g + 2), y0 = r.s16(g + 4), x1 = r.s16(g + 6), y1 = r.s16(g + 8);
    // Only points are held to the header's box. The zero control points went through the 16-bit
    // range test in place_component but are not compared with it.
    for (point16 p : outline.points) {
      if (p.x < x0 || p.x > x1 || p.y < y0 || p.y > y1) return fail();
      box->add(p.x, p.y);
    }
    return true;
  }

  // ---- CFF charstrings (stbtt__run_charstring)

  struct charstring_run {
    // x, y is the pen and first_x, first_y the start of the open contour. All begin at 0, so the
    // first move finds nothing to close.
    float x = 0, y = 0, first_x = 0, first_y = 0;
    // Counts operands as well as operators, over all subroutines the glyph calls.
    int64_t steps = 0;
    shape_box *box;
  };

  // The library casts every coordinate to int and later to short.
  bool point(charstring_run &c, float x, float y) {
    // The negated comparisons refuse NaN too. Control points pass through here without counting as
    // vertices, so they widen the box only.
    if (!(std::fabs(x) <= 32767) || !(std::fabs(y) <= 32767)) return fail();
    c.box->add(x, y);
    return true;
  }

  bool vertex(charstring_run &c, float x, float y) {
    if (!point(c, x, y)) return false;
    return ++c.box->vertices <= font_max_glyph_vertices || fail();
  }

  bool close_shape(charstring_run &c) {
    // The closing line is added only if the pen is away from the contour's start.
    if (c.first_x != c.x || c.first_y != c.y) return vertex(c, c.first_x, c.first_y);
    return true;
  }

  bool move_to(charstring_run &c, float dx, float dy) {
    // The old contour has to be closed before its start is overwritten below.
    if (!close_shape(c)) return false;
    c.first_x = c.x = c.x + dx;
    c.first_y = c.y = c.y + dy;
    return vertex(c, c.x, c.y);
  }

  bool line_to(charstring_run &c, float dx, float dy) {
    c.x += dx;
    c.y += dy;
    return vertex(c, c.x, c.y);
  }

  bool curve_to(charstring_run &c, float dx1, float dy1, float dx2, float dy2, float dx3, float dy3) {
    // Each pair of deltas is relative to the point before it: from (0, 0), deltas (10, 0), (5, 5),
    // (0, 10) give controls (10, 0) and (15, 5) and the end (15, 15).
    float cx1 = c.x + dx1, cy1 = c.y + dy1;
    float cx2 = cx1 + dx2, cy2 = cy1 + dy2;
    c.x = cx2 + dx3;
    c.y = cy2 + dy3;
    return point(c, cx1, cy1) && point(c, cx2, cy2) && vertex(c, c.x, c.y);
  }

  cff_buf get_subr(cff_buf idx, int n) {
    int count = index_count(idx);
    // Subroutine numbers are stored shifted down by a bias that depends on the count. With 300
    // subroutines, -100 means entry 7; a number still out of range gives an empty window, not a
    // failure.
    int bias = count >= 33900 ? 32768 : count >= 1240 ? 1131 : 107;
    n += bias;
    if (n < 0 || n >= count) return {};
    return index_get(idx, n);
  }

  cff_buf cid_glyph_subrs(int glyph) {
    cff_buf fdselect = v.fdselect;
    int selector = -1;
    seek(fdselect, 0);
    int fmt = get8(fdselect);
    if (fmt == 0) {
      // Format 0 has one selector byte per glyph.
      skip(fdselect, glyph);
      selector = get8(fdselect);
    } else if (fmt == 3) {
      // Format 3 lists ranges, each ending where the next begins. With starts 0, 10 and a final
      // 20, glyph 12 takes the selector of the second range.
      int ranges = int(get16(fdselect));
      int start = int(get16(fdselect));
      for (int i = 0; i < ranges && !r.bad; i++) {
        int sel = get8(fdselect);
        int end = int(get16(fdselect));
        if (glyph >= start && glyph < end) {
          selector = sel;
          break;
        }
        start = end;
      }
    }
    // Without a selector the library indexes its font dicts with -1.
    if (selector == -1) {
      fail();
      return {};
    }
    return get_subrs(v.cff_all, index_get(v.fontdicts, selector));
  }

  // Runs one glyph's charstring as the library does. A charstring the
  // library gives up on gives it an empty glyph: that is accepted.
  bool cff_shape(int glyph, shape_box *out) {
    *out = shape_box{};
    charstring_run c;
    c.box = out;
    bool in_header = true, has_subrs = false;
    int maskbits = 0, depth = 0, sp = 0;
    float s[CHARSTRING_STACK];
    // stack keeps the interrupted windows with their cursors, so a return resumes behind the call.
    cff_buf stack[SUBR_DEPTH], subrs = v.subrs;
    cff_buf b = index_get(v.charstrings, glyph);
    while (b.cursor < b.size) {
      if (r.bad) return false;
      // Depth alone would not bound the run time, as each level may call many subroutines; this
      // limit does.
      if (++c.steps > font_max_charstring_steps) return fail();
      int i = 0;
      // Path and hint operators use up the operand stack. Numbers, calls and returns set this to
      // false so operands survive into and out of a subroutine.
      bool clear_stack = true;
      int b0 = get8(b);
      switch (b0) {
        case 0x13:
        case 0x14:
          // Operands still on the stack at the first mask are stem hints, two per hint, and must
          // be counted before the mask is skipped. The mask has one bit per hint, so 10 hints take
          // 2 bytes; a wrong count would make mask bytes run as operators.
          if (in_header) maskbits += sp / 2;
          in_header = false;
          skip(b, (maskbits + 7) / 8);
          break;
        case 0x01:
        case 0x03:
        case 0x12:
        case 0x17:
          maskbits += sp / 2;
          break;
        case 0x15:
          in_header = false;
          // Moves take their operands from the top of the stack, so an extra one below them, such
          // as a glyph width, does no harm.
          if (sp < 2) return true;
          if (!move_to(c, s[sp - 2], s[sp - 1])) return false;
          break;
        case 0x04:
          in_header = false;
          if (sp < 1) return true;
          if (!move_to(c, 0, s[sp - 1])) return false;
          break;
        case 0x16:
          in_header = false;
          if (sp < 1) return true;
          if (!move_to(c, s[sp - 1], 0)) return false;
          break;
        case 0x05:
          if (sp < 2) return true;
          for (; i + 1 < sp; i += 2)
            if (!line_to(c, s[i], s[i + 1])) return false;
          break;
        case 0x06:
        case 0x07: {
          if (sp < 1) return true;
          bool vertical = b0 == 0x07;
          for (; i < sp; i++, vertical = !vertical)
            if (!(vertical ? line_to(c, 0, s[i]) : line_to(c, s[i], 0))) return false;
          break;
        }
        case 0x1E:
        case 0x1F: {
          if (sp < 4) return true;
          bool vertical = b0 == 0x1E;
          for (; i + 3 < sp; i += 4, vertical = !vertical) {
            // A single operand left over belongs to the last curve, whose end is otherwise purely
            // horizontal or vertical. Nine operands make one curve of 4 and one of 5.
            float last = sp - i == 5 ? s[i + 4] : 0.0f;
            bool ok = vertical ? curve_to(c, 0, s[i], s[i + 1], s[i + 2], s[i + 3], last)
                               : curve_to(c, s[i], 0, s[i + 1], s[i + 2], last, s[i + 3]);
            if (!ok) return false;
          }
          break;
        }
        case 0x08:
          if (sp < 6) return true;
          for (; i + 5 < sp; i += 6)
            if (!curve_to(c, s[i], s[i + 1], s[i + 2], s[i + 3], s[i + 4], s[i + 5])) return false;
          break;
        case 0x18:
          if (sp < 8) return true;
          // The last two operands are kept for the closing line: 8 operands make one curve and one
          // line.
          for (; i + 5 < sp - 2; i += 6)
            if (!curve_to(c, s[i], s[i + 1], s[i + 2], s[i + 3], s[i + 4], s[i + 5])) return false;
          if (i + 1 >= sp) return true;
          if (!line_to(c, s[i], s[i + 1])) return false;
          break;
        case 0x19:
          if (sp < 8) return true;
          // The reverse case: lines first, with the last six operands kept for a curve.
          for (; i + 1 < sp - 6; i += 2)
            if (!line_to(c, s[i], s[i + 1])) return false;
          if (i + 5 >= sp) return true;
          if (!curve_to(c, s[i], s[i + 1], s[i + 2], s[i + 3], s[i + 4], s[i + 5])) return false;
          break;
        case 0x1A:
        case 0x1B: {
          if (sp < 4) return true;
          float f = 0;
          // An odd count puts one extra operand first. It is the sideways step of the first curve
          // only, so the loop resets f to 0.
          if (sp & 1) f = s[i++];
          for (; i + 3 < sp; i += 4, f = 0) {
            bool ok = b0 == 0x1B ? curve_to(c, s[i], f, s[i + 1], s[i + 2], s[i + 3], 0)
                                 : curve_to(c, f, s[i], s[i + 1], s[i + 2], 0, s[i + 3]);
            if (!ok) return false;
          }
          break;
        }
        case 0x0A:
          // Local subroutines are chosen at the glyph's first local call, because with an fdselect
          // table they depend on the glyph.
          if (!has_subrs) {
            if (v.fdselect.size) subrs = cid_glyph_subrs(glyph);
            has_subrs = true;
          }
          [[fallthrough]];
        case 0x1D: {
          if (sp < 1) return true;
          int n = int(s[--sp]);
          if (depth >= SUBR_DEPTH) return true;
          stack[depth++] = b;
          b = get_subr(b0 == 0x0A ? subrs : v.gsubrs, n);
          // An empty subroutine ends the glyph as the library would, but a failure met while
          // finding it still refuses the font.
          if (b.size == 0) return !r.bad;
          b.cursor = 0;
          clear_stack = false;
          break;
        }
        case 0x0B:
          if (depth <= 0) return true;
          b = stack[--depth];
          clear_stack = false;
          break;
        case 0x0E:
          return close_shape(c);
        case 0x0C:
          // False means either that the library stops here or that a coordinate failed; r.bad
          // tells the two apart.
          if (!flex(c, get8(b), s, sp)) return !r.bad;
          break;
        default: {
          if (b0 != 255 && b0 != 28 && b0 < 32) return true;
          float f;
          if (b0 == 255) {
            // A 32-bit number with 16 fraction bits: 0x00018000 is 1.5.
            f = float(int32_t(get32(b))) / 0x10000;
          } else {
            // Steps back so that cff_int sees the first byte again. The int16_t cast then restores
            // the sign that its unsigned result lost.
            skip(b, -1);
            f = float(int16_t(cff_int(b)));
          }
          if (sp >= CHARSTRING_STACK) return true;
          s[sp++] = f;
          clear_stack = false;
          break;
        }
      }
      if (clear_stack) sp = 0;
    }
    return !r.bad;
  }

  // The two-byte flex operators; false when the library would stop there.
  bool flex(charstring_run &c, int b1, const float *s, int sp) {
    // Each form draws two joined curves and leaves out deltas that are implied.
    switch (b1) {
      case 0x22:
        if (sp < 7) return false;
        // The -s[2] undoes the height gained in the first curve, so the pair ends at the y it
        // began on.
        return curve_to(c, s[0], 0, s[1], s[2], s[3], 0) && curve_to(c, s[4], 0, s[5], -s[2], s[6], 0);
      case 0x23:
        if (sp < 13) return false;
        return curve_to(c, s[0], s[1], s[2], s[3], s[4], s[5]) && curve_to(c, s[6], s[7], s[8], s[9], s[10], s[11]);
      case 0x24:
        if (sp < 9) return false;
        return curve_to(c, s[0], s[1], s[2], s[3], s[4], 0) &&
               curve_to(c, s[5], 0, s[6], s[7], s[8], -(s[1] + s[3] + s[7]));
      case 0x25: {
        if (sp < 11) return false;
        float dx = s[0] + s[2] + s[4] + s[6] + s[8];
        float dy = s[1] + s[3] + s[5] + s[7] + s[9];
        float dx6 = s[10], dy6 = s[10];
        // The single last operand goes to the axis with the larger travel, and the other axis
        // returns to its start. With dx = 50, dy = 4 and s[10] = 10, the pair ends 60 to the right
        // and 0 up.
        if (std::fabs(dx) > std::fabs(dy))
          dy6 = -dy;
        else
          dx6 = -dx;
        return curve_to(c, s[0], s[1], s[2], s[3], s[4], s[5]) && curve_to(c, s[6], s[7], s[8], s[9], dx6, dy6);
      }
    }
    return false;
  }

  // ---- the baked glyphs

  bool glyph_fits(int glyph, double scale) {
    if (!hmetrics_fit(glyph)) return false;
    shape_box box;
    if (!(v.cff ? cff_shape(glyph, &box) : tt_glyph_fits(glyph, &box))) return false;
    total_vertices += box.vertices;
    // A simple TrueType glyph meets its vertex limit only here; composites and charstrings are
    // also stopped while they are being built.
    if (box.vertices > font_max_glyph_vertices || total_vertices > font_max_total_vertices) return fail();
    // The farthest the outline gets from the origin in any direction, in pixels: 1000 units at a
    // scale of 0.02 are 20.
    double reach = std::max({-box.x0, box.x1, -box.y0, box.y1}) * scale;
    return reach <= font_max_outline_pixels || fail();
  }

  bool check(int pixel_size) {
    if (!init_font() || !fixed_tables_fit()) return false;
    int64_t hhea = sext(uint32_t(v.hhea)), head = sext(uint32_t(v.head));
    // The descent is negative below the baseline, so 1900 and -500 give 2400, and a pixel size of
    // 24 gives a scale of 0.01. A height of 0 or less is refused before it can divide.
    int fheight = r.s16(hhea + 4) - r.s16(hhea + 6);
    if (fheight <= 0 || r.u16(head + 18) == 0) return false;
    float scale = float(pixel_size) / fheight;
    if (!(scale > 0 && scale <= font_max_pixel_scale)) return false;
    std::vector<int> seen;
    for (int code = FIRST_CODE; code <= LAST_CODE; code++) {
      int64_t glyph = find_glyph(code);
      if (r.bad || glyph < 0 || glyph > 0xffff) return false;
      // Codes the font lacks share glyph 0, and each glyph is checked and counted into
      // total_vertices just once.
      if (std::find(seen.begin(), seen.end(), int(glyph)) != seen.end()) continue;
      seen.push_back(int(glyph));
      if (!glyph_fits(int(glyph), scale)) return false;
    }
    return !r.bad;
  }
};

}  // namespace

bool font_data_check(const uint8_t *data, size_t len, int pixel_size) {
  if (!data || len < 12 || len >= font_max_bytes || pixel_size < 1) return false;
  // The checker borrows data for this call only, and its fresh state makes each call independent
  // of the last.
  checker c{{data, int64_t(len)}, {}, 0};
  return c.check(pixel_size);
}
