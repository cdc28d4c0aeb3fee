/*
 * Looks up how a surface's pixels can go to the GPU, and compresses images into BC1 or BC3 blocks
 * with stb_dxt. Compression walks the image in 4 x 4 tiles: each is unpacked to RGBA bytes in a
 * scratch block, then encoded at its place in the output. The caller sizes that output with
 * block_image_bytes, whose block size must stay equal to the one the loop uses.
 */
#include "gpu_texture.h"
#include <cstring>
#define STB_DXT_STATIC
#define STB_DXT_IMPLEMENTATION
#include "stb/stb_dxt.h"

namespace {

struct layout_row {
  SDL_PixelFormat format;
  texture_layout layout;
};

// Texture formats name their components from the lowest bits up, SDL's
// packed surface formats from the highest down: b5g6r5 is RGB565, b5g5r5a1
// is ARGB1555, b4g4r4a4 is ARGB4444, rgba8 is the bytes of ABGR8888.
const layout_row LAYOUTS[] = {
    {SDL_PIXELFORMAT_RGB565, {SDL_GPU_TEXTUREFORMAT_B5G6R5_UNORM, false, false}},
    {SDL_PIXELFORMAT_BGR565, {SDL_GPU_TEXTUREFORMAT_INVALID, false, false}},
    {SDL_PIXELFORMAT_ARGB1555, {SDL_GPU_TEXTUREFORMAT_B5G5R5A1_UNORM, false, true}},
    {SDL_PIXELFORMAT_ABGR1555, {SDL_GPU_TEXTUREFORMAT_INVALID, false, true}},
    {SDL_PIXELFORMAT_RGBA5551, {SDL_GPU_TEXTUREFORMAT_INVALID, false, true}},
    {SDL_PIXELFORMAT_BGRA5551, {SDL_GPU_TEXTUREFORMAT_INVALID, false, true}},
    {SDL_PIXELFORMAT_ARGB4444, {SDL_GPU_TEXTUREFORMAT_B4G4R4A4_UNORM, false, true}},
    {SDL_PIXELFORMAT_RGBA4444, {SDL_GPU_TEXTUREFORMAT_INVALID, false, true}},
    {SDL_PIXELFORMAT_ABGR4444, {SDL_GPU_TEXTUREFORMAT_INVALID, false, true}},
    {SDL_PIXELFORMAT_BGRA4444, {SDL_GPU_TEXTUREFORMAT_INVALID, false, true}},
    {SDL_PIXELFORMAT_XRGB8888, {SDL_GPU_TEXTUREFORMAT_INVALID, false, false}},
    {SDL_PIXELFORMAT_RGBX8888, {SDL_GPU_TEXTUREFORMAT_INVALID, false, false}},
    {SDL_PIXELFORMAT_XBGR8888, {SDL_GPU_TEXTUREFORMAT_INVALID, false, false}},
    {SDL_PIXELFORMAT_ABGR8888, {SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM, false, true}},
};

// The answer for a format not in the table: convert it first, and keep alpha because it may have
// some.
const texture_layout OTHER_LAYOUT = {SDL_GPU_TEXTUREFORMAT_INVALID, true, true};

// A channel's value widened (or narrowed) to 0..255.
struct channel {
  uint32_t mask;
  uint8_t shift;
  uint8_t bits;

  uint8_t operator()(uint32_t pixel) const {
    uint32_t v = (pixel & mask) >> shift;
    if (bits == 8) return static_cast<uint8_t>(v);
    // An absent channel; the division below would be by zero.
    if (bits == 0) return 0;
    // Maps full range to full range: with 5 bits, 31 gives 255 and 16 gives 131. The product is
    // 64-bit because a very wide channel times 255 would overflow 32 bits.
    return static_cast<uint8_t>(uint64_t(v) * 255 / ((uint64_t(1) << bits) - 1));
  }
};

uint32_t read_pixel(const uint8_t *p, int bytes) {
  uint32_t v = 0;
  // Assembled byte by byte, so the result does not depend on the host's byte order and p needs no
  // alignment.
  for (int i = 0; i < bytes; i++) v |= uint32_t(p[i]) << (8 * i);
  return v;
}

// Byte offsets of R, G, B, A in a pixel of four bytes with a byte per
// channel; false for any other layout. A at 4 for none.
bool byte_channels(const SDL_PixelFormatDetails &fmt, int offsets[4]) {
  if (fmt.bytes_per_pixel != 4 || fmt.Rbits != 8 || fmt.Gbits != 8 || fmt.Bbits != 8) return false;
  if (fmt.Abits != 8 && fmt.Abits != 0) return false;
  offsets[0] = fmt.Rshift / 8;
  offsets[1] = fmt.Gshift / 8;
  offsets[2] = fmt.Bshift / 8;
  // Offset 4 lies outside the pixel; fill_block tests for an opaque format before it would use it.
  offsets[3] = fmt.Abits ? fmt.Ashift / 8 : 4;
  return fmt.Rshift % 8 == 0 && fmt.Gshift % 8 == 0 && fmt.Bshift % 8 == 0 && fmt.Ashift % 8 == 0;
}

// The 4 x 4 RGBA texels of block (bx, by), zero past the image.
void fill_block(const uint8_t *pixels, size_t pitch, uint32_t w, uint32_t h, const SDL_PixelFormatDetails &fmt,
                const int *bytes, uint32_t bx, uint32_t by, uint8_t block[64]) {
  // The loops below write only texels inside the image, so this clearing is what makes the padding
  // transparent black.
  memset(block, 0, 64);
  const channel r = {fmt.Rmask, fmt.Rshift, fmt.Rbits}, g = {fmt.Gmask, fmt.Gshift, fmt.Gbits},
                b = {fmt.Bmask, fmt.Bshift, fmt.Bbits}, a = {fmt.Amask, fmt.Ashift, fmt.Abits};
  bool opaque = fmt.Amask == 0;
  // Columns left in the image: w = 10 and bx = 2 leave 2. The subtraction cannot wrap as long as
  // bx * 4 < w.
  uint32_t cols = w - bx * 4 < 4 ? w - bx * 4 : 4;
  for (uint32_t k = 0; k < 4 && by * 4 + k < h; k++) {
    const uint8_t *row = pixels + (by * 4 + k) * pitch + size_t(bx) * 4 * fmt.bytes_per_pixel;
    uint8_t *out = block + k * 16;
    // These bytes are already in R, G, B, A order, so the row is copied whole.
    if (fmt.format == SDL_PIXELFORMAT_ABGR8888) {
      memcpy(out, row, cols * 4);
      continue;
    }
    for (uint32_t l = 0; l < cols; l++, out += 4) {
      if (bytes) {
        const uint8_t *p = row + l * 4;
        out[0] = p[bytes[0]], out[1] = p[bytes[1]], out[2] = p[bytes[2]];
        out[3] = opaque ? 255 : p[bytes[3]];
        continue;
      }
      uint32_t pixel = read_pixel(row + l * fmt.bytes_per_pixel, fmt.bytes_per_pixel);
      out[0] = r(pixel), out[1] = g(pixel), out[2] = b(pixel);
      out[3] = opaque ? 255 : a(pixel);
    }
  }
}

}  // namespace

texture_layout surface_texture_layout(SDL_PixelFormat format) {
  for (const layout_row &row : LAYOUTS)
    if (row.format == format) return row.layout;
  return OTHER_LAYOUT;
}

uint64_t block_image_bytes(uint32_t w, uint32_t h, bool alpha) {
  // Widened before adding 3 so that sizes near the 32-bit limit do not wrap. 10 x 6 texels take 3
  // x 2 blocks: 48 bytes, or 96 with alpha.
  return ((uint64_t(w) + 3) / 4) * ((uint64_t(h) + 3) / 4) * (alpha ? 16 : 8);
}

void compress_image_blocks(const uint8_t *pixels, size_t pitch, uint32_t w, uint32_t h,
                           const SDL_PixelFormatDetails &fmt, bool alpha, bool high_quality, uint8_t *out) {
  uint32_t across = (w + 3) / 4, down = (h + 3) / 4;
  size_t block_size = alpha ? 16 : 8;
  int mode = high_quality ? STB_DXT_HIGHQUAL : STB_DXT_NORMAL;
  uint8_t block[64];
  int offsets[4];
  // Decided once for the whole image; null sends fill_block through the channel masks and shifts.
  const int *bytes = byte_channels(fmt, offsets) ? offsets : nullptr;
  for (uint32_t by = 0; by < down; by++)
    for (uint32_t bx = 0; bx < across; bx++) {
      fill_block(pixels, pitch, w, h, fmt, bytes, bx, by, block);
      stb_compress_dxt_block(out + (size_t(by) * across + bx) * block_size, block, alpha, mode);
    }
}
