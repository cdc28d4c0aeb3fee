// SDL's video for tests that need a real display. The one X server of a test
// run refuses connections for a moment while dozens of tests connect at once,
// so a failed start is tried again before it counts.
#pragma once
#include <SDL3/SDL.h>

inline bool init_video_with_retries() {
  for (int attempt = 0; attempt < 30; attempt++) {
    if (SDL_Init(SDL_INIT_VIDEO)) return true;
    SDL_Delay(100);
  }
  return false;
}
