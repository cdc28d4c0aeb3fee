// The one window, opened by vantrel.engine_start, and the cursor constructor.
#pragma once
#include <SDL3/SDL.h>
#include "jsffi/funclist.h"

// Set once by engine_start and kept for the life of the process.
extern SDL_Window *global_window;

// The members of SDL_Window objects.
extern const js_member_list window_members;

// False, with an InternalError thrown, off the main thread: window,
// renderer, cursor and input calls are SDL video calls.
bool check_main_thread(JSContext *ctx);

JSValue js_engine_start(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv);
// graphics.make_cursor(surface, hotspot)
JSValue js_make_cursor(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv);
JSValue js_input_use(JSContext *ctx);

// State objects of the input module, from SDL's modifier and button masks.
JSValue modifier_state(JSContext *ctx, SDL_Keymod mods);
JSValue mouse_state(JSContext *ctx, float x, float y, SDL_MouseButtonFlags buttons);
