// The GIF decoder on arbitrary bytes and on the fixture GIFs with bytes of
// the input patched in (the first byte picks a GIF, its top bit also cuts it
// short, then each three bytes xor one byte of it). The frame walk must bound
// what the decoder delivers, and every frame claimed must be there.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "graphics.h"
#include "support/fuzz_seeds.h"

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
  const auto gif = patched_seed(seeds(), data, size);
  if (!gif.empty()) decode_and_check(gif.data(), gif.size());
  return 0;
}
