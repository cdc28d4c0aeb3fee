#include "support/imgui_harness.h"
#include <gtest/gtest.h>
#include <unistd.h>
#include <filesystem>
#include "jsffi/classes.h"
#include "jsffi/gpu/gpu.h"
#include "jsffi/window.h"
#include "qjs_imgui.h"
#include "support/script_test.h"

SDL_GPUDevice *harness_device() {
  if (!global_gpu) global_gpu = SDL_CreateGPUDevice(SDL_GPU_SHADERFORMAT_SPIRV, false, nullptr);
  return global_gpu;
}

namespace {

void enter_scratch_folder() {
  static bool entered = false;
  if (entered) return;
  std::filesystem::path dir =
      std::filesystem::path(VANTREL_BINARY_DIR) / "tests" / "scratch" / ("gui-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  EXPECT_EQ(chdir(dir.c_str()), 0);
  entered = true;
}

}  // namespace

gui_harness::gui_harness(int width, int height) {
  enter_scratch_folder();
  std::filesystem::remove(".vantrel/imgui.ini");
  main_thread = SDL_GetCurrentThreadID();
  EXPECT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
  window = SDL_CreateWindow("gui harness", width, height, 0);
  EXPECT_NE(window, nullptr) << SDL_GetError();
  SDL_GPUDevice *device = harness_device();
  EXPECT_NE(device, nullptr) << SDL_GetError();
  EXPECT_TRUE(SDL_ClaimWindowForGPUDevice(device, window)) << SDL_GetError();
  // The objects' finalizers leave the process-wide window and device alone.
  global_window = window;
  actor = std::make_unique<actor_context>();
  JSContext *c = ctx();
  set_global(c, "imgui", js_imgui_use(c));
  set_global(c, "device", SDL_GPUDevice2js(c, device));
  set_global(c, "window", SDL_Window2js(c, window));
  actor->a.core.exception_handler = actor->eval("globalThis.reported = []; (function (e) { reported.push(String(e)); })");
  EXPECT_EQ(run("imgui.init(device, window)"), "undefined");
}

gui_harness::~gui_harness() {
  JS_FreeValue(ctx(), actor->a.core.exception_handler);
  actor->a.core.exception_handler = JS_UNDEFINED;
  actor.reset();
  SDL_ReleaseWindowFromGPUDevice(harness_device(), window);
  global_window = nullptr;
  SDL_DestroyWindow(window);
}

void gui_harness::begin_frame() { EXPECT_EQ(run("imgui.newframe()"), "undefined"); }

void gui_harness::end_frame() {
  SDL_GPUCommandBuffer *cmd = SDL_AcquireGPUCommandBuffer(harness_device());
  EXPECT_NE(cmd, nullptr) << SDL_GetError();
  set_global(ctx(), "cmd", SDL_GPUCommandBuffer2js(ctx(), cmd));
  EXPECT_EQ(run("imgui.prepend(cmd)"), "undefined");
  SDL_SubmitGPUCommandBuffer(cmd);
  run("cmd = undefined");
}

std::string gui_harness::frame(const std::string &js) {
  begin_frame();
  std::string out = run(js.empty() ? "undefined" : js);
  end_frame();
  return out;
}

void gui_harness::frames(int count, const std::string &js) {
  for (int i = 0; i < count; i++) frame(js);
}

bool gui_harness::send(SDL_Event &ev) {
  ev.common.timestamp = SDL_GetTicksNS();
  return gui_input(&ev);
}

void gui_harness::move(float x, float y) {
  SDL_Event ev{};
  ev.type = SDL_EVENT_MOUSE_MOTION;
  ev.motion.windowID = SDL_GetWindowID(window);
  ev.motion.x = x;
  ev.motion.y = y;
  send(ev);
}

void gui_harness::press(Uint8 button) {
  SDL_Event ev{};
  ev.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
  ev.button.windowID = SDL_GetWindowID(window);
  ev.button.button = button;
  ev.button.down = true;
  send(ev);
}

void gui_harness::release(Uint8 button) {
  SDL_Event ev{};
  ev.type = SDL_EVENT_MOUSE_BUTTON_UP;
  ev.button.windowID = SDL_GetWindowID(window);
  ev.button.button = button;
  send(ev);
}

void gui_harness::wheel(float y) {
  SDL_Event ev{};
  ev.type = SDL_EVENT_MOUSE_WHEEL;
  ev.wheel.windowID = SDL_GetWindowID(window);
  ev.wheel.y = y;
  send(ev);
}

void gui_harness::key(SDL_Keycode k, bool down) {
  SDL_Event ev{};
  ev.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
  ev.key.windowID = SDL_GetWindowID(window);
  ev.key.key = k;
  ev.key.down = down;
  send(ev);
}

void gui_harness::type(const char *text) {
  SDL_Event ev{};
  ev.type = SDL_EVENT_TEXT_INPUT;
  ev.text.windowID = SDL_GetWindowID(window);
  ev.text.text = text;
  send(ev);
}

std::string gui_harness::click(float x, float y, const std::string &js) {
  move(x, y);
  frame(js);
  press();
  frame(js);
  release();
  return frame(js);
}
