// Textures loaded from surfaces, read back by download: exact layouts go up
// as they are, others keep their colours through a conversion, and the
// block-compressed ones hold the blocks of the surface's pixels.
#include <gtest/gtest.h>
#include "gpu_texture.h"
#include "jsffi/graphics/surface.h"
#include "support/gpu_device.h"

namespace {

// Fixture that passes a surface through the script API and hands back the native texture.
// surface() must be called before loaded(), because the script finds its input in the global that
// surface() sets.
class GpuTextures : public gpu_test {
 protected:
  // A surface of format whose pixel i is pixels[i] (bytes_per_pixel each),
  // rows pitch bytes apart; set as global `surface`.
  SDL_Surface *surface(SDL_PixelFormat format, int w, int h, const std::vector<uint32_t> &pixels, int pitch = 0) {
    // Made even when a pitch is given, then dropped for one that wraps the fixture's own storage.
    SDL_Surface *s = SDL_CreateSurface(w, h, format);
    EXPECT_NE(s, nullptr) << SDL_GetError();
    if (pitch) {
      SDL_DestroySurface(s);
      // The spare bytes at the end of each row keep 0xCD, so padding taken for pixels shows up in
      // the download. SDL does not copy this memory: storage must not be reassigned while a
      // surface over it is still in use.
      storage.assign(size_t(pitch) * h, 0xCD);
      s = SDL_CreateSurfaceFrom(w, h, format, storage.data(), pitch);
    }
    // Each pixel value gives its lowest bpp bytes, in little-endian order: for RGB24, 0x0000FF is
    // stored as FF 00 00, which is red.
    int bpp = SDL_BYTESPERPIXEL(format);
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++)
        memcpy(static_cast<uint8_t *>(s->pixels) + y * s->pitch + x * bpp, &pixels[y * w + x], bpp);
    set_global(ac.ctx, "surface", SDL_Surface2js(ac.ctx, s));
    return s;
  }

  // The level is pasted in as script source, so "2.9" and "undefined" work as well as whole
  // numbers.
  const gpu_texture *loaded(const char *level) {
    std::string code = std::string("var tex = gpu.load_texture(surface, ") + level + "); tex";
    JSValue v = ac.eval(code.c_str());
    EXPECT_FALSE(JS_IsException(v)) << ac.run("'' + tex");
    const gpu_texture *t = js2gpu_texture(ac.ctx, v);
    // The script variable tex still refers to the texture after this, which keeps the returned
    // pointer usable until the next call assigns tex again.
    JS_FreeValue(ac.ctx, v);
    return t;
  }

  std::vector<uint8_t> storage;
};

TEST_F(GpuTextures, ExactLayoutsGoUpAsTheyAre) {
  struct row {
    SDL_PixelFormat format;
    SDL_GPUTextureFormat texture;
  };
  const row rows[] = {{SDL_PIXELFORMAT_RGB565, SDL_GPU_TEXTUREFORMAT_B5G6R5_UNORM},
                      {SDL_PIXELFORMAT_ARGB1555, SDL_GPU_TEXTUREFORMAT_B5G5R5A1_UNORM},
                      {SDL_PIXELFORMAT_ARGB4444, SDL_GPU_TEXTUREFORMAT_B4G4R4A4_UNORM},
                      {SDL_PIXELFORMAT_ABGR8888, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM}};
  for (const row &r : rows) {
    std::vector<uint32_t> pixels;
    // Twelve values for 4 x 3 pixels, spread over all 32 bits by a wrapping multiplication, so
    // that alpha and low bits are exercised too.
    for (uint32_t i = 0; i < 12; i++) pixels.push_back(0x9E3779B9u * (i + 1));
    SDL_Surface *s = surface(r.format, 4, 3, pixels);
    const gpu_texture *t = loaded("0");
    ASSERT_NE(t, nullptr) << SDL_GetPixelFormatName(r.format);
    EXPECT_EQ(t->format, r.texture);
    int bpp = SDL_BYTESPERPIXEL(r.format);
    std::vector<uint8_t> expected;
    // Rows are gathered through the surface's pitch and joined without padding, the tight form the
    // download is compared in.
    for (int y = 0; y < 3; y++) {
      auto *row_bytes = static_cast<uint8_t *>(s->pixels) + y * s->pitch;
      expected.insert(expected.end(), row_bytes, row_bytes + 4 * bpp);
    }
    EXPECT_EQ(download_texture(t->handle, 4, 3, expected.size()), expected) << SDL_GetPixelFormatName(r.format);
  }
  // Reads the texture of the last row, the one tex still holds.
  EXPECT_EQ(ac.run("[tex.width, tex.height, tex.dim.join(' ')].join()"), "4,3,4 3");
}

// 3 x 2 RGB565 rows 8 bytes apart: each row starts where the surface's does.
TEST_F(GpuTextures, PitchIsRowsOfWholePixels) {
  // Eight bytes are four pixels of 2 bytes, one more than the width. Were the rows taken as tight,
  // the second would start at byte 6 and its first pixel would read 0xCDCD instead of 0xFFFF.
  surface(SDL_PIXELFORMAT_RGB565, 3, 2, {0xF800, 0x07E0, 0x001F, 0xFFFF, 0x0000, 0x8410}, 8);
  const gpu_texture *t = loaded("0");
  ASSERT_NE(t, nullptr);
  std::vector<uint8_t> got = download_texture(t->handle, 3, 2, 12);
  const uint16_t expected[] = {0xF800, 0x07E0, 0x001F, 0xFFFF, 0x0000, 0x8410};
  EXPECT_EQ(memcmp(got.data(), expected, 12), 0);
}

TEST_F(GpuTextures, OtherLayoutsKeepTheirColours) {
  struct row {
    SDL_PixelFormat format;
    uint32_t red, blue;
  };
  // Red and blue in each layout; the X formats' padding byte is zero.
  const row rows[] = {
      {SDL_PIXELFORMAT_BGR565, 0x001F, 0xF800},
      {SDL_PIXELFORMAT_XRGB8888, 0x00FF0000, 0x000000FF},
      {SDL_PIXELFORMAT_XBGR8888, 0x000000FF, 0x00FF0000},
      {SDL_PIXELFORMAT_RGBX8888, 0xFF000000, 0x0000FF00},
      {SDL_PIXELFORMAT_ABGR1555, 0x801F, 0xFC00},
      {SDL_PIXELFORMAT_RGBA4444, 0xF00F, 0x00FF},
      {SDL_PIXELFORMAT_BGRA4444, 0x00FF, 0xF00F},
      {SDL_PIXELFORMAT_ARGB8888, 0xFFFF0000, 0xFF0000FF},
      {SDL_PIXELFORMAT_RGB24, 0x0000FF, 0xFF0000},
  };
  for (const row &r : rows) {
    // Red and blue are the ends of the channel order, so a swap of the two would turn the first
    // pixel blue.
    surface(r.format, 2, 1, {r.red, r.blue});
    const gpu_texture *t = loaded("0");
    ASSERT_NE(t, nullptr) << SDL_GetPixelFormatName(r.format);
    EXPECT_EQ(t->format, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM);
    std::vector<uint8_t> px = download_texture(t->handle, 2, 1, 8);
    // Both pixels must be opaque, also for the X formats, whose padding byte of zero must not be
    // taken for alpha.
    const std::vector<uint8_t> expected = {255, 0, 0, 255, 0, 0, 255, 255};
    EXPECT_EQ(px, expected) << SDL_GetPixelFormatName(r.format);
  }
}

TEST_F(GpuTextures, BlockCompressionPadsWithTransparentBlack) {
  std::vector<uint32_t> pixels;
  for (uint32_t i = 0; i < 15; i++) pixels.push_back((i * 2731u) & 0xFFFF);
  SDL_Surface *s = surface(SDL_PIXELFORMAT_RGB565, 5, 3, pixels);
  const gpu_texture *t = loaded("1");
  ASSERT_NE(t, nullptr);
  // RGB565 has no alpha, so level 1 gives BC1 with 8 bytes a block. The texture still reports 5 x
  // 3, not the 8 x 4 that its blocks cover.
  EXPECT_EQ(t->format, SDL_GPU_TEXTUREFORMAT_BC1_RGBA_UNORM);
  EXPECT_EQ(ac.run("[tex.width, tex.height].join()"), "5,3");
  std::vector<uint8_t> expected(block_image_bytes(5, 3, false));
  ASSERT_EQ(expected.size(), 16u);
  // The expected bytes come from the compressor itself, so what is tested here is the choice of
  // mode and that the blocks reach the texture unchanged.
  compress_image_blocks(static_cast<uint8_t *>(s->pixels), s->pitch, 5, 3, *SDL_GetPixelFormatDetails(s->format),
                        false, false, expected.data());
  EXPECT_EQ(download_texture(t->handle, 5, 3, 16), expected);
}

// A picture where the two modes differ: level 5 is the high-quality mode,
// level -1 none at all; alpha gives BC3.
TEST_F(GpuTextures, LevelsAreClampedToTheirRange) {
  std::vector<uint32_t> pixels;
  // Larger products run past 24 bits, but alpha is already 0xFF and OR leaves it so. All pixels
  // are opaque, yet BC3 is expected, because the pixel format decides and not the pixels.
  for (uint32_t i = 0; i < 64; i++) pixels.push_back(0xFF000000u | (i * 0x3F1D27u));
  SDL_Surface *s = surface(SDL_PIXELFORMAT_ABGR8888, 8, 8, pixels);
  const SDL_PixelFormatDetails *fmt = SDL_GetPixelFormatDetails(s->format);
  std::vector<uint8_t> normal(block_image_bytes(8, 8, true)), high(normal.size());
  compress_image_blocks(static_cast<uint8_t *>(s->pixels), s->pitch, 8, 8, *fmt, true, false, normal.data());
  compress_image_blocks(static_cast<uint8_t *>(s->pixels), s->pitch, 8, 8, *fmt, true, true, high.data());
  // If both modes gave the same blocks, the rows below could not tell one level from another.
  ASSERT_NE(normal, high);
  struct row {
    const char *level;
    SDL_GPUTextureFormat format;
    const std::vector<uint8_t> *blocks;
  };
  const row rows[] = {{"5", SDL_GPU_TEXTUREFORMAT_BC3_RGBA_UNORM, &high},
                      {"2.9", SDL_GPU_TEXTUREFORMAT_BC3_RGBA_UNORM, &high},
                      {"1", SDL_GPU_TEXTUREFORMAT_BC3_RGBA_UNORM, &normal},
                      {"-1", SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM, nullptr},
                      {"undefined", SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM, nullptr}};
  for (const row &r : rows) {
    const gpu_texture *t = loaded(r.level);
    ASSERT_NE(t, nullptr) << r.level;
    EXPECT_EQ(t->format, r.format) << r.level;
    // Rows without blocks are uncompressed, and only their format is checked.
    if (r.blocks) EXPECT_EQ(download_texture(t->handle, 8, 8, r.blocks->size()), *r.blocks) << r.level;
  }
}

// A missing argument is refused just like a plain object, and the refusal arrives as a script
// exception that run() returns as text.
TEST_F(GpuTextures, WhatIsNoSurfaceIsRefused) {
  EXPECT_EQ(ac.run("gpu.load_texture({}, 0)"), "ReferenceError: Surface was not a surface.");
  EXPECT_EQ(ac.run("gpu.load_texture()"), "ReferenceError: Surface was not a surface.");
  // A surface of width 0 is a real surface, so it passes the type check and has to be refused by a
  // separate one for having no pixels.
  SDL_Surface *empty = SDL_CreateSurface(0, 4, SDL_PIXELFORMAT_RGB565);
  ASSERT_NE(empty, nullptr);
  set_global(ac.ctx, "empty", SDL_Surface2js(ac.ctx, empty));
  EXPECT_EQ(ac.run("gpu.load_texture(empty, 0)"), "ReferenceError: Unable to create texture: the surface has no pixels");
}

}  // namespace
