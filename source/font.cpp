// Font baking with stb_truetype's packer (its own row packer, so placement
// follows the code points), and the text layout over the baked records.
// This is the library's one implementation unit.
#include "font.h"
#include <SDL3/SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "font_check.h"

#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>

namespace {

constexpr int PADDING = 2;
constexpr int GLYPHS = font_last_code - font_first_code + 1;
// The row packer places a rect wider than its row anyway; the coverage
// bitmap must never be asked for one.
constexpr int PACK_ROOM = font_atlas_size - PADDING;

// A rect holds its glyph's box and the padding, or nothing at all for a
// missing glyph after the first; a box whose far edge is before its near
// one (the font says so) would be drawn with a negative width.
bool rect_fits(const stbrp_rect &r) {
  if (r.w == 0 && r.h == 0) return true;
  return r.w >= PADDING && r.h >= PADDING && r.w <= PACK_ROOM && r.h <= PACK_ROOM;
}

// The library takes a CFF table to be 512 MB long; every window it made of
// the table is cut to the bytes the file holds.
void clamp_cff_buffers(stbtt_fontinfo *info, size_t len) {
  if (!info->cff.size) return;
  auto base = reinterpret_cast<uintptr_t>(info->data);
  for (stbtt__buf *b : {&info->cff, &info->charstrings, &info->gsubrs, &info->subrs, &info->fontdicts,
                        &info->fdselect}) {
    if (!b->data || b->size <= 0) continue;
    uintptr_t at = reinterpret_cast<uintptr_t>(b->data) - base;
    size_t avail = at < len ? len - at : 0;
    if (size_t(b->size) > avail) b->size = int(avail);
  }
}

// stbtt_PackFontRanges, with the font set up once here (its CFF windows
// cut) and every rect checked before the row packer places it.
bool pack_glyphs(stbtt_pack_context *pc, const stbtt_fontinfo *info, int pixel_size, stbtt_packedchar *chars) {
  stbtt_pack_range range = {};
  range.font_size = float(pixel_size);
  range.first_unicode_codepoint_in_range = font_first_code;
  range.num_chars = GLYPHS;
  range.chardata_for_range = chars;
  stbrp_rect rects[GLYPHS] = {};
  int n = stbtt_PackFontRangesGatherRects(pc, info, &range, 1, rects);
  for (int i = 0; i < n; i++)
    if (!rect_fits(rects[i])) return false;
  stbtt_PackFontRangesPackRects(pc, rects, n);
  return stbtt_PackFontRangesRenderIntoRects(pc, info, &range, 1, rects) != 0;
}

// White everywhere, the coverage as alpha: RGBA32 in memory order.
void fill_atlas(SDL_Surface *atlas, const uint8_t *coverage) {
  for (int y = 0; y < font_atlas_size; y++) {
    auto *row = static_cast<uint8_t *>(atlas->pixels) + size_t(y) * size_t(atlas->pitch);
    const uint8_t *in = coverage + size_t(y) * font_atlas_size;
    for (int x = 0; x < font_atlas_size; x++) {
      uint32_t px = 0x00ffffffu | uint32_t(in[x]) << 24;
      memcpy(row + 4 * x, &px, 4);
    }
  }
}

void set_glyphs(font *f, const stbtt_packedchar *chars) {
  const float a = font_atlas_size;
  for (int i = 0; i < GLYPHS; i++) {
    const stbtt_packedchar &c = chars[i];
    font_glyph &g = f->glyphs[font_first_code + i];
    g.advance = c.xadvance;
    g.quad[0] = c.xoff;
    g.quad[1] = -c.yoff2;
    g.quad[2] = c.xoff2 - c.xoff;
    g.quad[3] = c.yoff2 - c.yoff;
    g.uv[0] = c.x0 / a;
    g.uv[1] = c.y1 / a;
    g.uv[2] = (c.x1 - c.x0) / a;
    g.uv[3] = (c.y0 - c.y1) / a;
  }
}

bool is_space(unsigned char b) { return b == ' ' || (b >= '\t' && b <= '\r'); }

// A decimal number of at most three digits, capped at 255; null when none.
const char *read_byte(const char *p, const char *end, uint32_t *out) {
  unsigned v = 0;
  int digits = 0;
  for (; p < end && *p >= '0' && *p <= '9' && digits < 3; p++, digits++) v = v * 10 + unsigned(*p - '0');
  if (!digits) return nullptr;
  *out = SDL_min(v, 255u);
  return p;
}

// p past the text s, or null when the bytes from p are not s.
const char *expect(const char *p, const char *end, const char *s) {
  size_t n = strlen(s);
  if (size_t(end - p) < n || memcmp(p, s, n) != 0) return nullptr;
  return p + n;
}

}  // namespace

bool font_bake(const void *bytes, size_t len, int pixel_size, font *f, uint8_t *coverage) {
  auto *data = static_cast<const uint8_t *>(bytes);
  if (!data || !font_data_check(data, len, pixel_size)) return false;
  stbtt_fontinfo info = {};
  if (!stbtt_InitFont(&info, data, stbtt_GetFontOffsetForIndex(data, 0))) return false;
  clamp_cff_buffers(&info, len);
  stbtt_pack_context pc;
  if (!stbtt_PackBegin(&pc, coverage, font_atlas_size, font_atlas_size, 0, PADDING, nullptr)) return false;
  stbtt_packedchar chars[GLYPHS] = {};
  bool packed = pack_glyphs(&pc, &info, pixel_size, chars);
  stbtt_PackEnd(&pc);
  if (!packed) return false;
  int ascent, descent, linegap;
  stbtt_GetFontVMetrics(&info, &ascent, &descent, &linegap);
  float em = stbtt_ScaleForMappingEmToPixels(&info, float(pixel_size));
  f->ascent = ascent * em;
  f->descent = descent * em;
  f->linegap = linegap * em;
  f->size = uint32_t(pixel_size);
  set_glyphs(f, chars);
  return true;
}

font *MakeFont(const void *bytes, size_t len, int pixel_size) {
  auto *f = static_cast<font *>(calloc(1, sizeof(font)));
  auto *coverage = static_cast<uint8_t *>(malloc(size_t(font_atlas_size) * font_atlas_size));
  bool ok = f && coverage && font_bake(bytes, len, pixel_size, f, coverage);
  if (ok) {
    f->atlas = SDL_CreateSurface(font_atlas_size, font_atlas_size, SDL_PIXELFORMAT_RGBA32);
    if (f->atlas)
      fill_atlas(f->atlas, coverage);
    else
      printf("SDL ERROR: %s\n", SDL_GetError());
    ok = f->atlas != nullptr;
  }
  free(coverage);
  if (ok) return f;
  free(f);
  return nullptr;
}

void font_free(font *f) { free(f); }

size_t text_quads(const char *text, size_t len) {
  size_t n = 0;
  for (size_t i = 0; i < len; i++) n += !is_space(static_cast<unsigned char>(text[i]));
  return n;
}

void draw_char_verts(vertex_list *out, const font_glyph &g, HMM_Vec4 color, float pen_x, float pen_y) {
  float ox = pen_x + g.quad[0], oy = pen_y + g.quad[1];
  float w = g.quad[2], h = g.quad[3];
  float u = g.uv[0], v = g.uv[1], uw = g.uv[2], vh = g.uv[3];
  const float corners[4][4] = {
      {ox, oy, u, v}, {ox + w, oy, u + uw, v}, {ox, oy + h, u, v + vh}, {ox + w, oy + h, u + uw, v + vh}};
  for (const float *c : corners) out->push_back({{c[0], c[1]}, {c[2], c[3]}, {color.X, color.Y, color.Z, color.W}});
}

void renderText(const char *text, size_t len, const font &f, HMM_Vec4 color, float x, float y, int wrap,
                vertex_list *out) {
  float step = f.ascent - f.descent + f.linegap;
  float pen_x = x, pen_y = y, line = 0;
  for (size_t i = 0; i < len; i++) {
    auto b = static_cast<unsigned char>(text[i]);
    if (b == '\n') {
      line = 0;
      pen_x = x;
      pen_y -= step;
      continue;
    }
    const font_glyph &g = f.glyphs[b];
    if (wrap > 0 && float(wrap) < line + g.advance) {
      line = 0;
      pen_x = x;
      pen_y -= step;
    }
    if (!is_space(b)) draw_char_verts(out, g, color, pen_x, pen_y);
    line += g.advance;
    pen_x += g.advance;
  }
}

HMM_Vec2 measure_text(const char *text, size_t len, const font &f, float letter_spacing, int wrap) {
  float step = f.ascent - f.descent;
  float widest = 0, line = 0, height = step;
  for (size_t i = 0; i < len; i++) {
    auto b = static_cast<unsigned char>(text[i]);
    if (b == '\n') {
      widest = SDL_max(widest, line);
      line = 0;
      height += step + f.linegap;
      continue;
    }
    float adv = f.glyphs[b].advance + letter_spacing;
    if (wrap > 0 && line + adv > float(wrap)) {
      widest = SDL_max(widest, line);
      line = adv;
      height += step + f.linegap;
    } else {
      line += adv;
    }
  }
  return {SDL_max(widest, line), height};
}

const char *esc_color(const char *p, const char *end, uint32_t *color, uint32_t default_color) {
  const char *q = expect(p, end, "\x1b[");
  if (!q) return p;
  if (const char *zero = expect(q, end, "0")) {
    *color = default_color;
    return zero;
  }
  q = expect(q, end, "38;2;");
  uint32_t rgb[3];
  for (int i = 0; q && i < 3; i++) {
    if (i > 0) q = expect(q, end, ";");
    if (q) q = read_byte(q, end, &rgb[i]);
  }
  if (!q) return p;
  *color = rgb[0] | rgb[1] << 8 | rgb[2] << 16 | 0xffu << 24;
  if (q < end && (*q == 'm' || *q == ';')) q++;
  return q;
}

void sdrawCharacter(vertex_list *out, uint32_t color) {
  HMM_Vec4 c = rgba2floats(color);
  out->push_back({{0, 0}, {0, 0}, {c.X, c.Y, c.Z, c.W}});
}

HMM_Vec4 rgba2floats(uint32_t color) {
  return {float(color & 0xff) / 255, float(color >> 8 & 0xff) / 255, float(color >> 16 & 0xff) / 255,
          float(color >> 24) / 255};
}
