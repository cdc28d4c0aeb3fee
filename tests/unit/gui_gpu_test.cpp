// The SDL GPU renderer back end on a Vulkan device of its own (lavapipe
// under Xvfb): ImGui frames drawn into an offscreen target, read back.
#include "gui_gpu/gui_gpu.h"
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>
#include "support/gui_context.h"
#include "support/gui_readback.h"
#include "support/video_init.h"

namespace {

// Target, readback and region checks share this size, so a rectangle from (0, 0) to (800, 600)
// covers every pixel of the target.
const Uint32 W = 800, H = 600;
// Passed both to the back end's init and to the target's creation, since a pipeline's colour
// format has to match the texture it draws into.
const SDL_GPUTextureFormat FORMAT = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;

// The device is static and serves the whole suite, while the back end and the target are made anew
// for each test, so state uploaded by one test can't show up in the next.
class GuiGpu : public ::testing::Test {
 protected:
  static SDL_GPUDevice *device;
  gui_context gui;
  SDL_GPUTexture *target = nullptr;

  static void SetUpTestSuite() {
    ASSERT_TRUE(init_video_with_retries()) << SDL_GetError();
    device = SDL_CreateGPUDevice(SDL_GPU_SHADERFORMAT_SPIRV, false, nullptr);
    ASSERT_NE(device, nullptr) << SDL_GetError();
  }
  static void TearDownTestSuite() {
    // The device goes before SDL_Quit, because it belongs to the video subsystem that SDL_Quit
    // closes.
    SDL_DestroyGPUDevice(device);
    SDL_Quit();
  }

  void SetUp() override {
    ASSERT_TRUE(gui_gpu_init(device, FORMAT, SDL_GPU_SAMPLECOUNT_1)) << SDL_GetError();
    target = make_target(device, FORMAT, W, H);
    ASSERT_NE(target, nullptr);
  }
  void TearDown() override {
    // The back end is shut down while the device is still alive. A test that shuts it down itself
    // starts it again before it ends.
    gui_gpu_shutdown();
    SDL_ReleaseGPUTexture(device, target);
  }

  // A frame of draw() in the full-screen window, uploaded and drawn into
  // the target; its pixels.
  std::vector<uint8_t> draw_frame(const std::function<void()> &draw) {
    gui.frame(draw);
    SDL_GPUCommandBuffer *cmd = SDL_AcquireGPUCommandBuffer(device);
    // The upload is recorded before the render pass opens: SDL GPU doesn't allow a copy pass
    // inside a render pass.
    gui_gpu_upload(ImGui::GetDrawData(), cmd);
    SDL_GPURenderPass *pass = begin_target_pass(cmd, target);
    gui_gpu_draw(ImGui::GetDrawData(), cmd, pass);
    SDL_EndGPURenderPass(pass);
    // Submitted before the readback, which is handed the device and the target but not this
    // command buffer.
    SDL_SubmitGPUCommandBuffer(cmd);
    return read_target(device, target, W, H);
  }

  std::string region(const std::vector<uint8_t> &px, int x0, int y0, int x1, int y1, uint32_t rgba) {
    // An empty string means the region matched. The running test's name goes along with the
    // pixels.
    return check_region(px, W, H, false, x0, y0, x1, y1, rgba, ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
};

SDL_GPUDevice *GuiGpu::device = nullptr;

// The foreground list belongs to no window, so coordinates are absolute and no window's padding or
// clipping shifts the shapes.
ImDrawList *foreground() { return ImGui::GetForegroundDrawList(); }

TEST_F(GuiGpu, FilledRectHasItsColourExactly) {
  auto px = draw_frame([] { foreground()->AddRectFilled(ImVec2(100, 120), ImVec2(200, 180), IM_COL32(255, 128, 64, 255)); });
  // Expected colours read as 0xRRGGBBAA: 255, 128, 64, 255 becomes ff 80 40 ff. The region stays
  // one pixel inside the rectangle, leaving its edges out of the check.
  EXPECT_EQ(region(px, 101, 121, 199, 179, 0xff8040ff), "");
  EXPECT_EQ(region(px, 201, 121, 260, 179, 0x000000ff), "") << "nothing beyond it";
}

TEST_F(GuiGpu, ClipRectsBecomeScissors) {
  auto px = draw_frame([] {
    // The last argument, false, makes this rectangle replace the current clip rather than
    // intersect with it.
    foreground()->PushClipRect(ImVec2(300, 300), ImVec2(350, 340), false);
    // The fill covers the whole target, so nothing but the scissor can limit it to the 50 by 40
    // clip area.
    foreground()->AddRectFilled(ImVec2(0, 0), ImVec2(800, 600), IM_COL32(10, 200, 30, 255));
    foreground()->PopClipRect();
  });
  EXPECT_EQ(region(px, 300, 300, 350, 340, 0x0ac81eff), "");
  EXPECT_EQ(region(px, 351, 300, 400, 340, 0x000000ff), "");
  EXPECT_EQ(region(px, 300, 341, 350, 380, 0x000000ff), "");
}

TEST_F(GuiGpu, ImagesAreTexturesByHandle) {
  SDL_GPUTexture *texture = solid_texture(device, SDL_FColor{0, 0, 1, 1});
  // The texture pointer itself serves as the ImTextureID; there is no registration step.
  auto px = draw_frame([&] { foreground()->AddImage(static_cast<ImTextureID>(texture), ImVec2(40, 40), ImVec2(140, 90)); });
  // Released after the frame was submitted and read back, because the draw data holds the bare
  // handle.
  SDL_ReleaseGPUTexture(device, texture);
  EXPECT_EQ(region(px, 41, 41, 139, 89, 0x0000ffff), "");
}

// Past 65,536 vertices a draw list's commands carry vertex offsets for
// their 16-bit indices.
TEST_F(GuiGpu, LongDrawListsUseVertexOffsets) {
  auto px = draw_frame([] {
    ImDrawList *dl = foreground();
    // Four vertices a rectangle make 120,000, well past what a 16-bit index reaches. They pile up
    // in one corner pixel, away from the region checked below.
    for (int i = 0; i < 30000; i++) dl->AddRectFilled(ImVec2(0, 0), ImVec2(1, 1), IM_COL32(90, 90, 90, 255));
    // Its vertices come after those 120,000, so it lands in its place only if the draw call
    // applies the vertex offset.
    dl->AddRectFilled(ImVec2(500, 400), ImVec2(560, 450), IM_COL32(200, 20, 220, 255));
  });
  // The draw data stays valid until the next ImGui frame starts, so it can be examined after
  // drawing.
  ImDrawData *data = ImGui::GetDrawData();
  ASSERT_GT(data->TotalVtxCount, 1 << 16);
  bool offset = false;
  for (ImDrawList *l : data->CmdLists)
    for (const ImDrawCmd &c : l->CmdBuffer) offset = offset || c.VtxOffset > 0;
  EXPECT_TRUE(offset);
  EXPECT_EQ(region(px, 501, 401, 559, 449, 0xc814dcff), "");
}

TEST_F(GuiGpu, WidgetsAndTextDraw) {
  auto px = draw_frame([] {
    ImGui::Button("a button with text");
    ImGui::Text("some text");
  });
  int lit = 0;
  // Steps one pixel, four bytes, at a time and looks at the red byte. A count is used because
  // exact glyph shapes depend on the font.
  for (size_t i = 0; i < px.size(); i += 4) lit += px[i] > 100;
  EXPECT_GT(lit, 100) << "glyphs from the font texture";
}

TEST_F(GuiGpu, NothingUploadedDrawsNothing) {
  gui.frame([] { foreground()->AddRectFilled(ImVec2(0, 0), ImVec2(800, 600), IM_COL32_WHITE); });
  SDL_GPUCommandBuffer *cmd = SDL_AcquireGPUCommandBuffer(device);
  SDL_GPURenderPass *pass = begin_target_pass(cmd, target);
  // The draw data has commands but no upload came before them, so the target must keep its clear
  // colour, opaque black.
  gui_gpu_draw(ImGui::GetDrawData(), cmd, pass);
  SDL_EndGPURenderPass(pass);
  SDL_SubmitGPUCommandBuffer(cmd);
  auto px = read_target(device, target, W, H);
  EXPECT_EQ(region(px, 0, 0, 800, 600, 0x000000ff), "");
}

// SetUp has already made the first init.
TEST_F(GuiGpu, SecondInitIsRefused) { EXPECT_FALSE(gui_gpu_init(device, FORMAT, SDL_GPU_SAMPLECOUNT_1)); }

TEST_F(GuiGpu, KnowsTheTargetItWasMadeFor) {
  // Both variables start with values other than the expected ones, so the checks pass only if the
  // call writes them.
  SDL_GPUTextureFormat format = SDL_GPU_TEXTUREFORMAT_INVALID;
  SDL_GPUSampleCount samples = SDL_GPU_SAMPLECOUNT_8;
  ASSERT_TRUE(gui_gpu_target(&format, &samples));
  EXPECT_EQ(format, FORMAT);
  EXPECT_EQ(samples, SDL_GPU_SAMPLECOUNT_1);
  gui_gpu_shutdown();
  EXPECT_FALSE(gui_gpu_target(&format, &samples)) << "not after shutdown";
  // A different format and sample count show that the answer follows the latest init. This also
  // leaves TearDown a running back end to shut down.
  ASSERT_TRUE(gui_gpu_init(device, SDL_GPU_TEXTUREFORMAT_B8G8R8A8_UNORM, SDL_GPU_SAMPLECOUNT_4)) << SDL_GetError();
  ASSERT_TRUE(gui_gpu_target(&format, &samples));
  EXPECT_EQ(format, SDL_GPU_TEXTUREFORMAT_B8G8R8A8_UNORM);
  EXPECT_EQ(samples, SDL_GPU_SAMPLECOUNT_4);
}

}  // namespace
