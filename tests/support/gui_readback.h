// Offscreen colour targets for the developer GUI's renderer tests: a
// texture to draw into, its pixels read back with SDL's GPU download, and
// a region compared with one colour, the frame saved as a PNG when it
// differs. Include from one file per program (it includes failure_png.h).
#pragma once
#include <SDL3/SDL.h>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "support/failure_png.h"
#include "support/gpu_download.h"

inline SDL_GPUTexture *make_target(SDL_GPUDevice *device, SDL_GPUTextureFormat format, Uint32 w, Uint32 h) {
  SDL_GPUTextureCreateInfo info{};
  info.type = SDL_GPU_TEXTURETYPE_2D;
  info.format = format;
  info.usage = SDL_GPU_TEXTUREUSAGE_COLOR_TARGET | SDL_GPU_TEXTUREUSAGE_SAMPLER;
  info.width = w;
  info.height = h;
  info.layer_count_or_depth = 1;
  info.num_levels = 1;
  return SDL_CreateGPUTexture(device, &info);
}

// A small texture of one colour.
inline SDL_GPUTexture *solid_texture(SDL_GPUDevice *device, SDL_FColor colour) {
  SDL_GPUTexture *t = make_target(device, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM, 8, 8);
  SDL_GPUCommandBuffer *cmd = SDL_AcquireGPUCommandBuffer(device);
  SDL_GPUColorTargetInfo fill{};
  fill.texture = t;
  fill.load_op = SDL_GPU_LOADOP_CLEAR;
  fill.store_op = SDL_GPU_STOREOP_STORE;
  fill.clear_color = colour;
  SDL_EndGPURenderPass(SDL_BeginGPURenderPass(cmd, &fill, 1, nullptr));
  SDL_SubmitGPUCommandBuffer(cmd);
  return t;
}

// A render pass on the target, cleared to black.
inline SDL_GPURenderPass *begin_target_pass(SDL_GPUCommandBuffer *cmd, SDL_GPUTexture *target) {
  SDL_GPUColorTargetInfo color{};
  color.texture = target;
  color.load_op = SDL_GPU_LOADOP_CLEAR;
  color.store_op = SDL_GPU_STOREOP_STORE;
  color.clear_color = SDL_FColor{0, 0, 0, 1};
  return SDL_BeginGPURenderPass(cmd, &color, 1, nullptr);
}

// The target's pixels, 4 bytes each in the texture's own order, after
// everything the device was given has run.
inline std::vector<uint8_t> read_target(SDL_GPUDevice *device, SDL_GPUTexture *target, Uint32 w, Uint32 h) {
  return download_texture_of(device, target, w, h, static_cast<size_t>(w) * h * 4);
}

// A pixel as red, green, blue, alpha, whatever the target's byte order.
inline uint32_t rgba_at(const std::vector<uint8_t> &px, Uint32 w, int x, int y, bool bgra) {
  const uint8_t *p = &px[(static_cast<size_t>(y) * w + static_cast<size_t>(x)) * 4];
  uint8_t r = bgra ? p[2] : p[0], b = bgra ? p[0] : p[2];
  return (static_cast<uint32_t>(r) << 24) | (static_cast<uint32_t>(p[1]) << 16) | (static_cast<uint32_t>(b) << 8) | p[3];
}

// Empty when every pixel of the rect [x0, x1) x [y0, y1) is rgba (as
// 0xRRGGBBAA), else the first difference and where the frame was saved.
inline std::string check_region(const std::vector<uint8_t> &px, Uint32 w, Uint32 h, bool bgra, int x0, int y0, int x1,
                                int y1, uint32_t rgba, const std::string &name) {
  for (int y = y0; y < y1; y++) {
    for (int x = x0; x < x1; x++) {
      uint32_t got = rgba_at(px, w, x, y, bgra);
      if (got == rgba) continue;
      std::vector<uint8_t> rgba_px(px.size());
      for (size_t i = 0; i < px.size(); i += 4) {
        rgba_px[i] = bgra ? px[i + 2] : px[i];
        rgba_px[i + 1] = px[i + 1];
        rgba_px[i + 2] = bgra ? px[i] : px[i + 2];
        rgba_px[i + 3] = px[i + 3];
      }
      char what[128];
      snprintf(what, sizeof what, "pixel (%d, %d) is %08x, not %08x; ", x, y, got, rgba);
      return what + std::string("frame saved as ") +
             save_failure_png(name, rgba_px.data(), static_cast<int>(w), static_cast<int>(h), static_cast<int>(w * 4));
    }
  }
  return "";
}
