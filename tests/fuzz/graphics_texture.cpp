// The single-image decoder (stb_image's formats and QOI) on arbitrary bytes,
// and on images made by the writers with bytes of the input patched in: the
// first input byte picks an image (its top bit also cuts it short), then each
// three bytes xor one byte of it. Whatever decodes must fit its caps and have
// every pixel it claims.
#include <qoi.h>
#include <stb_image_write.h>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "graphics.h"

namespace {

using bytes = std::vector<uint8_t>;

void append(void *context, void *data, int size) {
  auto *out = static_cast<bytes *>(context);
  out->insert(out->end(), static_cast<uint8_t *>(data), static_cast<uint8_t *>(data) + size);
}

bytes pattern(int w, int h) {
  bytes p(size_t(w) * size_t(h) * 4);
  for (size_t i = 0; i < p.size(); i++) p[i] = uint8_t(i * 37 + (i >> 3));
  return p;
}

std::vector<bytes> make_seeds() {
  const int w = 5, h = 3;
  const bytes p = pattern(w, h);
  std::vector<bytes> seeds(5);
  stbi_write_png_to_func(append, &seeds[0], w, h, 4, p.data(), 0);
  stbi_write_bmp_to_func(append, &seeds[1], w, h, 4, p.data());
  stbi_write_tga_to_func(append, &seeds[2], w, h, 4, p.data());
  stbi_write_jpg_to_func(append, &seeds[3], 8, 8, 4, pattern(8, 8).data(), 90);
  qoi_desc desc = {unsigned(w), unsigned(h), 4, QOI_SRGB};
  int len = 0;
  auto *q = static_cast<uint8_t *>(qoi_encode(p.data(), &desc, &len));
  seeds[4].assign(q, q + len);
  free(q);
  std::ifstream gif(std::string(VANTREL_SOURCE_DIR) + "/tests/fixtures/graphics/noise.gif", std::ios::binary);
  seeds.emplace_back(std::istreambuf_iterator<char>(gif), std::istreambuf_iterator<char>());
  return seeds;
}

// Seeds that do not decode would steer the fuzzer to the first checks only.
const std::vector<bytes> &seeds() {
  static const std::vector<bytes> all = [] {
    std::vector<bytes> made = make_seeds();
    for (const bytes &s : made) {
      decoded_image image;
      if (decode_image(s.data(), s.size(), image_limits{}, image)) abort();
    }
    return made;
  }();
  return all;
}

void decode_and_check(const uint8_t *data, size_t size) {
  image_limits limits;
  limits.max_pixels = 1 << 16;
  decoded_image image;
  const char *why = decode_image(data, size, limits, image);
  if (why) {
    if (image.pixels || !why[0]) abort();
    return;
  }
  if (!image.pixels || image.width <= 0 || image.height <= 0) abort();
  const size_t n = size_t(image.width) * size_t(image.height);
  if (n > limits.max_pixels) abort();
  volatile uint8_t last = image.pixels[n * 4 - 1];  // the sanitizer checks the buffer holds every pixel
  (void)last;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  decode_and_check(data, size);
  if (size == 0) return 0;
  bytes image = seeds()[data[0] % seeds().size()];
  size_t at = 1;
  if (data[0] & 0x80 && size >= 3) {
    image.resize(std::min(image.size(), size_t(data[1] | data[2] << 8)));
    at = 3;
  }
  for (; at + 3 <= size && !image.empty(); at += 3) image[(data[at] | data[at + 1] << 8) % image.size()] ^= data[at + 2];
  decode_and_check(image.data(), image.size());
  return 0;
}
