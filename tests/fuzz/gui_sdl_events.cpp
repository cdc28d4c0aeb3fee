// The SDL3 platform back end on events made from arbitrary bytes: the first
// byte of each record picks an event the back end reads, the next fill its
// fields (coordinates and wheel steps as raw floats, NaN and infinities
// included; text as bytes up to a zero). Frames with a text input, buttons
// and a scrolling region run between records. Nothing may crash, and
// nothing the GUI turns into integers may overflow.
#include <cstdlib>
#include <cstring>
#include <string>
#include "gui_sdl/gui_sdl.h"

namespace {

const SDL_EventType TYPES[] = {
    SDL_EVENT_MOUSE_MOTION, SDL_EVENT_MOUSE_WHEEL, SDL_EVENT_MOUSE_BUTTON_DOWN, SDL_EVENT_MOUSE_BUTTON_UP,
    SDL_EVENT_TEXT_INPUT,   SDL_EVENT_KEY_DOWN,    SDL_EVENT_KEY_UP,             SDL_EVENT_WINDOW_FOCUS_GAINED,
    SDL_EVENT_WINDOW_FOCUS_LOST, SDL_EVENT_WINDOW_MOUSE_LEAVE, SDL_EVENT_WINDOW_MOUSE_ENTER,
};

struct reader {
  const uint8_t *p;
  size_t left;
  template <typename T>
  T take() {
    T v{};
    size_t n = left < sizeof v ? left : sizeof v;
    memcpy(&v, p, n);
    p += n;
    left -= n;
    return v;
  }
};

SDL_Window *window() {
  static SDL_Window *w = [] {
    setenv("SDL_VIDEO_DRIVER", "offscreen", 1);
    SDL_Init(SDL_INIT_VIDEO);
    return SDL_CreateWindow("fuzz", 640, 480, 0);
  }();
  return w;
}

void frame(char *text, size_t size) {
  gui_sdl_new_frame();
  ImGui::NewFrame();
  ImGui::Begin("fuzz");
  ImGui::InputTextMultiline("##text", text, size);
  for (int i = 0; i < 40; i++) ImGui::Button(("button " + std::to_string(i)).c_str());
  ImGui::End();
  ImGui::Render();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  SDL_Window *w = window();
  if (!w) return 0;
  ImGuiContext *gui = ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  ImGui::GetIO().Fonts->Build();
  gui_sdl_init(w);
  char text[256] = "edit me";
  reader in{data, size};
  int events = 0;
  while (in.left > 0) {
    SDL_Event ev{};
    ev.type = TYPES[in.take<uint8_t>() % (sizeof TYPES / sizeof TYPES[0])];
    ev.window.windowID = SDL_GetWindowID(w);
    std::string chars;
    switch (ev.type) {
      case SDL_EVENT_MOUSE_MOTION:
        ev.motion.x = in.take<float>();
        ev.motion.y = in.take<float>();
        ev.motion.which = in.take<uint8_t>() & 1 ? SDL_TOUCH_MOUSEID : 0;
        break;
      case SDL_EVENT_MOUSE_WHEEL:
        ev.wheel.x = in.take<float>();
        ev.wheel.y = in.take<float>();
        ev.wheel.direction = static_cast<SDL_MouseWheelDirection>(in.take<uint8_t>() & 1);
        break;
      case SDL_EVENT_MOUSE_BUTTON_DOWN:
      case SDL_EVENT_MOUSE_BUTTON_UP: ev.button.button = in.take<uint8_t>(); break;
      case SDL_EVENT_TEXT_INPUT:
        while (in.left > 0 && chars.size() < 64) {
          char c = static_cast<char>(in.take<uint8_t>());
          if (!c) break;
          chars.push_back(c);
        }
        ev.text.text = chars.c_str();
        break;
      case SDL_EVENT_KEY_DOWN:
      case SDL_EVENT_KEY_UP:
        ev.key.key = in.take<SDL_Keycode>();
        ev.key.mod = in.take<SDL_Keymod>();
        ev.key.scancode = static_cast<SDL_Scancode>(in.take<uint16_t>());
        break;
      default: break;
    }
    gui_sdl_event(&ev);
    if (++events % 4 == 0) frame(text, sizeof text);
  }
  frame(text, sizeof text);
  gui_sdl_shutdown();
  ImGui::DestroyContext(gui);
  return 0;
}
