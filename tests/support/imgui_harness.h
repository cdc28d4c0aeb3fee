// The developer GUI in a real actor context: a window claimed by a Vulkan
// device, the GUI made by the script's init, synthetic SDL events through
// gui_input, and script snippets run inside a frame. What callbacks throw is
// collected in the global `reported`.
#pragma once
#include <SDL3/SDL.h>
#include <memory>
#include <string>
#include "support/actor_context.h"

// Each test process keeps its GUI settings file in a scratch folder of its
// own, made the working directory on first use; every harness starts
// without one.
// The process's one device for these tests (the engine's global_gpu); made
// on first use, never destroyed.
SDL_GPUDevice *harness_device();

struct gui_harness {
  std::unique_ptr<actor_context> actor;
  SDL_Window *window = nullptr;

  // Throws std::runtime_error, saying why, when the window, the device or
  // the GUI cannot be made: no test goes on with half a GUI.
  explicit gui_harness(int width = 800, int height = 600);
  ~gui_harness();
  gui_harness(const gui_harness &) = delete;
  gui_harness &operator=(const gui_harness &) = delete;

  JSContext *ctx() { return actor->ctx; }
  std::string run(const std::string &js) { return actor->run(js.c_str()); }
  // One frame: newframe, the snippet, then prepend on a command buffer of
  // the device's that is submitted without a render pass. The snippet's result, or what it
  // threw as "Name: message"; "harness: ..." when a frame step failed.
  std::string frame(const std::string &js = "");
  // Runs the frame once more for each of count.
  void frames(int count, const std::string &js = "");
  // The two halves of a frame, for looking at the GUI between them; empty,
  // or what went wrong.
  std::string begin_frame();
  std::string end_frame();

  // Input through gui_input; the next frame sees it.
  SDL_Event event(SDL_EventType type);
  bool send(SDL_Event &ev);
  void move(float x, float y);
  void press(Uint8 button = SDL_BUTTON_LEFT);
  void release(Uint8 button = SDL_BUTTON_LEFT);
  void wheel(float y);
  void key(SDL_Keycode k, bool down);
  void type(const char *text);
  // A left click at (x, y): a frame to move, one to press, one to release,
  // each drawing js; the result of the release frame.
  std::string click(float x, float y, const std::string &js);

 private:
  void take_down();
};
