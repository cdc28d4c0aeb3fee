// The GUI's renderer on lavapipe: upload and draw of about 100,000 vertices
// into an offscreen target, waiting for the GPU each time (wall time).
// Run under a display server (xvfb-run -a).
#include "gui_gpu/gui_gpu.h"
#include <benchmark/benchmark.h>
#include "support/gui_context.h"

namespace {

// Builds one ImGui frame of 25,000 rectangles, then times sending that same draw data to the GPU
// in each iteration. The upload is recorded before the render pass opens, since SDL allows no copy
// pass inside one. The fence wait keeps iterations from overlapping, so each time covers the GPU's
// work as well as the recording.
void upload_and_draw(benchmark::State &state) {
  if (!SDL_Init(SDL_INIT_VIDEO)) {
    state.SkipWithError(SDL_GetError());
    return;
  }
  SDL_GPUDevice *device = SDL_CreateGPUDevice(SDL_GPU_SHADERFORMAT_SPIRV, false, nullptr);
  if (!device) {
    state.SkipWithError(SDL_GetError());
    return;
  }
  {
    // This scope ends gui's life before the device is destroyed and SDL quits below.
    gui_context gui;
    gui_gpu_init(device, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM, SDL_GPU_SAMPLECOUNT_1);
    SDL_GPUTextureCreateInfo info{};
    info.type = SDL_GPU_TEXTURETYPE_2D;
    info.format = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
    info.usage = SDL_GPU_TEXTUREUSAGE_COLOR_TARGET;
    info.width = 800;
    info.height = 600;
    info.layer_count_or_depth = 1;
    info.num_levels = 1;
    SDL_GPUTexture *target = SDL_CreateGPUTexture(device, &info);
    gui.frame([] {
      ImDrawList *dl = ImGui::GetForegroundDrawList();
      for (int i = 0; i < 25000; i++) {
        // Cells are 4 pixels apart, 200 to a row: i = 201 lands at (4, 4), and the 125 rows cover
        // 800 by 500, inside the target. Each plain rectangle takes four vertices.
        float x = static_cast<float>(i % 200) * 4, y = static_cast<float>(i / 200) * 4;
        dl->AddRectFilled(ImVec2(x, y), ImVec2(x + 3, y + 3), IM_COL32(i % 255, 80, 160, 255));
      }
    });
    ImDrawData *data = ImGui::GetDrawData();
    state.counters["vertices"] = data->TotalVtxCount;
    for (auto _ : state) {
      SDL_GPUCommandBuffer *cmd = SDL_AcquireGPUCommandBuffer(device);
      gui_gpu_upload(data, cmd);
      SDL_GPUColorTargetInfo color{};
      color.texture = target;
      color.load_op = SDL_GPU_LOADOP_CLEAR;
      color.store_op = SDL_GPU_STOREOP_STORE;
      SDL_GPURenderPass *pass = SDL_BeginGPURenderPass(cmd, &color, 1, nullptr);
      gui_gpu_draw(data, cmd, pass);
      SDL_EndGPURenderPass(pass);
      SDL_GPUFence *fence = SDL_SubmitGPUCommandBufferAndAcquireFence(cmd);
      SDL_WaitForGPUFences(device, true, &fence, 1);
      SDL_ReleaseGPUFence(device, fence);
    }
    SDL_ReleaseGPUTexture(device, target);
    gui_gpu_shutdown();
  }
  SDL_DestroyGPUDevice(device);
  SDL_Quit();
}

}  // namespace

BENCHMARK(upload_and_draw)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
