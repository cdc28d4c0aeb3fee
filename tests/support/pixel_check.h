// Frames read back as surfaces, checked at chosen points with a tolerance
// per channel; a frame that fails is saved as a PNG beside the tests. And
// the two-colour surfaces the drawing tests draw from.
#pragma once
#include <SDL3/SDL.h>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>
#include "jsffi/graphics/surface.h"
#include "support/actor_context.h"

#include "support/failure_png.h"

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

// Writes the surface as a failure PNG named name; the path, or why not.
inline std::string save_png(SDL_Surface *s, const std::string &name) {
  SDL_Surface *rgba = SDL_ConvertSurface(s, SDL_PIXELFORMAT_ABGR8888);
  if (!rgba) return std::string("(not saved: ") + SDL_GetError() + ")";
  std::string path = save_failure_png(name, static_cast<const uint8_t *>(rgba->pixels), rgba->w, rgba->h, rgba->pitch);
  SDL_DestroySurface(rgba);
  return path.empty() ? "(not saved)" : path;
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

// The frame that the script expression read gives (an SDL_Surface object),
// checked as check_pixels does.
inline std::string check_frame(actor_context &ac, const char *read, const std::vector<expected_pixel> &points,
                               const std::string &name) {
  JSValue image = ac.eval(read);
  if (JS_IsException(image)) {
    JS_FreeValue(ac.ctx, JS_GetException(ac.ctx));
    return std::string(read) + " threw";
  }
  std::string result = check_pixels(js2SDL_Surface(ac.ctx, image), points, name);
  JS_FreeValue(ac.ctx, image);
  return result;
}

// A w x h surface object, red in its first half and blue in the other: the
// left half when across, else the top half.
inline JSValue halves_surface(JSContext *ctx, int w, int h, bool across) {
  SDL_Surface *s = SDL_CreateSurface(w, h, SDL_PIXELFORMAT_RGBA32);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      bool red = across ? 2 * x < w : 2 * y < h;
      SDL_WriteSurfacePixel(s, x, y, red ? 255 : 0, 0, red ? 0 : 255, 255);
    }
  return SDL_Surface2js(ctx, s);
}
