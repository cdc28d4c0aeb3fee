// The SDL_Surface class of the graphics module.
#pragma once
#include <SDL3/SDL.h>
#include <cstdint>
#include "quickjs.h"

// What releasing a surface object does: destroy the surface (SDL frees the
// pixels it allocated; pixels a caller lent stay theirs), also free pixels the
// host allocated with malloc, or nothing for a borrowed surface (a camera
// frame belongs to its camera).
enum surface_pixels { SURFACE_OWNED, SURFACE_OWNED_HOST_PIXELS, SURFACE_BORROWED };

struct surface_handle {
  SDL_Surface *surface;
  surface_pixels pixels;
};

extern JSClassID js_SDL_Surface_id;
JSValue SDL_Surface2js(JSContext *ctx, SDL_Surface *s, surface_pixels pixels = SURFACE_OWNED);
SDL_Surface *js2SDL_Surface(JSContext *ctx, JSValueConst v);
void SDL_Surface_free(JSRuntime *rt, surface_handle *h);
void js_SDL_Surface_finalizer(JSRuntime *rt, JSValue v);

// A surface over pixels from malloc, which it takes over: on failure they
// are freed and SDL's error tells why.
SDL_Surface *surface_over_host_pixels(int width, int height, SDL_PixelFormat format, uint8_t *pixels, int pitch);
// A new RGBA32 object over a malloc'd copy of width x height x 4 bytes;
// failures throw ("failed to create SDL_Surface: %s" when SDL refuses).
JSValue rgba_surface_copy(JSContext *ctx, int width, int height, const uint8_t *pixels);
