// Surface pixels as texture data: which texture format holds a surface's
// layout exactly, and BC1/BC3 block compression of any layout of up to four
// bytes a pixel.
#pragma once
#include <SDL3/SDL_gpu.h>
#include <SDL3/SDL_pixels.h>
#include <cstddef>
#include <cstdint>

struct texture_layout {
  // The texture format whose memory layout is the surface's, so the pixels
  // go up as they are; INVALID when they are converted to ABGR8888 first.
  SDL_GPUTextureFormat same;
  // The block compressor cannot read the layout either: converted for it too.
  bool convert;
  // Compressed with alpha (BC3) rather than without (BC1).
  bool alpha;
};

texture_layout surface_texture_layout(SDL_PixelFormat format);

// Bytes of the BC1 (8 a block) or BC3 (16) blocks covering w x h texels.
uint64_t block_image_bytes(uint32_t w, uint32_t h, bool alpha);

// Compresses a w x h image into block_image_bytes(w, h, alpha) bytes at out,
// blocks in rows. Pixels of fmt (at most 4 bytes each) are read
// little-endian, rows pitch bytes apart; channels of fewer than 8 bits are
// widened to 0..255, and a format without alpha is opaque. Texels past the
// image's right and bottom edges are transparent black.
void compress_image_blocks(const uint8_t *pixels, size_t pitch, uint32_t w, uint32_t h,
                           const SDL_PixelFormatDetails &fmt, bool alpha, bool high_quality, uint8_t *out);
