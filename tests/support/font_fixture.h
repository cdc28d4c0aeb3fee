// Small TrueType fonts built in memory for tests, with numbers that can be
// worked out by hand. The default font has 1024 units per em and hhea
// ascent 768, descent -256, line gap 256: at size 12 both of the baker's
// scales are 12 / 1024 = 3 / 256, so 256 units are 3 pixels exactly. Glyphs
// are rectangles, so every box edge lies on a pixel edge.
#pragma once
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct fixture_rect {
  int16_t x0, y0, x1, y1;
};

// A component of a composite glyph: another glyph moved by (dx, dy); flags
// are added to the component record's own (ARGS_ARE_WORDS | ARGS_ARE_XY).
struct fixture_component {
  uint16_t glyph;
  int16_t dx, dy;
  uint16_t flags = 0;
  std::vector<uint8_t> transform;  // raw scale bytes after the offsets
};

struct fixture_glyph {
  int code;  // -1: reached through no code point
  uint16_t advance;
  std::vector<fixture_rect> rects;
  std::vector<fixture_component> components;  // a composite when not empty
};

struct fixture_font_spec {
  uint16_t units_per_em = 1024;
  int16_t ascent = 768, descent = -256, line_gap = 256;
  // Glyph 0 is .notdef: empty, advance 0.
  std::vector<fixture_glyph> glyphs;
};

struct fixture_font {
  std::vector<uint8_t> bytes;
  std::map<std::string, uint32_t> tables;  // offsets by tag
  std::vector<uint32_t> glyph_offsets;     // within the file, by glyph index
};

namespace font_fixture_detail {

inline void put16(std::vector<uint8_t> &b, uint32_t v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}
inline void put32(std::vector<uint8_t> &b, uint32_t v) {
  put16(b, v >> 16);
  put16(b, v & 0xffff);
}

inline std::vector<uint8_t> simple_glyph(const fixture_glyph &g) {
  std::vector<uint8_t> b;
  if (g.rects.empty()) return b;
  int16_t x0 = g.rects[0].x0, y0 = g.rects[0].y0, x1 = g.rects[0].x1, y1 = g.rects[0].y1;
  for (const fixture_rect &r : g.rects) {
    x0 = std::min(x0, r.x0), y0 = std::min(y0, r.y0), x1 = std::max(x1, r.x1), y1 = std::max(y1, r.y1);
  }
  put16(b, uint16_t(g.rects.size()));
  for (int16_t v : {x0, y0, x1, y1}) put16(b, uint16_t(v));
  for (size_t i = 0; i < g.rects.size(); i++) put16(b, uint16_t(4 * i + 3));
  put16(b, 0);  // no instructions
  for (size_t i = 0; i < 4 * g.rects.size(); i++) b.push_back(1);  // on the curve, word deltas
  // Clockwise corners: (x0, y0), (x0, y1), (x1, y1), (x1, y0).
  std::vector<int> xs, ys;
  for (const fixture_rect &r : g.rects) {
    xs.insert(xs.end(), {r.x0, r.x0, r.x1, r.x1});
    ys.insert(ys.end(), {r.y0, r.y1, r.y1, r.y0});
  }
  for (const std::vector<int> *axis : {&xs, &ys}) {
    int last = 0;
    for (int v : *axis) {
      put16(b, uint16_t(int16_t(v - last)));
      last = v;
    }
  }
  return b;
}

// A glyph's box: its rects, or its components' boxes at their offsets
// (scales are not applied); false when it has nothing to draw.
inline bool glyph_box(const std::vector<fixture_glyph> &all, size_t index, int depth, int box[4]) {
  if (index >= all.size() || depth > 16) return false;
  bool any = false;
  auto cover = [&](const int e[4]) {
    for (int k = 0; k < 4; k++) box[k] = !any ? e[k] : k < 2 ? std::min(box[k], e[k]) : std::max(box[k], e[k]);
    any = true;
  };
  for (const fixture_rect &r : all[index].rects) {
    const int e[4] = {r.x0, r.y0, r.x1, r.y1};
    cover(e);
  }
  for (const fixture_component &c : all[index].components) {
    int inner[4];
    if (!glyph_box(all, c.glyph, depth + 1, inner)) continue;
    const int e[4] = {inner[0] + c.dx, inner[1] + c.dy, inner[2] + c.dx, inner[3] + c.dy};
    cover(e);
  }
  return any;
}

inline std::vector<uint8_t> composite_glyph(const fixture_glyph &g, const std::vector<fixture_glyph> &all, size_t index) {
  std::vector<uint8_t> b;
  put16(b, 0xffff);  // -1 contours
  int box[4] = {0, 0, 0, 0};
  glyph_box(all, index, 0, box);
  for (int v : box) put16(b, uint16_t(int16_t(v)));
  for (size_t i = 0; i < g.components.size(); i++) {
    const fixture_component &c = g.components[i];
    uint16_t more = i + 1 < g.components.size() ? 0x20 : 0;
    put16(b, uint16_t(0x0003 | more | c.flags));
    put16(b, c.glyph);
    put16(b, uint16_t(c.dx));
    put16(b, uint16_t(c.dy));
    b.insert(b.end(), c.transform.begin(), c.transform.end());
  }
  return b;
}

// Format 4, one segment per code point and the closing 0xffff one.
inline std::vector<uint8_t> cmap_table(const std::vector<fixture_glyph> &glyphs) {
  std::map<int, int> map;
  for (size_t i = 0; i < glyphs.size(); i++)
    if (glyphs[i].code >= 0) map[glyphs[i].code] = int(i);
  std::vector<std::pair<int, int>> segs(map.begin(), map.end());
  segs.push_back({0xffff, 0});
  uint16_t n = uint16_t(segs.size());
  uint16_t range = 2;
  uint16_t selector = 0;
  while (range * 2 <= 2 * n) range *= 2, selector++;
  std::vector<uint8_t> sub;
  put16(sub, 4);
  put16(sub, uint16_t(16 + 8 * n));
  put16(sub, 0);
  put16(sub, uint16_t(2 * n));
  put16(sub, range);
  put16(sub, selector);
  put16(sub, uint16_t(2 * n - range));
  for (auto &s : segs) put16(sub, uint16_t(s.first));
  put16(sub, 0);
  for (auto &s : segs) put16(sub, uint16_t(s.first));
  for (auto &s : segs) put16(sub, uint16_t(s.first == 0xffff ? 1 : s.second - s.first));
  for (size_t i = 0; i < segs.size(); i++) put16(sub, 0);
  std::vector<uint8_t> b;
  put16(b, 0);
  put16(b, 1);
  put16(b, 3);
  put16(b, 1);
  put32(b, 12);
  b.insert(b.end(), sub.begin(), sub.end());
  return b;
}

}  // namespace font_fixture_detail

// Tables in the order head, hhea, maxp, hmtx, cmap, loca, glyf; the last
// glyph's data ends the file, so every byte of a cut file matters.
inline fixture_font make_fixture_font(const fixture_font_spec &spec) {
  using namespace font_fixture_detail;
  std::vector<fixture_glyph> glyphs = spec.glyphs;
  glyphs.insert(glyphs.begin(), fixture_glyph{-1, 0, {}, {}});
  std::vector<uint8_t> head, hhea, maxp, hmtx, loca, glyf;
  put32(head, 0x00010000);
  put32(head, 0x00010000);
  put32(head, 0);
  put32(head, 0x5f0f3cf5);
  put16(head, 0);
  put16(head, spec.units_per_em);
  for (int i = 0; i < 4; i++) put32(head, 0);
  for (int i = 0; i < 4; i++) put16(head, 0);
  put16(head, 0);
  put16(head, 8);
  put16(head, 2);
  put16(head, 1);  // long loca offsets
  put16(head, 0);
  put32(hhea, 0x00010000);
  put16(hhea, uint16_t(spec.ascent));
  put16(hhea, uint16_t(spec.descent));
  put16(hhea, uint16_t(spec.line_gap));
  for (int i = 0; i < 12; i++) put16(hhea, 0);
  put16(hhea, uint16_t(glyphs.size()));
  put32(maxp, 0x00005000);
  put16(maxp, uint16_t(glyphs.size()));
  std::vector<uint32_t> local;
  for (size_t i = 0; i < glyphs.size(); i++) {
    const fixture_glyph &g = glyphs[i];
    put16(hmtx, g.advance);
    put16(hmtx, uint16_t(g.rects.empty() ? 0 : g.rects[0].x0));
    put32(loca, uint32_t(glyf.size()));
    local.push_back(uint32_t(glyf.size()));
    std::vector<uint8_t> data = g.components.empty() ? simple_glyph(g) : composite_glyph(g, glyphs, i);
    glyf.insert(glyf.end(), data.begin(), data.end());
  }
  put32(loca, uint32_t(glyf.size()));
  const std::vector<std::pair<std::string, std::vector<uint8_t>>> tables = {
      {"head", head}, {"hhea", hhea}, {"maxp", maxp}, {"hmtx", hmtx},
      {"cmap", cmap_table(glyphs)}, {"loca", loca}, {"glyf", glyf}};
  fixture_font out;
  std::vector<uint8_t> &b = out.bytes;
  put32(b, 0x00010000);
  put16(b, uint16_t(tables.size()));
  put16(b, 64);
  put16(b, 2);
  put16(b, uint16_t(16 * tables.size() - 64));
  uint32_t at = uint32_t(12 + 16 * tables.size());
  for (const auto &[tag, data] : tables) {
    b.insert(b.end(), tag.begin(), tag.end());
    put32(b, 0);
    put32(b, at);
    put32(b, uint32_t(data.size()));
    out.tables[tag] = at;
    at += uint32_t(data.size());
  }
  for (const auto &t : tables) b.insert(b.end(), t.second.begin(), t.second.end());
  for (uint32_t o : local) out.glyph_offsets.push_back(out.tables["glyf"] + o);
  return out;
}

// The hand-computable font: glyph 1 ' ' (advance 256, no outline), glyph 2
// 'a' the square (0, 0)-(512, 512) with advance 512, glyph 3 'b' the
// rectangle (256, -256)-(768, 1024) with advance 1024. At size 12: 'a' is a
// 6 x 6 box on the baseline advancing 6, 'b' a 6 x 15 box from x 3 and y -3
// advancing 12, ' ' advances 3; ascent 9, descent -3, line gap 3.
inline fixture_font_spec fixture_spec() {
  fixture_font_spec s;
  s.glyphs = {{' ', 256, {}, {}}, {'a', 512, {{0, 0, 512, 512}}, {}}, {'b', 1024, {{256, -256, 768, 1024}}, {}}};
  return s;
}

inline std::vector<uint8_t> fixture_font_bytes() { return make_fixture_font(fixture_spec()).bytes; }
