// The SDL GPU renderer back end of the developer GUI: a pipeline for one
// colour target format, the font atlas as a texture, vertex and index
// buffers grown as the draw data needs and uploaded through a cycled
// transfer buffer, and scissored draws of 16-bit indices with vertex offsets.
// Texture ids are SDL GPU textures. It serves the current ImGui context,
// which owns its state.
#pragma once
#include <SDL3/SDL.h>
#include <imgui.h>

// Makes the pipeline, sampler and font texture on the device, for render
// passes whose one colour target has this format and sample count. False,
// with SDL's error set, when the device refused one of them.
bool gui_gpu_init(SDL_GPUDevice *device, SDL_GPUTextureFormat format, SDL_GPUSampleCount samples);
void gui_gpu_shutdown();
// The colour target format and sample count the pipeline was made for;
// false before init.
bool gui_gpu_target(SDL_GPUTextureFormat *format, SDL_GPUSampleCount *samples);
// Uploads the draw data's vertices and indices in a copy pass of the
// command buffer, which must have no pass open.
void gui_gpu_upload(ImDrawData *data, SDL_GPUCommandBuffer *cmd);
// Records the draw data uploaded for this frame into the render pass of
// that command buffer; nothing when none was uploaded.
void gui_gpu_draw(ImDrawData *data, SDL_GPUCommandBuffer *cmd, SDL_GPURenderPass *pass);
