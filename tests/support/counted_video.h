// The counted videos of tests/fixtures/mpeg (see make.sh there): frame k of
// each is one flat colour coded from k, so a test can tell which frame it was
// handed from any pixel.
#pragma once
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace counted_video {

const int FRAMES = 50;
const double FPS = 25;
const int WIDTH = 64, HEIGHT = 48;

inline std::string fixture_path(const std::string &name) {
  return std::string(VANTREL_SOURCE_DIR) + "/tests/fixtures/mpeg/" + name;
}

inline std::vector<uint8_t> read_fixture(const std::string &name) {
  std::ifstream in(fixture_path(name), std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), {}};
}

struct rgb {
  int r, g, b;
};

inline rgb colour_of(int k) { return {32 + 48 * (k % 5), 32 + 48 * (k / 5 % 5), 64 + 128 * (k / 25 % 2)}; }

// The largest channel difference between a colour and an RGBA pixel.
inline int distance(rgb a, const uint8_t *p) {
  return std::max({std::abs(a.r - p[0]), std::abs(a.g - p[1]), std::abs(a.b - p[2])});
}

// The frame whose colour is nearest the centre of packed RGBA rows, or -1.
inline int frame_index(const uint8_t *px, int width, int height) {
  const uint8_t *centre = px + (static_cast<size_t>(height / 2) * width + width / 2) * 4;
  int best = -1, best_distance = 256;
  for (int k = 0; k < FRAMES; ++k) {
    int d = distance(colour_of(k), centre);
    if (d < best_distance) best = k, best_distance = d;
  }
  return best;
}

// Every pixel within a few steps of frame k's colour.
inline bool flat(const uint8_t *px, int width, int height, int k) {
  for (size_t i = 0; i < static_cast<size_t>(width) * height * 4; i += 4)
    if (k < 0 || distance(colour_of(k), px + i) > 10) return false;
  return true;
}

inline bool opaque(const uint8_t *px, int width, int height) {
  for (size_t i = 0; i < static_cast<size_t>(width) * height * 4; i += 4)
    if (px[i + 3] != 255) return false;
  return true;
}

}  // namespace counted_video
