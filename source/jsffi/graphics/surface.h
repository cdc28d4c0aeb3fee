// The SDL_Surface class of the graphics module.
#pragma once
#include <SDL3/SDL.h>
#include <cstdint>
#include "quickjs.h"

// What releasing a surface object does: destroy the surface (SDL frees the
// pixels it allocated; pixels a caller lent stay theirs), also free pixels the
// host allocated with malloc, or nothing for a borrowed surface (a camera
// frame belongs to its camera) but telling its lender, if it has one.
enum surface_pixels { SURFACE_OWNED, SURFACE_OWNED_HOST_PIXELS, SURFACE_BORROWED };

// Who lent a borrowed surface: given it back when its object lets it go.
struct surface_lender {
  void (*give_back)(void *owner, SDL_Surface *s);
  void *owner;
};

struct surface_handle {
  SDL_Surface *surface;  // null once given back
  surface_pixels pixels;
  surface_lender lender;
};

extern JSClassID js_SDL_Surface_id;
JSValue SDL_Surface2js(JSContext *ctx, SDL_Surface *s, surface_pixels pixels = SURFACE_OWNED);
// A borrowed surface that goes back to its lender when the object is
// released or the surface given back, whichever comes first.
JSValue lent_surface2js(JSContext *ctx, SDL_Surface *s, surface_lender lender);
SDL_Surface *js2SDL_Surface(JSContext *ctx, JSValueConst v);
// The object's record, or null for a value of another class.
surface_handle *js2surface_handle(JSContext *ctx, JSValueConst v);
// Gives a lent surface back now; the object refers to no surface from then on.
void surface_give_back(surface_handle *h);
void SDL_Surface_free(JSRuntime *rt, surface_handle *h);
void js_SDL_Surface_finalizer(JSRuntime *rt, JSValue v);

// A surface over pixels from malloc, which it takes over: on failure they
// are freed and SDL's error tells why.
SDL_Surface *surface_over_host_pixels(int width, int height, SDL_PixelFormat format, uint8_t *pixels, int pitch);
// A new RGBA32 object over a malloc'd copy of width x height x 4 bytes;
// failures throw ("failed to create SDL_Surface: %s" when SDL refuses).
JSValue rgba_surface_copy(JSContext *ctx, int width, int height, const uint8_t *pixels);
