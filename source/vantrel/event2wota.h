#pragma once
#include <SDL3/SDL.h>
#include <cstdint>
#include "wota.h"

// The event record of one SDL event as a wota message owned by the caller.
uint64_t *event2wota(const SDL_Event *event);
// Pairs of the event's record, type and timestamp included.
int event2wota_count_props(const SDL_Event *event);
// Appends the record: its header with the pair count, then the pairs.
void event2wota_write(wota_buffer *wb, const SDL_Event *event, int pairs);
const char *event_type_to_string(uint32_t type);
const char *mouse_button_to_string(int button);
