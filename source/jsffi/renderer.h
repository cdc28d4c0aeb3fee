// The window's 2D renderer: a renderer context draws in world coordinates
// through its copy of the camera block.
#pragma once
#include <SDL3/SDL.h>
#include "quickjs.h"
#include "render.h"

struct renderer_ctx {
  SDL_Renderer *renderer;
  // All zero until the first camera call.
  TransformBuffer camera;
};

// window.make_renderer(driver): the driver name is not used; SDL chooses.
JSValue js_window_make_renderer(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv);
