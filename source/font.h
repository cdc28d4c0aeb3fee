// Bitmap fonts: a TrueType or CFF font baked at one pixel size into a
// 1024 x 1024 atlas with a glyph record per byte value, and the text layout
// and measuring over those records.
#pragma once
#include <SDL3/SDL_surface.h>
#include <cstddef>
#include <cstdint>
#include "sprite.h"
#include "vecmath/vecmath.h"

inline constexpr int font_atlas_size = 1024;
// The printable ASCII range that is baked; other bytes have empty records.
inline constexpr int font_first_code = 32, font_last_code = 126;

struct font_glyph {
  float advance;
  // Box relative to the pen on the baseline, y up: x, y, width, height.
  float quad[4];
  // u, v, width, height in the atlas; v is the box's bottom row and the
  // height negative, so the box is sampled bottom-up.
  float uv[4];
  uint8_t zero[16];
};

struct font {
  uint32_t size;
  float ascent;
  float descent;  // negative below the baseline
  float linegap;  // scripts may change it
  font_glyph glyphs[256];
  // Borrowed: the script object made with the font owns it.
  SDL_Surface *atlas;
};

static_assert(sizeof(font_glyph) == 52);
static_assert(offsetof(font_glyph, quad) == 4);
static_assert(offsetof(font_glyph, uv) == 20);
static_assert(offsetof(font_glyph, zero) == 36);
static_assert(sizeof(font) == 13336);
static_assert(offsetof(font, ascent) == 4);
static_assert(offsetof(font, descent) == 8);
static_assert(offsetof(font, linegap) == 12);
static_assert(offsetof(font, glyphs) == 16);
static_assert(offsetof(font, atlas) == 13328);

// Bakes code points 32 to 126 of the first font in bytes at pixel_size. The
// caller owns the record and its atlas (white, alpha = coverage). Null for no
// bytes, a size below 1, data that fails font_data_check or that the library
// cannot read, glyphs that do not all fit the atlas, and a failed surface
// (reported as "SDL ERROR: ..." on standard output).
font *MakeFont(const void *bytes, size_t len, int pixel_size);
// MakeFont's work without the atlas: the records and metrics into f (whose
// other bytes are left as they are) and the coverage, one byte per pixel of
// the atlas, into coverage. False where MakeFont gives null.
bool font_bake(const void *bytes, size_t len, int pixel_size, font *f, uint8_t *coverage);
// Frees the record only, never its atlas.
void font_free(font *f);

// Quads a text of len bytes lays out: one per byte that is neither white
// space nor a newline.
size_t text_quads(const char *text, size_t len);
// Lays the text out from the pen (x, y) on the first baseline, each line
// ascent - descent + linegap lower; wrap > 0 breaks a line before a glyph
// that would pass it. Appends one quad per byte counted by text_quads.
void renderText(const char *text, size_t len, const font &f, HMM_Vec4 color, float x, float y, int wrap,
                vertex_list *out);
// [width, height] of the text at the font's size, letter_spacing added to
// each advance.
HMM_Vec2 measure_text(const char *text, size_t len, const font &f, float letter_spacing, int wrap);
// One glyph quad, its box placed at the pen.
void draw_char_verts(vertex_list *out, const font_glyph &g, HMM_Vec4 color, float pen_x, float pen_y);

// Colours packed in 32 bits, byte 0 (lowest) red, then green, blue, alpha.
// At an escape "\x1b[" at p: "0" makes *color the default and reading
// continues after the "0"; "38;2;R;G;B" sets *color to those bytes (each
// capped at 255) with alpha 255 and reading continues after the blue number
// and one closing "m" or ";". Anything else, and any sequence cut short by
// end, leaves *color alone and returns p. Never reads at or past end.
const char *esc_color(const char *p, const char *end, uint32_t *color, uint32_t default_color);
// One vertex with zero position and uv in the colour.
void sdrawCharacter(vertex_list *out, uint32_t color);
HMM_Vec4 rgba2floats(uint32_t color);
