// Images as plain records: decoding (stb_image, QOI, GIF animations) to RGBA8
// pixels, PNG and JPEG writing, rectangle packing and HSL colours. Encoded
// images are outside input: sizes are capped before anything is allocated.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>
#include "vecmath/vecmath.h"

struct free_delete {
  void operator()(void *p) const { free(p); }
};
// Memory from the plain allocator, as surfaces over host pixels expect.
template <typename T>
using malloc_ptr = std::unique_ptr<T, free_delete>;

struct image_limits {
  size_t max_pixels = size_t{1} << 26;       // one image, or one frame of a GIF
  size_t max_total_bytes = size_t{1} << 29;  // every frame of a GIF together
};

// RGBA8, rows top down, pitch 4 x width.
struct decoded_image {
  int width = 0, height = 0;
  malloc_ptr<uint8_t[]> pixels;
};

struct decoded_gif {
  int width = 0, height = 0, frame_count = 0;
  malloc_ptr<uint8_t[]> pixels;  // frame_count frames of width x height x 4 bytes, one after another
  malloc_ptr<int[]> delays_ms;   // one per frame
};

// Each returns null on success, else the reason (static text or stb_image's).
// Any format stb_image reads, and QOI by its "qoif" magic.
const char *decode_image(const uint8_t *bytes, size_t size, const image_limits &limits, decoded_image &out);
const char *decode_gif(const uint8_t *bytes, size_t size, const image_limits &limits, decoded_gif &out);
// The blocks of a GIF walked as stb_image's loader walks them, without
// decoding: the number of frames it can meet (none when the bytes are no
// GIF), and where the frames asking to restore the previous frame keep their
// flags.
struct gif_walk {
  size_t frames = 0;
  std::vector<size_t> restore_previous;
};
gif_walk walk_gif(const uint8_t *bytes, size_t size);

// Why width x height RGBA8 pixels, rows stride bytes apart (0: 4 x width),
// do not fit in size bytes or in what the writers handle; null when they do.
const char *image_rows_problem(int width, int height, size_t size, int stride);
// To a file of the host; each true when written. The rows must have passed
// image_rows_problem. JPEG quality 1 to 100, 0 meaning 80.
bool write_png(const char *path, int width, int height, const uint8_t *pixels, int stride);
bool write_jpg(const char *path, int width, int height, const uint8_t *pixels, int quality);

struct pack_size {
  int width, height;
};
struct pack_place {
  int x, y;
};
enum pack_result { PACK_PLACED, PACK_NOT_PLACED, PACK_INVALID, PACK_OUT_OF_MEMORY };
// Every rect into one target of width x height with stb_rect_pack's default
// heuristic; places follow the order of sizes. Invalid: a target side outside
// 1 to 65536, or a negative size.
pack_result rect_pack(int width, int height, const std::vector<pack_size> &sizes, std::vector<pack_place> &places);
inline constexpr int PACK_MAX_SIDE = 65536;

// Hue in degrees (any value: it is wrapped into [0, 360)), saturation and
// lightness 0 to 1; the result's alpha is 1.
HMM_Vec4 hsl_to_rgb(float hue, float saturation, float lightness);
// A colour channel as a byte: clamped to 0 to 1 (NaN reads as 0), x 255,
// truncated.
uint8_t channel_byte(float v);
