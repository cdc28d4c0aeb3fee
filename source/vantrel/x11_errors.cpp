// Xlib is SDL's, loaded at run time: its functions are looked up in the
// library SDL loaded, and the engine links no X library of its own.
#include "vantrel/x11_errors.h"
#include <SDL3/SDL.h>
#include <X11/Xlib.h>
#include <cstring>

namespace {

typedef XErrorHandler (*set_error_handler_fn)(XErrorHandler);
typedef int (*get_error_text_fn)(Display *, int, char *, int);

// Held for the life of the process, so the handler stays in place when SDL
// quits its video and starts it again.
SDL_SharedObject *xlib = nullptr;
get_error_text_fn error_text = nullptr;

int report_error(Display *display, XErrorEvent *e) {
  char text[160] = "unknown error";
  if (error_text) error_text(display, e->error_code, text, sizeof text);
  SDL_LogError(SDL_LOG_CATEGORY_VIDEO, "X error ignored: %s (request %d.%d on resource 0x%lx)", text,
              e->request_code, e->minor_code, e->resourceid);
  return 0;
}

}  // namespace

bool report_x11_errors() {
  const char *driver = SDL_GetCurrentVideoDriver();
  if (!driver || strcmp(driver, "x11") != 0) return false;
  if (!xlib) xlib = SDL_LoadObject("libX11.so.6");
  if (!xlib) return false;
  auto set_handler = reinterpret_cast<set_error_handler_fn>(SDL_LoadFunction(xlib, "XSetErrorHandler"));
  error_text = reinterpret_cast<get_error_text_fn>(SDL_LoadFunction(xlib, "XGetErrorText"));
  if (!set_handler) return false;
  set_handler(report_error);
  return true;
}
