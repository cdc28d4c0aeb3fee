// Font baking on arbitrary bytes, and on seed fonts (the fixture fonts and
// the archive's fonts, TrueType and CFF) with bytes of the input patched in:
// the first input byte picks a seed (its top bit also cuts it short), the
// second the pixel size, then each three bytes xor one byte of the seed.
// Whatever bakes is laid out and measured once. One run in eight makes the
// whole font with its atlas; the others bake the records and the coverage
// alone, which is all that reads the font, into buffers made once.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "font.h"
#include "support/font_fixture.h"

namespace {

std::vector<uint8_t> read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::vector<uint8_t>> make_seeds() {
  std::vector<std::vector<uint8_t>> seeds = {fixture_font_bytes()};
  fixture_font_spec composite = fixture_spec();
  composite.glyphs.push_back({'c', 512, {}, {{2, 0, 0}, {3, 512, 0, 0x0008, {0x40, 0x00}}}});
  composite.glyphs.push_back({'d', 512, {{0, 0, 128, 128}, {256, 256, 512, 768}}, {}});
  seeds.push_back(make_fixture_font(composite).bytes);
  // The archive's fonts, when the build folder is known (ctest says where).
  if (const char *build = getenv("VANTREL_BUILD"))
    for (const char *name : {"c64.ttf", "dos.ttf", "teenytinypixels.ttf"}) {
      std::vector<uint8_t> bytes = read_file(std::string(build) + "/core/fonts/" + name);
      if (!bytes.empty()) seeds.push_back(bytes);
    }
  // Seeds that do not bake would steer the fuzzer to the early checks only.
  for (const std::vector<uint8_t> &s : seeds) {
    font *f = MakeFont(s.data(), s.size(), 12);
    if (!f) abort();
    SDL_DestroySurface(f->atlas);
    font_free(f);
  }
  return seeds;
}

const std::vector<std::vector<uint8_t>> &seeds() {
  static const std::vector<std::vector<uint8_t>> all = make_seeds();
  return all;
}

void use(const font &f) {
  const char text[] = "The quick brown fox\njumps over\x1b[0 the lazy dog \xc3\xa9";
  vertex_list verts;
  renderText(text, sizeof text - 1, f, {1, 1, 1, 1}, 0, 0, 40, &verts);
  if (verts.size() != 4 * text_quads(text, sizeof text - 1)) abort();
  measure_text(text, sizeof text - 1, f, 1, 40);
}

void bake_and_use(const std::vector<uint8_t> &bytes, int size, bool whole) {
  if (!whole) {
    static font record;
    static std::vector<uint8_t> coverage(size_t(font_atlas_size) * font_atlas_size);
    if (font_bake(bytes.data(), bytes.size(), size, &record, coverage.data())) use(record);
    return;
  }
  font *f = MakeFont(bytes.data(), bytes.size(), size);
  if (!f) return;
  if (!f->atlas || f->size != uint32_t(size)) abort();
  use(*f);
  SDL_DestroySurface(f->atlas);
  font_free(f);
}

// Mostly the sizes games use; one in sixteen far larger, up to sizes no
// atlas holds.
int pixel_size(uint8_t b) { return b < 240 ? 1 + b % 48 : 48 << (b - 240); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  bool whole = (data[0] & 0x70) == 0x70;
  // An exact-size copy, so that a read past the end is one past the block.
  bake_and_use(std::vector<uint8_t>(data + 2, data + size), 1 + data[1] % 32, whole);
  std::vector<uint8_t> font = seeds()[(data[0] & 0x7f) % seeds().size()];
  size_t at = 2;
  if (data[0] & 0x80 && size >= 4) {
    font.resize(std::min(font.size(), size_t(data[2] | data[3] << 8)));
    at = 4;
  }
  for (; at + 3 <= size && !font.empty(); at += 3) font[(data[at] | data[at + 1] << 8) % font.size()] ^= data[at + 2];
  bake_and_use(font, pixel_size(data[1]), whole);
  return 0;
}
