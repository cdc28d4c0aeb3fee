// Reading GPU resources back in tests: a copy pass into a download
// transfer buffer, waited for, then mapped.
#pragma once
#include <SDL3/SDL.h>
#include <cstdint>
#include <cstring>
#include <vector>

// Mip 0 of a texture of the device, rows packed: bytes_per_row x rows bytes,
// after everything the device was given has run. Compressed textures give
// their blocks.
inline std::vector<uint8_t> download_texture_of(SDL_GPUDevice *device, SDL_GPUTexture *t, uint32_t w, uint32_t h,
                                                size_t bytes) {
  std::vector<uint8_t> out(bytes);
  SDL_GPUTransferBufferCreateInfo info = {SDL_GPU_TRANSFERBUFFERUSAGE_DOWNLOAD, static_cast<Uint32>(bytes), 0};
  SDL_GPUTransferBuffer *tb = SDL_CreateGPUTransferBuffer(device, &info);
  SDL_GPUCommandBuffer *cmd = SDL_AcquireGPUCommandBuffer(device);
  SDL_GPUCopyPass *pass = SDL_BeginGPUCopyPass(cmd);
  SDL_GPUTextureRegion from{};
  from.texture = t;
  from.w = w;
  from.h = h;
  from.d = 1;
  SDL_GPUTextureTransferInfo to = {tb, 0, 0, 0};
  SDL_DownloadFromGPUTexture(pass, &from, &to);
  SDL_EndGPUCopyPass(pass);
  SDL_GPUFence *fence = SDL_SubmitGPUCommandBufferAndAcquireFence(cmd);
  SDL_WaitForGPUFences(device, true, &fence, 1);
  SDL_ReleaseGPUFence(device, fence);
  void *map = SDL_MapGPUTransferBuffer(device, tb, false);
  memcpy(out.data(), map, bytes);
  SDL_UnmapGPUTransferBuffer(device, tb);
  SDL_ReleaseGPUTransferBuffer(device, tb);
  return out;
}
