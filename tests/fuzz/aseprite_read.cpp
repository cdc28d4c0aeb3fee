// The Aseprite reader on arbitrary bytes, and on documents made by our writer
// with bytes of the input patched in: the first input byte picks a document
// (its top bit also cuts it short), then each three bytes xor one byte of it.
// Whatever loads must keep the reader's promises on sizes and ranges.
#include <cstdlib>
#include "aseprite/aseprite.h"
#include "support/aseprite_writer.h"
#include "support/fuzz_seeds.h"

namespace {

ase_cel cel_on(uint16_t layer, int16_t x = 0, int16_t y = 0, uint8_t opacity = 255) {
  ase_cel c;
  c.layer = layer;
  c.x = x;
  c.y = y;
  c.opacity = opacity;
  return c;
}

ase_layer layer_of(uint16_t flags, uint16_t type, uint16_t level, uint8_t opacity = 255) {
  ase_layer l;
  l.flags = flags;
  l.type = type;
  l.level = level;
  l.opacity = opacity;
  return l;
}

ase_header header_of(uint16_t w, uint16_t h, uint16_t depth) {
  ase_header header;
  header.width = w;
  header.height = h;
  header.depth = depth;
  header.transparent_index = 1;
  return header;
}

std::vector<ase_bytes> make_seeds() {
  const ase_bytes rgba = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 9, 9, 9, 9};
  const ase_bytes gray = {10, 255, 20, 128, 30, 0, 40, 64};
  const ase_bytes indexed = {0, 1, 2, 3};
  const ase_rgba colour = {1, 2, 3, 4};
  std::vector<ase_bytes> seeds;
  seeds.push_back(ase_document(
      header_of(3, 3, 32),
      {{100, {ase_layer_chunk(layer_of(1, 1, 0)), ase_layer_chunk(layer_of(1, 0, 1, 128)),
              ase_layer_chunk(layer_of(0, 0, 0)), ase_tags_chunk({{"idle", 0, 1, 2, 0}, {"run", 2, 2, 0, 3}}),
              ase_zlib_cel(cel_on(1, -1, 1, 200), 2, 2, rgba), ase_raw_cel(cel_on(2), 2, 2, rgba)}},
       {50, {ase_linked_cel(cel_on(1), 0), ase_user_data_chunk("note", &colour),
             ase_slice_chunk("hit", {{0, 1, 1, 2, 2}})}},
       {25, {ase_linked_cel(cel_on(1), 1), ase_raw_cel(cel_on(2, 2, 2), 2, 2, rgba)}}}));
  seeds.push_back(ase_document(header_of(2, 2, 16), {{100, {ase_layer_chunk(layer_of(1, 0, 0)),
                                                             ase_zlib_cel(cel_on(0), 2, 2, gray)}}}));
  seeds.push_back(ase_document(
      header_of(2, 2, 8),
      {{100, {ase_palette_chunk(0, {{0, 0, 0, 255}, {1, 1, 1, 255}, {2, 2, 2, 128}, {3, 3, 3, 0}}),
              ase_old_palette_chunk({{4, 4, 4, 0}, {5, 5, 5, 0}}, false), ase_layer_chunk(layer_of(1, 0, 0)),
              ase_raw_cel(cel_on(0), 2, 2, indexed)}},
       {100, {ase_old_palette_chunk({{63, 0, 0, 0}}, true), ase_zlib_cel(cel_on(0, 1, 0), 2, 2, indexed)}}}));
  return seeds;
}

// Seeds that do not load would steer the fuzzer to the early checks only.
std::vector<ase_bytes> checked_seeds() {
  std::vector<ase_bytes> all = make_seeds();
  for (const ase_bytes &s : all)
    if (!aseprite_load(s.data(), s.size())) abort();
  return all;
}

const std::vector<ase_bytes> &seeds() {
  static const std::vector<ase_bytes> all = checked_seeds();
  return all;
}

void load_and_check(const uint8_t *data, size_t size) {
  aseprite_options options;
  options.limits.max_canvas_pixels = 1 << 20;
  options.limits.max_decoded_bytes = 1 << 24;
  auto doc = aseprite_load(data, size, options);
  if (!doc) {
    if (!aseprite_GetError()[0]) abort();  // a failure always says why
    return;
  }
  const size_t canvas = size_t(doc->width) * size_t(doc->height) * 4;
  for (const aseprite_frame &f : doc->frames)
    if (f.pixels.size() != canvas) abort();
  for (const aseprite_tag &t : doc->tags)
    if (t.from < 0 || t.from > t.to || size_t(t.to) >= doc->frames.size()) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  load_and_check(data, size);
  const auto doc = patched_seed(seeds(), data, size);
  if (!doc.empty()) load_and_check(doc.data(), doc.size());
  return 0;
}
