// The SDL_Surface class: a surface and who owns its pixels.
#include "jsffi/graphics/surface.h"
#include <cstdlib>
#include "jsffi/classes.h"

JSClassID js_SDL_Surface_id = 0;

void surface_give_back(surface_handle *h) {
  SDL_Surface *s = h->surface;
  surface_lender lender = h->lender;
  h->surface = nullptr;
  h->lender = {};
  if (s && lender.give_back) lender.give_back(lender.owner, s);
}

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
  } else {
    surface_give_back(h);
  }
  delete h;
}

void js_SDL_Surface_finalizer(JSRuntime *rt, JSValue v) {
  auto *h = static_cast<surface_handle *>(JS_GetOpaque(v, js_SDL_Surface_id));
  report_release(h, "SDL_Surface");
  SDL_Surface_free(rt, h);
}

JSValue SDL_Surface2js(JSContext *ctx, SDL_Surface *s, surface_pixels pixels) {
  return wrap_native(ctx, js_SDL_Surface_id, new surface_handle{s, pixels, {}}, SDL_Surface_free, "SDL_Surface");
}

JSValue lent_surface2js(JSContext *ctx, SDL_Surface *s, surface_lender lender) {
  return wrap_native(ctx, js_SDL_Surface_id, new surface_handle{s, SURFACE_BORROWED, lender}, SDL_Surface_free,
                     "SDL_Surface");
}

surface_handle *js2surface_handle(JSContext *ctx, JSValueConst v) {
  return static_cast<surface_handle *>(JS_GetOpaque(v, js_SDL_Surface_id));
}

SDL_Surface *js2SDL_Surface(JSContext *ctx, JSValueConst v) {
  surface_handle *h = js2surface_handle(ctx, v);
  return h ? h->surface : nullptr;
}

NATIVE_CLASS_RECORD(SDL_Surface)
