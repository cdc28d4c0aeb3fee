// The GPU classes: device, resources, command buffers and passes.
#pragma once
#include <SDL3/SDL.h>

// The process-wide GPU device, made by the window's make_gpu.
extern SDL_GPUDevice *global_gpu;
