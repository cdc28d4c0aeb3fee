// Frames read back as surfaces, checked at chosen points with a tolerance
// per channel; a frame that fails is saved as a PNG beside the tests.
#pragma once
#include <SDL3/SDL.h>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

struct rgb {
  int r, g, b;
};

struct expected_pixel {
  int x, y;
  rgb color;
};

// Opaque frames only: the readback formats differ in their alpha (ARGB or XRGB).
inline rgb pixel_at(SDL_Surface *s, int x, int y) {
  Uint8 r = 0, g = 0, b = 0, a = 0;
  SDL_ReadSurfacePixel(s, x, y, &r, &g, &b, &a);
  return {r, g, b};
}

inline std::string pixel_folder() { return std::string(VANTREL_BINARY_DIR) + "/tests/pixels"; }

// Writes the surface as <pixel folder>/<name>.png; the path, or why not.
inline std::string save_png(SDL_Surface *s, const std::string &name) {
  SDL_Surface *rgba = SDL_ConvertSurface(s, SDL_PIXELFORMAT_ABGR8888);
  if (!rgba) return std::string("(not saved: ") + SDL_GetError() + ")";
  std::filesystem::create_directories(pixel_folder());
  std::string path = pixel_folder() + "/" + name + ".png";
  int ok = stbi_write_png(path.c_str(), rgba->w, rgba->h, 4, rgba->pixels, rgba->pitch);
  SDL_DestroySurface(rgba);
  return ok ? path : "(not saved)";
}

// Empty when every point is within tolerance of its colour; else the
// mismatches and where the frame was saved.
inline std::string check_pixels(SDL_Surface *s, const std::vector<expected_pixel> &points, const std::string &name,
                                int tolerance = 12) {
  if (!s) return "no frame";
  std::ostringstream out;
  for (const expected_pixel &p : points) {
    rgb got = pixel_at(s, p.x, p.y);
    if (std::abs(got.r - p.color.r) > tolerance || std::abs(got.g - p.color.g) > tolerance ||
        std::abs(got.b - p.color.b) > tolerance)
      out << "(" << p.x << ", " << p.y << ") is " << got.r << "," << got.g << "," << got.b << " not " << p.color.r
          << "," << p.color.g << "," << p.color.b << "; ";
  }
  std::string failures = out.str();
  if (failures.empty()) return failures;
  return failures + "frame saved as " + save_png(s, name);
}
