// SDL's video for tests that need a real display, started as the engine
// starts it: X protocol errors are reported, not fatal. The one X server of a
// test run refuses connections for a moment while dozens of tests connect at
// once, so a failed start is tried again before it counts.
#pragma once
#include <SDL3/SDL.h>
#include "vantrel/x11_errors.h"

inline bool init_video_with_retries() {
  for (int attempt = 0; attempt < 30; attempt++) {
    if (SDL_Init(SDL_INIT_VIDEO)) {
      report_x11_errors();
      return true;
    }
    SDL_Delay(100);
  }
  return false;
}
