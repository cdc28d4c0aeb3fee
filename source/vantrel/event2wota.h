#pragma once
#include <SDL3/SDL.h>
#include <cstdint>

// The event record of one SDL event as a wota message owned by the caller.
uint64_t *event2wota(const SDL_Event *event);
