// Fuzz inputs as edits of known-good seeds: the first input byte picks a seed
// (its top bit also cuts it short to the length in the next two bytes), then
// each three bytes xor one byte of it (a 16-bit place, then the value).
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

inline std::vector<uint8_t> patched_seed(const std::vector<std::vector<uint8_t>> &seeds, const uint8_t *data,
                                         size_t size) {
  if (size == 0 || seeds.empty()) return {};
  std::vector<uint8_t> out = seeds[data[0] % seeds.size()];
  size_t at = 1;
  if (data[0] & 0x80 && size >= 3) {
    out.resize(std::min(out.size(), size_t(data[1] | data[2] << 8)));
    at = 3;
  }
  for (; at + 3 <= size && !out.empty(); at += 3) out[(data[at] | data[at + 1] << 8) % out.size()] ^= data[at + 2];
  return out;
}
