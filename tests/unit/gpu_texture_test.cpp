/*
 * Checks the CPU side of texture loading: which GPU format suits a surface's pixel format, how
 * many bytes a block-compressed image takes, and what the compressor writes. Expected blocks are
 * built by hand as 4 x 4 RGBA texels and passed to a private copy of stb_dxt compiled into this
 * file, so the image walk, padding and colour widening are compared with an independent path. No
 * GPU device is needed.
 */
#include "gpu_texture.h"
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#define STB_DXT_STATIC
#define STB_DXT_IMPLEMENTATION
#include "stb/stb_dxt.h"

namespace {

// A format with no exact GPU match does not always ask for a conversion: the 16-bit and X layouts
// without one have convert false. Where convert is true, alpha is true too, even for RGB24 and
// NV12, which have none themselves.
TEST(TextureLayout, ExactLayoutsGoUpAsTheyAreOthersAreConverted) {
  struct row {
    SDL_PixelFormat format;
    SDL_GPUTextureFormat same;
    bool convert, alpha;
  };
  const SDL_GPUTextureFormat NONE = SDL_GPU_TEXTUREFORMAT_INVALID;
  const row rows[] = {
      {SDL_PIXELFORMAT_RGB565, SDL_GPU_TEXTUREFORMAT_B5G6R5_UNORM, false, false},
      {SDL_PIXELFORMAT_BGR565, NONE, false, false},
      {SDL_PIXELFORMAT_ARGB1555, SDL_GPU_TEXTUREFORMAT_B5G5R5A1_UNORM, false, true},
      {SDL_PIXELFORMAT_ABGR1555, NONE, false, true},
      {SDL_PIXELFORMAT_RGBA5551, NONE, false, true},
      {SDL_PIXELFORMAT_BGRA5551, NONE, false, true},
      {SDL_PIXELFORMAT_ARGB4444, SDL_GPU_TEXTUREFORMAT_B4G4R4A4_UNORM, false, true},
      {SDL_PIXELFORMAT_RGBA4444, NONE, false, true},
      {SDL_PIXELFORMAT_ABGR4444, NONE, false, true},
      {SDL_PIXELFORMAT_BGRA4444, NONE, false, true},
      {SDL_PIXELFORMAT_XRGB8888, NONE, false, false},
      {SDL_PIXELFORMAT_RGBX8888, NONE, false, false},
      {SDL_PIXELFORMAT_XBGR8888, NONE, false, false},
      {SDL_PIXELFORMAT_ABGR8888, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM, false, true},
      {SDL_PIXELFORMAT_RGBA8888, NONE, true, true},
      {SDL_PIXELFORMAT_ARGB8888, NONE, true, true},
      {SDL_PIXELFORMAT_RGB24, NONE, true, true},
      {SDL_PIXELFORMAT_INDEX8, NONE, true, true},
      {SDL_PIXELFORMAT_ARGB2101010, NONE, true, true},
      {SDL_PIXELFORMAT_NV12, NONE, true, true},
  };
  for (const row &r : rows) {
    texture_layout l = surface_texture_layout(r.format);
    EXPECT_EQ(l.same, r.same) << SDL_GetPixelFormatName(r.format);
    EXPECT_EQ(l.convert, r.convert) << SDL_GetPixelFormatName(r.format);
    EXPECT_EQ(l.alpha, r.alpha) << SDL_GetPixelFormatName(r.format);
  }
}

// Sizes round up to whole 4 x 4 blocks of 8 bytes, or 16 with alpha. 5 x 3 takes 2 x 1 blocks, so
// 16 or 32 bytes, and 1024 x 1024 takes 256 x 256 x 8 = 524288.
TEST(BlockImage, BytesOfTheBlocksCoveringTheImage) {
  EXPECT_EQ(block_image_bytes(5, 3, false), 16u);
  EXPECT_EQ(block_image_bytes(5, 3, true), 32u);
  EXPECT_EQ(block_image_bytes(1, 1, false), 8u);
  EXPECT_EQ(block_image_bytes(4, 4, true), 16u);
  EXPECT_EQ(block_image_bytes(1024, 1024, false), 524288u);
  EXPECT_EQ(block_image_bytes(0xFFFFFFFFu, 0xFFFFFFFFu, true), 0x40000000ull * 0x40000000ull * 16);
}

// The blocks stb_dxt makes of 4 x 4 RGBA texels given block by block.
std::vector<uint8_t> reference_blocks(const std::vector<std::vector<uint8_t>> &texels, bool alpha, int mode) {
  std::vector<uint8_t> out;
  for (const auto &block : texels) {
    // Large enough for both kinds; without alpha only the first 8 bytes are filled and appended.
    uint8_t b[16];
    stb_compress_dxt_block(b, block.data(), alpha, mode);
    out.insert(out.end(), b, b + (alpha ? 16 : 8));
  }
  return out;
}

void put(std::vector<uint8_t> &block, int col, int row, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  // A block row is 4 texels of 4 bytes, so column 1 of row 2 starts at byte 36. Both col and row
  // count from 0 to 3 within the block.
  uint8_t *p = &block[row * 16 + col * 4];
  p[0] = r, p[1] = g, p[2] = b, p[3] = a;
}

// 5 x 3 RGB565, rows 12 bytes apart: two blocks, the texels past x 4 and
// y 2 transparent black, the colours widened v x 255 / 31 and / 63.
TEST(BlockImage, Rgb565PaddedWithTransparentBlack) {
  const SDL_PixelFormatDetails *fmt = SDL_GetPixelFormatDetails(SDL_PIXELFORMAT_RGB565);
  ASSERT_NE(fmt, nullptr);
  // Five pixels take 10 bytes, so each row ends in 2 spare bytes that a walk ignoring the pitch
  // would take for a pixel.
  const int W = 5, H = 3, PITCH = 12;
  uint8_t pixels[PITCH * H] = {};
  // Texels that no pixel overwrites stay zero, which is the transparent black padding expected.
  std::vector<std::vector<uint8_t>> blocks(2, std::vector<uint8_t>(64, 0));
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      // At x 4, y 2 this gives r 30, g 62, b 17. Widened with the fraction dropped they are 246,
      // 250 and 139, and they go to block 1, column 0, row 2.
      uint16_t r = (x * 7 + y) % 32, g = (x * 13 + y * 5) % 64, b = (31 - x * 3 - y) % 32;
      uint16_t v = static_cast<uint16_t>(r << 11 | g << 5 | b);
      memcpy(pixels + y * PITCH + x * 2, &v, 2);
      put(blocks[x / 4], x % 4, y, static_cast<uint8_t>(r * 255 / 31), static_cast<uint8_t>(g * 255 / 63),
          static_cast<uint8_t>(b * 255 / 31), 255);
    }
  for (int mode : {STB_DXT_NORMAL, STB_DXT_HIGHQUAL}) {
    // Filled with a byte other than zero so that output left unwritten does not pass for real
    // block data.
    std::vector<uint8_t> out(block_image_bytes(W, H, false), 0xEE);
    compress_image_blocks(pixels, PITCH, W, H, *fmt, false, mode == STB_DXT_HIGHQUAL, out.data());
    EXPECT_EQ(out, reference_blocks(blocks, false, mode)) << mode;
  }
}

TEST(BlockImage, AlphaOfEachLayoutWidened) {
  struct row {
    SDL_PixelFormat format;
    uint32_t pixel;
    uint8_t r, g, b, a;
  };
  // A 4-bit channel is multiplied by 17: 0x8F31 has alpha 8, so 136, and red 15, so 255. Five-bit
  // 16 becomes 16 x 255 / 31 = 131. Layouts without alpha bits must come out as 255, even where
  // the padding byte is zero.
  const row rows[] = {
      {SDL_PIXELFORMAT_ARGB4444, 0x8F31, 255, 51, 17, 136},
      {SDL_PIXELFORMAT_ARGB1555, 0x8000 | (31 << 10) | (1 << 5), 255, 8, 0, 255},
      {SDL_PIXELFORMAT_ARGB1555, (16 << 10), 131, 0, 0, 0},
      {SDL_PIXELFORMAT_BGR565, (31 << 11) | 1, 8, 0, 255, 255},
      {SDL_PIXELFORMAT_XRGB8888, 0x00102030, 0x10, 0x20, 0x30, 255},
      {SDL_PIXELFORMAT_ABGR8888, 0x80302010, 0x10, 0x20, 0x30, 0x80},
      {SDL_PIXELFORMAT_RGBA8888, 0x10203080, 0x10, 0x20, 0x30, 0x80},
      {SDL_PIXELFORMAT_BGRX8888, 0x30201000, 0x10, 0x20, 0x30, 255},
  };
  for (const row &r : rows) {
    const SDL_PixelFormatDetails *fmt = SDL_GetPixelFormatDetails(r.format);
    ASSERT_NE(fmt, nullptr);
    // A 4 x 4 image of one pixel value.
    uint8_t pixels[64];
    // Copies the low bytes of the value, which come first on a little-endian machine. Sixteen
    // pixels of at most 4 bytes fit the 64.
    for (int i = 0; i < 16; i++) memcpy(pixels + i * fmt->bytes_per_pixel, &r.pixel, fmt->bytes_per_pixel);
    std::vector<std::vector<uint8_t>> blocks(1, std::vector<uint8_t>(64));
    for (int i = 0; i < 16; i++) put(blocks[0], i % 4, i / 4, r.r, r.g, r.b, r.a);
    std::vector<uint8_t> out(16);
    // Alpha is asked for even with opaque layouts, since only the 16-byte blocks show which alpha
    // was read.
    compress_image_blocks(pixels, 4 * fmt->bytes_per_pixel, 4, 4, *fmt, true, false, out.data());
    EXPECT_EQ(out, reference_blocks(blocks, true, STB_DXT_NORMAL)) << SDL_GetPixelFormatName(r.format);
  }
}

// Rows are read only as far as the image goes: a pitch no longer than the
// row and a buffer ending with the last pixel are enough.
TEST(BlockImage, ReadsNothingPastTheLastPixel) {
  const SDL_PixelFormatDetails *fmt = SDL_GetPixelFormatDetails(SDL_PIXELFORMAT_ABGR8888);
  // Neither side is a multiple of 4, so the right and bottom blocks of the 2 x 2 grid are both
  // partly outside the image.
  const int W = 6, H = 5;
  std::vector<uint8_t> pixels(W * H * 4);
  for (size_t i = 0; i < pixels.size(); i++) pixels[i] = static_cast<uint8_t>(i * 37);
  std::vector<uint8_t> exact(pixels);
  // Asks for storage of exactly 6 x 5 x 4 = 120 bytes, so that a memory checker can report a read
  // past the last pixel.
  exact.shrink_to_fit();
  std::vector<uint8_t> out(block_image_bytes(W, H, true));
  compress_image_blocks(exact.data(), W * 4, W, H, *fmt, true, true, out.data());
  std::vector<std::vector<uint8_t>> blocks(4, std::vector<uint8_t>(64, 0));
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      const uint8_t *p = &pixels[(y * W + x) * 4];
      // Blocks run left to right, then down, two to a row: pixel (5, 4) lands in block 1 x 2 + 1 =
      // 3 at column 1, row 0. In memory ABGR8888 is already in r, g, b, a order on a little-endian
      // machine.
      put(blocks[(y / 4) * 2 + x / 4], x % 4, y % 4, p[0], p[1], p[2], p[3]);
    }
  EXPECT_EQ(out, reference_blocks(blocks, true, STB_DXT_HIGHQUAL));
}

}  // namespace
