// The SDL_Surface class: a surface and who owns its pixels.
#include "jsffi/graphics/surface.h"
#include <cstdlib>
#include "jsffi/classes.h"

JSClassID js_SDL_Surface_id = 0;

void SDL_Surface_free(JSRuntime *rt, surface_handle *h) {
  if (!h) return;
  SDL_Surface *s = h->surface;
  if (h->pixels == SURFACE_OWNED) {
    SDL_DestroySurface(s);
  } else if (h->pixels == SURFACE_OWNED_HOST_PIXELS) {
    // Someone else holding the surface still uses the pixels.
    void *pixels = s->pixels;
    bool last = s->refcount <= 1;
    SDL_DestroySurface(s);
    if (last) free(pixels);
  }
  delete h;
}

void js_SDL_Surface_finalizer(JSRuntime *rt, JSValue v) {
  auto *h = static_cast<surface_handle *>(JS_GetOpaque(v, js_SDL_Surface_id));
  report_release(h, "SDL_Surface");
  SDL_Surface_free(rt, h);
}

JSValue SDL_Surface2js(JSContext *ctx, SDL_Surface *s, surface_pixels pixels) {
  return wrap_native(ctx, js_SDL_Surface_id, new surface_handle{s, pixels}, SDL_Surface_free, "SDL_Surface");
}

SDL_Surface *js2SDL_Surface(JSContext *ctx, JSValueConst v) {
  auto *h = static_cast<surface_handle *>(JS_GetOpaque(v, js_SDL_Surface_id));
  return h ? h->surface : nullptr;
}

NATIVE_CLASS_RECORD(SDL_Surface)
