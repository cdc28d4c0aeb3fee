// The input module (cursor, capture, key names, modifier and mouse state)
// and colour cursors.
#pragma once
#include <SDL3/SDL.h>
#include "quickjs.h"

// graphics.make_cursor(surface, hotspot)
JSValue js_make_cursor(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv);

// State objects of the input module, from SDL's modifier and button masks.
JSValue modifier_state(JSContext *ctx, SDL_Keymod mods);
JSValue mouse_state(JSContext *ctx, float x, float y, SDL_MouseButtonFlags buttons);
