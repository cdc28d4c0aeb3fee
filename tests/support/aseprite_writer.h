// Builds Aseprite documents chunk by chunk, for tests, benchmarks and fuzz
// seeds. Chunks are plain bytes, so a test can break any of them on purpose.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

using ase_bytes = std::vector<uint8_t>;

struct ase_header {
  uint16_t width = 1, height = 1;
  uint16_t depth = 32;  // bits per pixel: 32 RGBA, 16 grayscale, 8 indexed
  uint32_t flags = 1;   // 1: layer opacity is valid
  uint8_t transparent_index = 0;
};

struct ase_frame {
  uint16_t duration_ms = 100;
  std::vector<ase_bytes> chunks;
};

struct ase_layer {
  std::string name = "layer";
  uint16_t flags = 1;  // 1: visible
  uint16_t type = 0;   // 0 image, 1 group, 2 tilemap
  uint16_t level = 0;
  uint8_t opacity = 255;
};

struct ase_cel {
  uint16_t layer = 0;
  int16_t x = 0, y = 0;
  uint8_t opacity = 255;
  int16_t z = 0;
};

struct ase_tag {
  std::string name;
  uint16_t from = 0, to = 0;
  uint8_t direction = 0;
  uint16_t repeat = 0;
};

struct ase_rgba {
  uint8_t r, g, b, a;
};

struct ase_slice_key {
  uint32_t frame = 0;
  int32_t x = 0, y = 0;
  uint32_t w = 1, h = 1;
};

// The header, then each frame with its chunk count and size.
ase_bytes ase_document(const ase_header &header, const std::vector<ase_frame> &frames);

// A chunk of any type around its payload.
ase_bytes ase_chunk(uint16_t type, const ase_bytes &payload);
ase_bytes ase_layer_chunk(const ase_layer &layer);
ase_bytes ase_raw_cel(const ase_cel &cel, uint16_t w, uint16_t h, const ase_bytes &pixels);
ase_bytes ase_zlib_cel(const ase_cel &cel, uint16_t w, uint16_t h, const ase_bytes &pixels);
// A compressed cel around a stream given as is.
ase_bytes ase_compressed_cel(const ase_cel &cel, uint16_t w, uint16_t h, const ase_bytes &stream);
ase_bytes ase_linked_cel(const ase_cel &cel, uint16_t frame);
ase_bytes ase_cel_of_type(const ase_cel &cel, uint16_t type, const ase_bytes &rest);
ase_bytes ase_tags_chunk(const std::vector<ase_tag> &tags);
ase_bytes ase_palette_chunk(uint32_t first, const std::vector<ase_rgba> &colours);
// The old palette chunk (0x0004, or 0x0011 with six-bit channels), one packet.
ase_bytes ase_old_palette_chunk(const std::vector<ase_rgba> &colours, bool six_bits);
ase_bytes ase_user_data_chunk(const std::string &text, const ase_rgba *colour);
ase_bytes ase_slice_chunk(const std::string &name, const std::vector<ase_slice_key> &keys);

ase_bytes ase_zlib(const ase_bytes &data);
// w x h pixels of one value, bytes per pixel given by the value's size.
ase_bytes ase_fill(int w, int h, const ase_bytes &pixel);

// A header of that canvas size, the other fields their defaults.
ase_header ase_canvas(uint16_t w, uint16_t h);
// A cel at the origin of that layer.
ase_cel ase_cel_on(uint16_t layer);
// Frames of one red, green, blue... pixel each, 100 + 10 i ms long, with the
// given tags in the first.
ase_bytes ase_tagged_document(int frames, const std::vector<ase_tag> &tags);
