// The one window, opened by vantrel.engine_start.
#pragma once
#include <SDL3/SDL.h>
#include "host/funclist.h"

// Set once by engine_start and kept for the life of the process.
extern SDL_Window *global_window;

// False, with an InternalError thrown, off the main thread: window,
// renderer, cursor and input calls are SDL video calls.
bool check_main_thread(JSContext *ctx);

JSValue js_engine_start(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv);
