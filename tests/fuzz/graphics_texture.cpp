// The single-image decoder (stb_image's formats and QOI) on arbitrary bytes,
// and on images made by the writers with bytes of the input patched in: the
// first input byte picks an image (its top bit also cuts it short), then each
// three bytes xor one byte of it. Whatever decodes must fit its caps and have
// every pixel it claims.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "graphics.h"
#include "support/fuzz_seeds.h"
#include "support/image_files.h"

namespace {

using bytes = std::vector<uint8_t>;

bytes pattern(int w, int h) {
  bytes p(size_t(w) * size_t(h) * 4);
  for (size_t i = 0; i < p.size(); i++) p[i] = uint8_t(i * 37 + (i >> 3));
  return p;
}

std::vector<bytes> make_seeds() {
  const int w = 5, h = 3;
  const bytes p = pattern(w, h);
  std::vector<bytes> seeds = {image_files::png(w, h, p), image_files::bmp(w, h, p), image_files::tga(w, h, p),
                              image_files::jpg(8, 8, pattern(8, 8), 90), image_files::qoi(w, h, p)};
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
  const auto image = patched_seed(seeds(), data, size);
  if (!image.empty()) decode_and_check(image.data(), image.size());
  return 0;
}
