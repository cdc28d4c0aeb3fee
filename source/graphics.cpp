// Image kernels over stb_image, stb_image_write, stb_rect_pack and QOI. The
// decoders allocate with the plain allocator, so their pixels can be handed
// to surfaces as they are.
#include "graphics.h"
#include <stb_image.h>
#include <stb_image_write.h>
#include <stb_rect_pack.h>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#define QOI_IMPLEMENTATION
#define QOI_NO_STDIO
#include <qoi.h>

namespace {

const char *const TOO_LARGE = "image larger than the decoder's limit";

// stb_image and QOI take sizes as int.
bool fits_int(size_t n) { return n <= size_t(INT_MAX); }

// The GIF loader empties the reason once the signature matched, and one of
// its failures (an LZW code size over 12) sets none.
const char *stb_reason() {
  const char *why = stbi_failure_reason();
  return why && why[0] ? why : "corrupt image data";
}

uint32_t big_endian_u32(const uint8_t *p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

bool is_qoi(const uint8_t *bytes, size_t size) { return size >= 4 && memcmp(bytes, "qoif", 4) == 0; }

// stb_image grows its buffer to an image-data chunk's stated length before
// reading it, so a few bytes could ask for 2 GiB: every chunk must fit in
// the data.
const char *png_chunks_problem(const uint8_t *bytes, size_t size) {
  static const uint8_t SIGNATURE[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  if (size < sizeof SIGNATURE || memcmp(bytes, SIGNATURE, sizeof SIGNATURE) != 0) return nullptr;
  for (size_t at = sizeof SIGNATURE; size - at >= 8;) {
    const uint32_t length = big_endian_u32(bytes + at);
    if (length > size - at - 8) return "PNG chunk runs past the end of the data";
    if (memcmp(bytes + at + 4, "IEND", 4) == 0) break;
    at += 8 + size_t(length);
    at += std::min<size_t>(4, size - at);  // its CRC
  }
  return nullptr;
}

const size_t QOI_HEADER = 14, QOI_PADDING = 8;

const char *decode_qoi(const uint8_t *bytes, size_t size, const image_limits &limits, decoded_image &out) {
  if (size < QOI_HEADER + QOI_PADDING) return "QOI data shorter than its header";
  if (!fits_int(size)) return TOO_LARGE;
  uint32_t width = big_endian_u32(bytes + 4), height = big_endian_u32(bytes + 8);
  if (width == 0 || height == 0) return "QOI image has no pixels";
  if (uint64_t(width) * height > limits.max_pixels) return TOO_LARGE;
  qoi_desc desc;
  void *pixels = qoi_decode(bytes, int(size), &desc, 4);
  if (!pixels) return "QOI header is not valid";
  out.width = int(desc.width);
  out.height = int(desc.height);
  out.pixels.reset(static_cast<uint8_t *>(pixels));
  return nullptr;
}

// Past the end every read gives 0 and every skip stops at the end, as in
// stb_image's reader, so both walk a broken stream alike.
struct gif_cursor {
  const uint8_t *data;
  size_t size, at;
};

uint8_t gif_u8(gif_cursor &c) { return c.at < c.size ? c.data[c.at++] : 0; }

void gif_skip(gif_cursor &c, size_t n) { c.at = n < c.size - c.at ? c.at + n : c.size; }

void gif_skip_sub_blocks(gif_cursor &c) {
  for (uint8_t len = gif_u8(c); len != 0; len = gif_u8(c)) gif_skip(c, len);
}

void gif_skip_colour_table(gif_cursor &c, uint8_t flags) {
  if (flags & 0x80) gif_skip(c, 3 * (size_t{2} << (flags & 7)));
}

bool is_gif(const uint8_t *bytes, size_t size) {
  return size >= 6 && memcmp(bytes, "GIF8", 4) == 0 && (bytes[4] == '7' || bytes[4] == '9') && bytes[5] == 'a';
}

const size_t GIF_HEADER = 13;
const uint8_t GIF_DISPOSAL = 0x1C, GIF_RESTORE_BACKGROUND = 2 << 2, GIF_RESTORE_PREVIOUS = 3 << 2;

}  // namespace

const char *decode_image(const uint8_t *bytes, size_t size, const image_limits &limits, decoded_image &out) {
  if (!bytes || size == 0) return "no image data";
  if (is_qoi(bytes, size)) return decode_qoi(bytes, size, limits, out);
  if (!fits_int(size)) return TOO_LARGE;
  if (const char *why = png_chunks_problem(bytes, size)) return why;
  int width = 0, height = 0, channels = 0;
  if (!stbi_info_from_memory(bytes, int(size), &width, &height, &channels)) return stb_reason();
  if (uint64_t(std::max(width, 0)) * uint64_t(std::max(height, 0)) > limits.max_pixels) return TOO_LARGE;
  uint8_t *pixels = stbi_load_from_memory(bytes, int(size), &width, &height, &channels, 4);
  if (!pixels) return stb_reason();
  out.pixels.reset(pixels);
  if (uint64_t(std::max(width, 0)) * uint64_t(std::max(height, 0)) > limits.max_pixels) {
    out.pixels.reset();
    return TOO_LARGE;
  }
  // stb can succeed with no pixels at all for a broken header.
  if (width <= 0 || height <= 0) {
    out.pixels.reset();
    return "corrupt image data";
  }
  out.width = width;
  out.height = height;
  return nullptr;
}

gif_walk walk_gif(const uint8_t *bytes, size_t size) {
  gif_walk walk;
  if (!bytes || !is_gif(bytes, size)) return walk;
  gif_cursor c = {bytes, size, 10};
  uint8_t flags = gif_u8(c);
  gif_skip(c, 2);  // background index, aspect ratio
  gif_skip_colour_table(c, flags);
  while (c.at < c.size) {
    switch (gif_u8(c)) {
      case 0x2C: {  // image descriptor: place and size, flags, colour table, LZW data
        walk.frames++;
        gif_skip(c, 8);
        gif_skip_colour_table(c, gif_u8(c));
        gif_skip(c, 1);
        gif_skip_sub_blocks(c);
        break;
      }
      case 0x21: {
        // The loader reads a graphic control block of the usual length and
        // its sub-blocks; of any other length it skips that much and goes on
        // to the next block.
        if (gif_u8(c) == 0xF9) {
          uint8_t len = gif_u8(c);
          if (len != 4) {
            gif_skip(c, len);
            break;
          }
          if (c.at < c.size && (c.data[c.at] & GIF_DISPOSAL) == GIF_RESTORE_PREVIOUS)
            walk.restore_previous.push_back(c.at);
          gif_skip(c, 4);
        }
        gif_skip_sub_blocks(c);
        break;
      }
      default:  // the trailer, or a code the loader stops at
        return walk;
    }
  }
  return walk;
}

const char *decode_gif(const uint8_t *bytes, size_t size, const image_limits &limits, decoded_gif &out) {
  if (!bytes || !is_gif(bytes, size)) return "not GIF";
  if (!fits_int(size)) return TOO_LARGE;
  if (size < GIF_HEADER) return "GIF data shorter than its header";
  const gif_walk walk = walk_gif(bytes, size);
  const size_t frames = walk.frames;
  if (frames == 0) return "GIF holds no frames";
  const size_t pixels = size_t(bytes[6] | bytes[7] << 8) * size_t(bytes[8] | bytes[9] << 8);
  if (pixels == 0) return "GIF canvas has no pixels";
  const size_t frame_bytes = pixels * 4;
  if (pixels > limits.max_pixels || frames > std::min(limits.max_total_bytes, size_t(INT_MAX)) / frame_bytes)
    return TOO_LARGE;
  // Once two frames are out, stb_image's loader restores a previous frame
  // from before the start of its buffer. It restores the background for the
  // first two; every frame asking for the previous one gets that.
  std::vector<uint8_t> patched;
  if (!walk.restore_previous.empty()) {
    try {
      patched.assign(bytes, bytes + size);
    } catch (const std::bad_alloc &) {
      return "out of memory";
    }
    for (size_t at : walk.restore_previous)
      patched[at] = uint8_t((patched[at] & ~GIF_DISPOSAL) | GIF_RESTORE_BACKGROUND);
    bytes = patched.data();
  }
  int *delays = nullptr;
  int width = 0, height = 0, count = 0, channels = 0;
  uint8_t *decoded = stbi_load_gif_from_memory(bytes, int(size), &delays, &width, &height, &count, &channels, 4);
  out.pixels.reset(decoded);
  out.delays_ms.reset(delays);
  if (!decoded) return stb_reason();
  if (size_t(width) * size_t(height) != pixels || count < 1 || size_t(count) > frames || !delays) {
    out.pixels.reset();
    out.delays_ms.reset();
    return "GIF decoder disagrees with the file's header";
  }
  out.width = width;
  out.height = height;
  out.frame_count = count;
  return nullptr;
}

const char *image_rows_problem(int width, int height, size_t size, int stride) {
  if (width <= 0 || height <= 0) return "image size is not positive";
  const uint64_t row = uint64_t(width) * 4;
  if (stride != 0 && (stride < 0 || uint64_t(stride) < row)) return "stride is shorter than a row";
  const uint64_t pitch = stride ? uint64_t(stride) : row;
  // The PNG writer counts in int, with a filter byte per row.
  if (pitch * uint64_t(height) > uint64_t(INT_MAX) || (row + 1) * uint64_t(height) > uint64_t(INT_MAX))
    return "image larger than the writer handles";
  if (pitch * uint64_t(height - 1) + row > size) return "pixel buffer is shorter than its rows";
  return nullptr;
}

bool write_png(const char *path, int width, int height, const uint8_t *pixels, int stride) {
  return stbi_write_png(path, width, height, 4, pixels, stride ? stride : 4 * width) != 0;
}

bool write_jpg(const char *path, int width, int height, const uint8_t *pixels, int quality) {
  return stbi_write_jpg(path, width, height, 4, pixels, quality ? quality : 80) != 0;
}

pack_result rect_pack(int width, int height, const std::vector<pack_size> &sizes, std::vector<pack_place> &places) {
  if (width < 1 || height < 1 || width > PACK_MAX_SIDE || height > PACK_MAX_SIDE) return PACK_INVALID;
  if (!fits_int(sizes.size())) return PACK_INVALID;
  for (const pack_size &s : sizes)
    if (s.width < 0 || s.height < 0) return PACK_INVALID;
  try {
    std::vector<stbrp_node> nodes(static_cast<size_t>(width));
    std::vector<stbrp_rect> rects(sizes.size());
    for (size_t i = 0; i < sizes.size(); i++) {
      rects[i] = {};
      rects[i].id = int(i);
      rects[i].w = sizes[i].width;
      rects[i].h = sizes[i].height;
    }
    stbrp_context context;
    stbrp_init_target(&context, width, height, nodes.data(), width);
    if (!stbrp_pack_rects(&context, rects.data(), int(rects.size()))) return PACK_NOT_PLACED;
    places.assign(sizes.size(), pack_place{0, 0});
    for (const stbrp_rect &r : rects) places[size_t(r.id)] = {r.x, r.y};
  } catch (const std::bad_alloc &) {
    return PACK_OUT_OF_MEMORY;
  }
  return PACK_PLACED;
}

HMM_Vec4 hsl_to_rgb(float hue, float saturation, float lightness) {
  float h = std::fmod(hue, 360.0f);
  if (h < 0) h += 360.0f;
  const float c = (1 - std::fabs(2 * lightness - 1)) * saturation;
  const float x = c * (1 - std::fabs(std::fmod(h / 60, 2.0f) - 1));
  const float m = lightness - c / 2;
  float r, g, b;
  if (h < 60)
    r = c, g = x, b = 0;
  else if (h < 120)
    r = x, g = c, b = 0;
  else if (h < 180)
    r = 0, g = c, b = x;
  else if (h < 240)
    r = 0, g = x, b = c;
  else if (h < 300)
    r = x, g = 0, b = c;
  else
    r = c, g = 0, b = x;
  return HMM_V4(r + m, g + m, b + m, 1);
}

uint8_t channel_byte(float v) {
  if (!(v > 0)) return 0;
  if (v >= 1) return 255;
  return uint8_t(v * 255.0f);
}
