// The check a font's bytes pass before stb_truetype bakes them. The library
// trusts its input: it reads wherever the file's offsets point, asserts on
// formats it does not know, recurses through composite glyphs without end and
// runs charstring subroutines without a budget. The check walks every read a
// bake of code points 32 to 126 makes, with the library's own arithmetic, and
// refuses the font when one would leave the buffer, hit an assertion,
// overflow, or cost more than the limits below.
#pragma once
#include <cstddef>
#include <cstdint>

// Larger files are refused (the library's own CFF limit).
inline constexpr size_t font_max_bytes = size_t(1) << 30;
// Vertices of one glyph's outline, components included.
inline constexpr int64_t font_max_glyph_vertices = 32768;
// Vertices of all baked glyphs together.
inline constexpr int64_t font_max_total_vertices = int64_t(1) << 20;
// Nesting of composite glyphs, and component records read for one glyph.
inline constexpr int font_max_component_depth = 8;
inline constexpr int font_max_components = 64;
// Charstring bytes one glyph may run, subroutines included.
inline constexpr int64_t font_max_charstring_steps = int64_t(1) << 18;
// How far from the pen, in pixels, an outline point may lie; it bounds what
// flattening one curve can cost.
inline constexpr double font_max_outline_pixels = 2048;
// Pixels per font unit, so that every box edge stays a small integer.
inline constexpr double font_max_pixel_scale = 16384;

// True when baking the first font of data at pixel_size (stb_truetype's
// positive-size convention) is safe as described above. The CFF buffers the
// library sets up must then be cut to the data (font_clamp_cff in font.cpp).
bool font_data_check(const uint8_t *data, size_t len, int pixel_size);
