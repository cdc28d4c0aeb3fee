// The GIF decoder on arbitrary bytes and on the fixture GIFs with bytes of
// the input patched in (the first byte picks a GIF, its top bit also cuts it
// short, then each three bytes xor one byte of it). The frame walk must bound
// what the decoder delivers, and every frame claimed must be there.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "graphics.h"

namespace {

using bytes = std::vector<uint8_t>;

const std::vector<bytes> &seeds() {
  static const std::vector<bytes> all = [] {
    std::vector<bytes> made;
    for (const char *name : {"one_frame.gif", "three_frames.gif", "noise.gif"}) {
      std::ifstream f(std::string(VANTREL_SOURCE_DIR) + "/tests/fixtures/graphics/" + name, std::ios::binary);
      made.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
      decoded_gif gif;
      if (made.back().empty() || decode_gif(made.back().data(), made.back().size(), image_limits{}, gif)) abort();
    }
    return made;
  }();
  return all;
}

void decode_and_check(const uint8_t *data, size_t size) {
  image_limits limits;
  limits.max_pixels = 1 << 16;
  limits.max_total_bytes = 1 << 20;
  decoded_gif gif;
  const char *why = decode_gif(data, size, limits, gif);
  if (why) {
    if (gif.pixels || gif.delays_ms || !why[0]) abort();
    return;
  }
  if (!gif.pixels || !gif.delays_ms || gif.width <= 0 || gif.height <= 0 || gif.frame_count < 1) abort();
  if (size_t(gif.frame_count) > walk_gif(data, size).frames) abort();
  const size_t total = size_t(gif.width) * size_t(gif.height) * 4 * size_t(gif.frame_count);
  if (total > limits.max_total_bytes) abort();
  volatile uint8_t last = gif.pixels[total - 1];  // the sanitizer checks every frame is there
  volatile int delay = gif.delays_ms[gif.frame_count - 1];
  (void)last;
  (void)delay;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  decode_and_check(data, size);
  if (size == 0) return 0;
  bytes gif = seeds()[data[0] % seeds().size()];
  size_t at = 1;
  if (data[0] & 0x80 && size >= 3) {
    gif.resize(std::min(gif.size(), size_t(data[1] | data[2] << 8)));
    at = 3;
  }
  for (; at + 3 <= size && !gif.empty(); at += 3) gif[(data[at] | data[at + 1] << 8) % gif.size()] ^= data[at + 2];
  decode_and_check(gif.data(), gif.size());
  return 0;
}
