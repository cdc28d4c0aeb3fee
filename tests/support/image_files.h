// Encoded images made in memory by the writers of the libraries the decoders
// use (stb_image_write, QOI), for tests, benchmarks and fuzz seeds.
#pragma once
#include <qoi.h>
#include <stb_image_write.h>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace image_files {

using bytes = std::vector<uint8_t>;

inline void append(void *context, void *data, int size) {
  auto *out = static_cast<bytes *>(context);
  out->insert(out->end(), static_cast<uint8_t *>(data), static_cast<uint8_t *>(data) + size);
}

// rgba: w x h x 4 bytes, rows stride apart (0: 4 x w).
inline bytes png(int w, int h, const bytes &rgba, int stride = 0) {
  bytes out;
  stbi_write_png_to_func(append, &out, w, h, 4, rgba.data(), stride);
  return out;
}

inline bytes bmp(int w, int h, const bytes &rgba) {
  bytes out;
  stbi_write_bmp_to_func(append, &out, w, h, 4, rgba.data());
  return out;
}

inline bytes tga(int w, int h, const bytes &rgba) {
  bytes out;
  stbi_write_tga_to_func(append, &out, w, h, 4, rgba.data());
  return out;
}

inline bytes jpg(int w, int h, const bytes &rgba, int quality) {
  bytes out;
  stbi_write_jpg_to_func(append, &out, w, h, 4, rgba.data(), quality);
  return out;
}

inline bytes qoi(int w, int h, const bytes &rgba) {
  qoi_desc desc = {unsigned(w), unsigned(h), 4, QOI_SRGB};
  int len = 0;
  auto *p = static_cast<uint8_t *>(qoi_encode(rgba.data(), &desc, &len));
  bytes out(p, p + (p ? len : 0));
  free(p);
  return out;
}

}  // namespace image_files
