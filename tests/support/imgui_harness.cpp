/*
 * Drives the script-facing GUI through real frames, with one device shared by the whole process
 * and a window and actor per harness. The constructor builds window, claim, actor and script
 * globals in that order, and take_down undoes them in reverse. Input helpers fill an SDL event and
 * hand it to gui_input at once, and a later frame lets the script react. Script calls report as
 * text, where "undefined" means that a step succeeded.
 */
#include "support/imgui_harness.h"
#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include "jsffi/classes.h"
#include "jsffi/gpu/gpu.h"
#include "jsffi/window.h"
#include "qjs_imgui.h"
#include "support/script_test.h"
#include "support/video_init.h"

SDL_GPUDevice *harness_device() {
  // A failed creation leaves global_gpu null, so the next call tries again.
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
  // Stays false when chdir fails, so the next harness retries.
  entered = chdir(dir.c_str()) == 0;
}

}  // namespace

gui_harness::gui_harness(int width, int height) {
  enter_scratch_folder();
  // The path is relative, so this must follow the change of folder; a file that isn't there is no
  // error.
  std::filesystem::remove(".vantrel/imgui.ini");
  main_thread = SDL_GetCurrentThreadID();
  if (!init_video_with_retries()) throw std::runtime_error(std::string("gui harness: SDL_Init: ") + SDL_GetError());
  window = SDL_CreateWindow("gui harness", width, height, 0);
  SDL_GPUDevice *device = harness_device();
  if (!window || !device || !SDL_ClaimWindowForGPUDevice(device, window)) {
    // The message is copied before SDL_DestroyWindow, which could replace SDL's error text.
    std::string why = std::string("gui harness: no window on a GPU device: ") + SDL_GetError();
    SDL_DestroyWindow(window);
    throw std::runtime_error(why);
  }
  // The objects' finalizers leave the process-wide window and device alone.
  global_window = window;
  actor = std::make_unique<actor_context>();
  JSContext *c = ctx();
  set_global(c, "imgui", js_imgui_use(c));
  set_global(c, "device", SDL_GPUDevice2js(c, device));
  set_global(c, "window", SDL_Window2js(c, window));
  actor->a.core.exception_handler = actor->eval("globalThis.reported = []; (function (e) { reported.push(String(e)); })");
  std::string init = run("imgui.init(device, window)");
  if (init != "undefined") {
    // A constructor that throws never reaches the destructor, so the teardown is called by hand.
    take_down();
    throw std::runtime_error("gui harness: init: " + init);
  }
}

gui_harness::~gui_harness() { take_down(); }

void gui_harness::take_down() {
  // The handler is freed first because ctx() reads through actor, which is gone after the reset.
  JS_FreeValue(ctx(), actor->a.core.exception_handler);
  actor->a.core.exception_handler = JS_UNDEFINED;
  actor.reset();
  SDL_ReleaseWindowFromGPUDevice(harness_device(), window);
  global_window = nullptr;
  SDL_DestroyWindow(window);
}

std::string gui_harness::begin_frame() {
  std::string r = run("imgui.newframe()");
  return r == "undefined" ? "" : "newframe: " + r;
}

std::string gui_harness::end_frame() {
  // The finally block submits the command buffer even when prepend throws, and the exception still
  // reaches run as text.
  std::string r = run("(() => { var cmd = device.acquire_cmd_buffer(); try { imgui.prepend(cmd); }"
                      " finally { cmd.submit(); } })()");
  return r == "undefined" ? "" : "prepend: " + r;
}

std::string gui_harness::frame(const std::string &js) {
  std::string begun = begin_frame();
  std::string out = run(js.empty() ? "undefined" : js);
  // Runs even after a failed newframe or snippet. A failed step replaces the snippet's result: a
  // newframe throwing "Error: x" alone gives "harness: newframe: Error: x".
  std::string ended = end_frame();
  return begun.empty() && ended.empty() ? out : "harness: " + begun + ended;
}

void gui_harness::frames(int count, const std::string &js) {
  // Results are dropped, so call frame() where a snippet's error matters.
  for (int i = 0; i < count; i++) frame(js);
}

bool gui_harness::send(SDL_Event &ev) {
  ev.common.timestamp = SDL_GetTicksNS();
  return gui_input(&ev);
}

// Input events all keep their window where window events do.
SDL_Event gui_harness::event(SDL_EventType type) {
  SDL_Event ev{};
  ev.type = type;
  ev.window.windowID = SDL_GetWindowID(window);
  return ev;
}

void gui_harness::move(float x, float y) {
  SDL_Event ev = event(SDL_EVENT_MOUSE_MOTION);
  ev.motion.x = x;
  ev.motion.y = y;
  send(ev);
}

void gui_harness::press(Uint8 button) {
  SDL_Event ev = event(SDL_EVENT_MOUSE_BUTTON_DOWN);
  ev.button.button = button;
  ev.button.down = true;
  send(ev);
}

void gui_harness::release(Uint8 button) {
  SDL_Event ev = event(SDL_EVENT_MOUSE_BUTTON_UP);
  ev.button.button = button;
  // down stays false from the zeroed event.
  send(ev);
}

void gui_harness::wheel(float y) {
  SDL_Event ev = event(SDL_EVENT_MOUSE_WHEEL);
  ev.wheel.y = y;
  send(ev);
}

void gui_harness::key(SDL_Keycode k, bool down) {
  SDL_Event ev = event(down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP);
  // Only the keycode is set; scancode and modifiers stay zero.
  ev.key.key = k;
  ev.key.down = down;
  send(ev);
}

void gui_harness::type(const char *text) {
  SDL_Event ev = event(SDL_EVENT_TEXT_INPUT);
  // The event borrows the caller's pointer, without a copy.
  ev.text.text = text;
  send(ev);
}

// Press and release get separate frames so that the GUI sees both states; js should draw the same
// widgets in all three, and only the last result is returned.
std::string gui_harness::click(float x, float y, const std::string &js) {
  move(x, y);
  frame(js);
  press();
  frame(js);
  release();
  return frame(js);
}
