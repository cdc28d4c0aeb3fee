// Aseprite document reader: every frame composited into an RGBA8 canvas, with
// its duration, and the document's animation tags. The input is untrusted:
// every read is bounds-checked and sizes are capped before allocating.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct aseprite_frame {
  std::vector<uint8_t> pixels;  // width x height x 4 bytes: r, g, b, a, rows top down
  int duration_ms;
};

// Tag directions as the file numbers them; other values are kept as read.
inline constexpr int ASEPRITE_FORWARD = 0;
inline constexpr int ASEPRITE_BACKWARD = 1;
inline constexpr int ASEPRITE_PINGPONG = 2;
inline constexpr int ASEPRITE_PINGPONG_REVERSE = 3;

struct aseprite_tag {
  std::string name;
  int from, to;  // inclusive, from <= to < frame count
  int direction;
  int repeat;  // 0 plays for ever
};

struct aseprite_document {
  int width, height;
  std::vector<aseprite_frame> frames;
  std::vector<aseprite_tag> tags;
};

struct aseprite_limits {
  size_t max_canvas_pixels = size_t{1} << 26;
  int max_frames = 16384;
  int max_layers = 4096;
  // Canvases of every frame plus every inflated cel.
  size_t max_decoded_bytes = size_t{1} << 29;
};

enum aseprite_allocation { ASEPRITE_ALLOC_DOCUMENT, ASEPRITE_ALLOC_FRAMES, ASEPRITE_ALLOC_PIXELS };

struct aseprite_options {
  aseprite_limits limits;
  // Asked before the document, its frame array and each pixel buffer are
  // allocated; false fails that allocation. Null allows every one.
  bool (*allow_allocation)(void *context, aseprite_allocation what, size_t bytes) = nullptr;
  void *context = nullptr;
};

// The document, or null with the reason in aseprite_GetError().
std::unique_ptr<aseprite_document> aseprite_load(const uint8_t *bytes, size_t size,
                                                 const aseprite_options &options = aseprite_options{});

// The last error text belongs to the calling thread: at most 255 characters.
// A null text empties it.
void aseprite_set_error(const char *text);
void aseprite_clear_error();
const char *aseprite_GetError();
