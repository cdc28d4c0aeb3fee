// The device lives for the process: once SDL has quit, releasing a GPU
// object touches neither the device nor the handle.
#include <gtest/gtest.h>
#include "support/gpu_device.h"

namespace {

class GpuLifetime : public gpu_test {};

TEST_F(GpuLifetime, ReleasesAfterSdlQuitDoNothing) {
  ASSERT_EQ(ac.run("var keep = [gpu.make_sampler(), gpu.make_quad(), gpu.texture({width: 4, height: 4, layers: 1,"
                   " mip_levels: 1, format: 'rgba8', sampler: true})];"
                   " var cmd = gpu.acquire_cmd_buffer(); gpu.upload(cmd, [keep[1].pos]); keep.push(cmd.submit()); 'made'"),
            "made");
  // A handle no device knows: releasing it on the device would crash.
  static char bogus[256];
  set_global(ac.ctx, "stray", SDL_GPUTexture2js(ac.ctx, reinterpret_cast<SDL_GPUTexture *>(bogus)));
  SDL_WaitForGPUIdle(global_gpu);
  SDL_Quit();
  EXPECT_EQ(release_device(), nullptr);
  EXPECT_EQ(ac.run("keep = stray = undefined; use_embed('js').gc(); 'released'"), "released");
}

}  // namespace
