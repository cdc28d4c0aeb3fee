// SDL3 platform back end: SDL events into ImGui's input queue, and the
// per-frame display size, time step, mouse capture, cursor and gamepads.
#include "gui_sdl/gui_sdl.h"
#include <cfloat>
#include <vector>

namespace {

// An instance hangs off BackendPlatformUserData from gui_sdl_init until gui_sdl_shutdown, and
// backend() finds it there for the callbacks, the event handler and the frame update.
// gui_sdl_event queues most input straight into ImGui and leaves here just what must wait or
// persist: a pointer that left the window, and the open gamepads. gui_sdl_new_frame then polls SDL
// for size, time and gamepad state and applies the pending pointer exit. The remembered capture
// and cursor states keep it from repeating SDL calls when nothing changed.
struct sdl_backend {
  SDL_Window *window;
  SDL_WindowID window_id;
  // SDL tick count of the previous frame; 0 until the first one, which update_time reads as no
  // previous frame.
  uint64_t last_ns;
  // The text last handed to ImGui, owned here: replaced at the next paste and freed at shutdown.
  char *clipboard;
  // Indexed by ImGuiMouseCursor. An entry stays null when CURSORS has no row for it or SDL could
  // not make it, and update_cursor then shows the arrow.
  SDL_Cursor *cursors[ImGuiMouseCursor_COUNT];
  // The cursor last shown, so a game's own cursor stays until ours changes.
  ImGuiMouseCursor shown_cursor;
  // Set when the pointer leaves, cleared when it enters again or once update_mouse has reported
  // the exit.
  bool mouse_left;
  // The state last asked of SDL_CaptureMouse.
  bool captured;
  // True when our own SDL_InitSubSystem call succeeded. SDL counts these calls, so shutdown may
  // quit the subsystem only in that case.
  bool gamepad_subsystem;
  // Owned handles, at most one per joystick id; open_gamepad keeps it so.
  std::vector<SDL_Gamepad *> gamepads;
};

struct key_pair {
  SDL_Keycode sdl;
  ImGuiKey gui;
};

// Matched on keycodes, not scancodes, so shortcuts follow the letters of the user's keyboard
// layout. Left and right modifiers are keys of their own here; the side-independent ones ImGui
// tests for shortcuts come from add_modifiers.
const key_pair KEYS[] = {
    {SDLK_TAB, ImGuiKey_Tab},
    {SDLK_LEFT, ImGuiKey_LeftArrow},
    {SDLK_RIGHT, ImGuiKey_RightArrow},
    {SDLK_UP, ImGuiKey_UpArrow},
    {SDLK_DOWN, ImGuiKey_DownArrow},
    {SDLK_PAGEUP, ImGuiKey_PageUp},
    {SDLK_PAGEDOWN, ImGuiKey_PageDown},
    {SDLK_HOME, ImGuiKey_Home},
    {SDLK_END, ImGuiKey_End},
    {SDLK_INSERT, ImGuiKey_Insert},
    {SDLK_DELETE, ImGuiKey_Delete},
    {SDLK_BACKSPACE, ImGuiKey_Backspace},
    {SDLK_SPACE, ImGuiKey_Space},
    {SDLK_RETURN, ImGuiKey_Enter},
    {SDLK_ESCAPE, ImGuiKey_Escape},
    {SDLK_LCTRL, ImGuiKey_LeftCtrl},
    {SDLK_LSHIFT, ImGuiKey_LeftShift},
    {SDLK_LALT, ImGuiKey_LeftAlt},
    {SDLK_LGUI, ImGuiKey_LeftSuper},
    {SDLK_RCTRL, ImGuiKey_RightCtrl},
    {SDLK_RSHIFT, ImGuiKey_RightShift},
    {SDLK_RALT, ImGuiKey_RightAlt},
    {SDLK_RGUI, ImGuiKey_RightSuper},
    {SDLK_APPLICATION, ImGuiKey_Menu},
    {SDLK_0, ImGuiKey_0},
    {SDLK_1, ImGuiKey_1},
    {SDLK_2, ImGuiKey_2},
    {SDLK_3, ImGuiKey_3},
    {SDLK_4, ImGuiKey_4},
    {SDLK_5, ImGuiKey_5},
    {SDLK_6, ImGuiKey_6},
    {SDLK_7, ImGuiKey_7},
    {SDLK_8, ImGuiKey_8},
    {SDLK_9, ImGuiKey_9},
    {SDLK_A, ImGuiKey_A},
    {SDLK_B, ImGuiKey_B},
    {SDLK_C, ImGuiKey_C},
    {SDLK_D, ImGuiKey_D},
    {SDLK_E, ImGuiKey_E},
    {SDLK_F, ImGuiKey_F},
    {SDLK_G, ImGuiKey_G},
    {SDLK_H, ImGuiKey_H},
    {SDLK_I, ImGuiKey_I},
    {SDLK_J, ImGuiKey_J},
    {SDLK_K, ImGuiKey_K},
    {SDLK_L, ImGuiKey_L},
    {SDLK_M, ImGuiKey_M},
    {SDLK_N, ImGuiKey_N},
    {SDLK_O, ImGuiKey_O},
    {SDLK_P, ImGuiKey_P},
    {SDLK_Q, ImGuiKey_Q},
    {SDLK_R, ImGuiKey_R},
    {SDLK_S, ImGuiKey_S},
    {SDLK_T, ImGuiKey_T},
    {SDLK_U, ImGuiKey_U},
    {SDLK_V, ImGuiKey_V},
    {SDLK_W, ImGuiKey_W},
    {SDLK_X, ImGuiKey_X},
    {SDLK_Y, ImGuiKey_Y},
    {SDLK_Z, ImGuiKey_Z},
    {SDLK_F1, ImGuiKey_F1},
    {SDLK_F2, ImGuiKey_F2},
    {SDLK_F3, ImGuiKey_F3},
    {SDLK_F4, ImGuiKey_F4},
    {SDLK_F5, ImGuiKey_F5},
    {SDLK_F6, ImGuiKey_F6},
    {SDLK_F7, ImGuiKey_F7},
    {SDLK_F8, ImGuiKey_F8},
    {SDLK_F9, ImGuiKey_F9},
    {SDLK_F10, ImGuiKey_F10},
    {SDLK_F11, ImGuiKey_F11},
    {SDLK_F12, ImGuiKey_F12},
    {SDLK_F13, ImGuiKey_F13},
    {SDLK_F14, ImGuiKey_F14},
    {SDLK_F15, ImGuiKey_F15},
    {SDLK_F16, ImGuiKey_F16},
    {SDLK_F17, ImGuiKey_F17},
    {SDLK_F18, ImGuiKey_F18},
    {SDLK_F19, ImGuiKey_F19},
    {SDLK_F20, ImGuiKey_F20},
    {SDLK_F21, ImGuiKey_F21},
    {SDLK_F22, ImGuiKey_F22},
    {SDLK_F23, ImGuiKey_F23},
    {SDLK_F24, ImGuiKey_F24},
    {SDLK_APOSTROPHE, ImGuiKey_Apostrophe},
    {SDLK_COMMA, ImGuiKey_Comma},
    {SDLK_MINUS, ImGuiKey_Minus},
    {SDLK_PERIOD, ImGuiKey_Period},
    {SDLK_SLASH, ImGuiKey_Slash},
    {SDLK_SEMICOLON, ImGuiKey_Semicolon},
    {SDLK_EQUALS, ImGuiKey_Equal},
    {SDLK_LEFTBRACKET, ImGuiKey_LeftBracket},
    {SDLK_BACKSLASH, ImGuiKey_Backslash},
    {SDLK_RIGHTBRACKET, ImGuiKey_RightBracket},
    {SDLK_GRAVE, ImGuiKey_GraveAccent},
    {SDLK_CAPSLOCK, ImGuiKey_CapsLock},
    {SDLK_SCROLLLOCK, ImGuiKey_ScrollLock},
    {SDLK_NUMLOCKCLEAR, ImGuiKey_NumLock},
    {SDLK_PRINTSCREEN, ImGuiKey_PrintScreen},
    {SDLK_PAUSE, ImGuiKey_Pause},
    {SDLK_KP_0, ImGuiKey_Keypad0},
    {SDLK_KP_1, ImGuiKey_Keypad1},
    {SDLK_KP_2, ImGuiKey_Keypad2},
    {SDLK_KP_3, ImGuiKey_Keypad3},
    {SDLK_KP_4, ImGuiKey_Keypad4},
    {SDLK_KP_5, ImGuiKey_Keypad5},
    {SDLK_KP_6, ImGuiKey_Keypad6},
    {SDLK_KP_7, ImGuiKey_Keypad7},
    {SDLK_KP_8, ImGuiKey_Keypad8},
    {SDLK_KP_9, ImGuiKey_Keypad9},
    {SDLK_KP_PERIOD, ImGuiKey_KeypadDecimal},
    {SDLK_KP_DIVIDE, ImGuiKey_KeypadDivide},
    {SDLK_KP_MULTIPLY, ImGuiKey_KeypadMultiply},
    {SDLK_KP_MINUS, ImGuiKey_KeypadSubtract},
    {SDLK_KP_PLUS, ImGuiKey_KeypadAdd},
    {SDLK_KP_ENTER, ImGuiKey_KeypadEnter},
    {SDLK_KP_EQUALS, ImGuiKey_KeypadEqual},
    {SDLK_AC_BACK, ImGuiKey_AppBack},
    {SDLK_AC_FORWARD, ImGuiKey_AppForward},
};

struct cursor_pair {
  ImGuiMouseCursor gui;
  SDL_SystemCursor sdl;
};

const cursor_pair CURSORS[] = {
    {ImGuiMouseCursor_Arrow, SDL_SYSTEM_CURSOR_DEFAULT},
    {ImGuiMouseCursor_TextInput, SDL_SYSTEM_CURSOR_TEXT},
    {ImGuiMouseCursor_ResizeAll, SDL_SYSTEM_CURSOR_MOVE},
    {ImGuiMouseCursor_ResizeNS, SDL_SYSTEM_CURSOR_NS_RESIZE},
    {ImGuiMouseCursor_ResizeEW, SDL_SYSTEM_CURSOR_EW_RESIZE},
    {ImGuiMouseCursor_ResizeNESW, SDL_SYSTEM_CURSOR_NESW_RESIZE},
    {ImGuiMouseCursor_ResizeNWSE, SDL_SYSTEM_CURSOR_NWSE_RESIZE},
    {ImGuiMouseCursor_Hand, SDL_SYSTEM_CURSOR_POINTER},
    {ImGuiMouseCursor_NotAllowed, SDL_SYSTEM_CURSOR_NOT_ALLOWED},
};

struct button_pair {
  SDL_GamepadButton sdl;
  ImGuiKey gui;
};

// Face buttons are paired by place, not by printed letter, so the bottom button is FaceDown on any
// pad layout.
const button_pair GAMEPAD_BUTTONS[] = {
    {SDL_GAMEPAD_BUTTON_START, ImGuiKey_GamepadStart},
    {SDL_GAMEPAD_BUTTON_BACK, ImGuiKey_GamepadBack},
    {SDL_GAMEPAD_BUTTON_WEST, ImGuiKey_GamepadFaceLeft},
    {SDL_GAMEPAD_BUTTON_EAST, ImGuiKey_GamepadFaceRight},
    {SDL_GAMEPAD_BUTTON_NORTH, ImGuiKey_GamepadFaceUp},
    {SDL_GAMEPAD_BUTTON_SOUTH, ImGuiKey_GamepadFaceDown},
    {SDL_GAMEPAD_BUTTON_DPAD_LEFT, ImGuiKey_GamepadDpadLeft},
    {SDL_GAMEPAD_BUTTON_DPAD_RIGHT, ImGuiKey_GamepadDpadRight},
    {SDL_GAMEPAD_BUTTON_DPAD_UP, ImGuiKey_GamepadDpadUp},
    {SDL_GAMEPAD_BUTTON_DPAD_DOWN, ImGuiKey_GamepadDpadDown},
    {SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, ImGuiKey_GamepadL1},
    {SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, ImGuiKey_GamepadR1},
    {SDL_GAMEPAD_BUTTON_LEFT_STICK, ImGuiKey_GamepadL3},
    {SDL_GAMEPAD_BUTTON_RIGHT_STICK, ImGuiKey_GamepadR3},
};

// An analog key: the part of an axis beyond its dead zone, one direction.
struct axis_key {
  SDL_GamepadAxis axis;
  // 1 or -1: multiplies the raw axis so that this key's direction counts as positive.
  int sign;
  // In raw axis units, subtracted after the sign is applied.
  int dead_zone;
  ImGuiKey gui;
};

// SDL axes run from -32768 to 32767, so this ignores about the first quarter of a stick's travel,
// and the trigger zone below about a tenth.
const int STICK_DEAD_ZONE = 8000;
const int TRIGGER_DEAD_ZONE = 3000;

// A stick axis has two rows, one per direction, of which at most one is above zero at a time.
// Triggers rest at 0 and only go up, so one row is enough. SDL's Y axis grows downward, hence -1
// for up.
const axis_key GAMEPAD_AXES[] = {
    {SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 1, TRIGGER_DEAD_ZONE, ImGuiKey_GamepadL2},
    {SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 1, TRIGGER_DEAD_ZONE, ImGuiKey_GamepadR2},
    {SDL_GAMEPAD_AXIS_LEFTX, -1, STICK_DEAD_ZONE, ImGuiKey_GamepadLStickLeft},
    {SDL_GAMEPAD_AXIS_LEFTX, 1, STICK_DEAD_ZONE, ImGuiKey_GamepadLStickRight},
    {SDL_GAMEPAD_AXIS_LEFTY, -1, STICK_DEAD_ZONE, ImGuiKey_GamepadLStickUp},
    {SDL_GAMEPAD_AXIS_LEFTY, 1, STICK_DEAD_ZONE, ImGuiKey_GamepadLStickDown},
    {SDL_GAMEPAD_AXIS_RIGHTX, -1, STICK_DEAD_ZONE, ImGuiKey_GamepadRStickLeft},
    {SDL_GAMEPAD_AXIS_RIGHTX, 1, STICK_DEAD_ZONE, ImGuiKey_GamepadRStickRight},
    {SDL_GAMEPAD_AXIS_RIGHTY, -1, STICK_DEAD_ZONE, ImGuiKey_GamepadRStickUp},
    {SDL_GAMEPAD_AXIS_RIGHTY, 1, STICK_DEAD_ZONE, ImGuiKey_GamepadRStickDown},
};

// Also used when the clock has not advanced, since ImGui needs a time step above zero.
const float FIRST_FRAME_STEP = 1.0f / 60.0f;
// Pointer coordinates and wheel steps beyond these are clamped: the GUI
// turns positions into integers, which must not overflow.
const float POSITION_LIMIT = 1e6f;
const float WHEEL_LIMIT = 1e4f;

// Bounds v to -limit..limit and turns NaN into 0. The first test is negated because any comparison
// with NaN is false, which sends NaN into that branch along with the low values. With a limit of
// 1e6, 5e6 gives 1e6, minus infinity gives -1e6 and NaN gives 0.
float clamped(float v, float limit) {
  if (!(v > -limit)) return v != v ? 0 : -limit;
  return v < limit ? v : limit;
}

// Null without a current context, where GetIO may not be called, and null when the context is not
// bound.
sdl_backend *backend() {
  return ImGui::GetCurrentContext() ? static_cast<sdl_backend *>(ImGui::GetIO().BackendPlatformUserData) : nullptr;
}

// ImGui does not free the returned string, so it must outlive this call. It is kept in the back
// end and released when the next read replaces it.
const char *get_clipboard(void *) {
  sdl_backend *b = backend();
  SDL_free(b->clipboard);
  b->clipboard = SDL_GetClipboardText();
  return b->clipboard;
}

void set_clipboard(void *, const char *text) { SDL_SetClipboardText(text); }

// Tells SDL where the caret is, so the input method can put its candidate window beside it: a box
// one unit wide and one text line high. It only places the area; it neither starts nor stops SDL's
// text input.
void set_ime_area(ImGuiViewport *, ImGuiPlatformImeData *data) {
  sdl_backend *b = backend();
  if (!b || !data->WantVisible) return;
  SDL_Rect r = {static_cast<int>(data->InputPos.x), static_cast<int>(data->InputPos.y), 1,
                static_cast<int>(data->InputLineHeight)};
  SDL_SetTextInputArea(b->window, &r, 0);
}

// The id check matters at start-up: SDL also queues an added event for pads already connected,
// which gui_sdl_init has opened from its own list. A second open would put the same pad in the
// list twice. A pad that fails to open is left out.
void open_gamepad(sdl_backend *b, SDL_JoystickID id) {
  for (SDL_Gamepad *g : b->gamepads)
    if (SDL_GetGamepadID(g) == id) return;
  if (SDL_Gamepad *g = SDL_OpenGamepad(id)) b->gamepads.push_back(g);
}

// An id that is not in the list, such as a pad that never opened, is ignored.
void close_gamepad(sdl_backend *b, SDL_JoystickID id) {
  for (size_t i = 0; i < b->gamepads.size(); i++) {
    if (SDL_GetGamepadID(b->gamepads[i]) != id) continue;
    SDL_CloseGamepad(b->gamepads[i]);
    b->gamepads.erase(b->gamepads.begin() + static_cast<long>(i));
    return;
  }
}

// SDL turns touch and pen input into mouse events marked by these reserved ids.
ImGuiMouseSource mouse_source(SDL_MouseID which) {
  if (which == SDL_TOUCH_MOUSEID) return ImGuiMouseSource_TouchScreen;
  if (which == SDL_PEN_MOUSEID) return ImGuiMouseSource_Pen;
  return ImGuiMouseSource_Mouse;
}

// The numberings differ: SDL counts left, middle, right from 1, ImGui left, right, middle from 0.
// So SDL's 3, the right button, becomes 1. Buttons past the fifth give -1.
int gui_button(Uint8 button) {
  switch (button) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    case SDL_BUTTON_X1: return 3;
    case SDL_BUTTON_X2: return 4;
  }
  return -1;
}

// Sends all four states with each key event, taken from SDL's own modifier mask. A modifier
// released while another window had the focus is thus corrected at the next key.
void add_modifiers(ImGuiIO &io, SDL_Keymod mod) {
  io.AddKeyEvent(ImGuiMod_Ctrl, (mod & SDL_KMOD_CTRL) != 0);
  io.AddKeyEvent(ImGuiMod_Shift, (mod & SDL_KMOD_SHIFT) != 0);
  io.AddKeyEvent(ImGuiMod_Alt, (mod & SDL_KMOD_ALT) != 0);
  io.AddKeyEvent(ImGuiMod_Super, (mod & SDL_KMOD_GUI) != 0);
}

bool window_event(sdl_backend *b, ImGuiIO &io, const SDL_Event *ev) {
  // Compared by id, as window events carry no window pointer.
  if (ev->window.windowID != b->window_id) return false;
  switch (ev->type) {
    // Cancels an exit still pending, so leaving and returning between two frames does not hide the
    // pointer from the GUI.
    case SDL_EVENT_WINDOW_MOUSE_ENTER: b->mouse_left = false; return true;
    // Leaving is applied at the next frame: SDL may still report a motion
    // from before the pointer left.
    case SDL_EVENT_WINDOW_MOUSE_LEAVE: b->mouse_left = true; return true;
    case SDL_EVENT_WINDOW_FOCUS_GAINED: io.AddFocusEvent(true); return true;
    case SDL_EVENT_WINDOW_FOCUS_LOST: io.AddFocusEvent(false); return true;
  }
  // Resizes and the like need no handling: update_display polls the size each frame.
  return false;
}

void update_display(sdl_backend *b, ImGuiIO &io) {
  int w = 0, h = 0, pw = 0, ph = 0;
  SDL_GetWindowSize(b->window, &w, &h);
  // A minimised window may still report its old size; zero tells ImGui there is nothing to show.
  if (SDL_GetWindowFlags(b->window) & SDL_WINDOW_MINIMIZED) w = h = 0;
  SDL_GetWindowSizeInPixels(b->window, &pw, &ph);
  io.DisplaySize = ImVec2(static_cast<float>(w), static_cast<float>(h));
  // The scale is pixels per window unit: a 1280x720 window backed by 2560x1440 pixels gives 2 by
  // 2. At zero size the old scale stays, which avoids dividing by zero.
  if (w > 0 && h > 0)
    io.DisplayFramebufferScale = ImVec2(static_cast<float>(pw) / static_cast<float>(w),
                                        static_cast<float>(ph) / static_cast<float>(h));
}

void update_time(sdl_backend *b, ImGuiIO &io) {
  uint64_t now = SDL_GetTicksNS();
  // Subtracted as integers and divided as doubles; a float could not hold a large nanosecond count
  // exactly. 16,666,667 ns becomes about 0.0167 s.
  float step = b->last_ns && now > b->last_ns ? static_cast<float>(static_cast<double>(now - b->last_ns) / 1e9)
                                                : FIRST_FRAME_STEP;
  io.DeltaTime = step > 0 ? step : FIRST_FRAME_STEP;
  b->last_ns = now;
}

// Queued events reach ImGui's state only in NewFrame, so the buttons and position read here are
// those of the previous frame, and capture begins one frame after the press.
void update_mouse(sdl_backend *b, ImGuiIO &io) {
  if (b->mouse_left) {
    // ImGui's value for no mouse position, which ends any hover.
    io.AddMousePosEvent(-FLT_MAX, -FLT_MAX);
    b->mouse_left = false;
  }
  // Held buttons keep reporting outside the window, so drags can end there.
  bool held = ImGui::IsAnyMouseDown() && (SDL_GetWindowFlags(b->window) & SDL_WINDOW_INPUT_FOCUS);
  if (held != b->captured) {
    SDL_CaptureMouse(held);
    b->captured = held;
  }
  // ImGui asks for this when keyboard or gamepad navigation moves the pointer.
  if (io.WantSetMousePos) SDL_WarpMouseInWindow(b->window, io.MousePos.x, io.MousePos.y);
}

void update_cursor(sdl_backend *b, ImGuiIO &io) {
  // The application has the cursor to itself; shown_cursor is left as it was.
  if (io.ConfigFlags & ImGuiConfigFlags_NoMouseCursorChange) return;
  // When ImGui draws the cursor itself, the system one is hidden so that two are not seen.
  ImGuiMouseCursor cursor = io.MouseDrawCursor ? ImGuiMouseCursor_None : ImGui::GetMouseCursor();
  if (cursor == b->shown_cursor) return;
  b->shown_cursor = cursor;
  if (cursor == ImGuiMouseCursor_None) {
    SDL_HideCursor();
    return;
  }
  SDL_Cursor *c = cursor >= 0 && cursor < ImGuiMouseCursor_COUNT ? b->cursors[cursor] : nullptr;
  SDL_SetCursor(c ? c : b->cursors[ImGuiMouseCursor_Arrow]);
  SDL_ShowCursor();
}

// Maps the travel beyond the dead zone to 0..1. A left stick at X = -20000 gives (20000 - 8000) /
// 24767, about 0.48, for the left key, and a negative value cut to 0 for the right key. The upper
// bound is needed because -32768 negated is one past 32767.
float axis_value(SDL_Gamepad *g, const axis_key &a) {
  float v = static_cast<float>(SDL_GetGamepadAxis(g, a.axis)) * static_cast<float>(a.sign);
  float range = 32767.0f - static_cast<float>(a.dead_zone);
  float t = (v - static_cast<float>(a.dead_zone)) / range;
  return t < 0 ? 0 : t > 1 ? 1 : t;
}

// Every open gamepad drives the same keys; the strongest press counts.
void update_gamepads(sdl_backend *b, ImGuiIO &io) {
  if (!(io.ConfigFlags & ImGuiConfigFlags_NavEnableGamepad)) return;
  if (b->gamepads.empty()) {
    io.BackendFlags &= ~ImGuiBackendFlags_HasGamepad;
    return;
  }
  io.BackendFlags |= ImGuiBackendFlags_HasGamepad;
  for (const button_pair &p : GAMEPAD_BUTTONS) {
    bool down = false;
    // Reads the button's current state rather than counting press and release events, so none can
    // be missed.
    for (SDL_Gamepad *g : b->gamepads) down = down || SDL_GetGamepadButton(g, p.sdl);
    io.AddKeyEvent(p.gui, down);
  }
  for (const axis_key &a : GAMEPAD_AXES) {
    float v = 0;
    for (SDL_Gamepad *g : b->gamepads) {
      float gv = axis_value(g, a);
      if (gv > v) v = gv;
    }
    // The key counts as down above a tenth of the remaining travel, which for a stick is a raw
    // value of about 10477. The analog value is passed on even below that.
    io.AddKeyAnalogEvent(a.gui, v > 0.1f, v);
  }
}

}  // namespace

// First match in a linear search of KEYS. It touches no context, so it works before gui_sdl_init.
ImGuiKey gui_sdl_key(SDL_Keycode key) {
  for (const key_pair &p : KEYS)
    if (p.sdl == key) return p.gui;
  return ImGuiKey_None;
}

bool gui_sdl_init(SDL_Window *window) {
  ImGuiIO &io = ImGui::GetIO();
  // Refuses a context that has any platform back end, not just this one, since backend() casts the
  // pointer without checking its type.
  if (io.BackendPlatformUserData) return false;
  // The empty braces zero the fields; the null clipboard and cursors and the zero last_ns are
  // relied on later.
  auto *b = new sdl_backend{};
  b->window = window;
  b->window_id = SDL_GetWindowID(window);
  // Matches no real cursor, so the first update_cursor call sets one.
  b->shown_cursor = ImGuiMouseCursor_COUNT;
  for (const cursor_pair &c : CURSORS) b->cursors[c.gui] = SDL_CreateSystemCursor(c.sdl);
  io.BackendPlatformUserData = b;
  io.BackendPlatformName = "vantrel_sdl3";
  // Without the second flag ImGui would not ask for the pointer to be moved.
  io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors | ImGuiBackendFlags_HasSetMousePos;
  io.GetClipboardTextFn = get_clipboard;
  io.SetClipboardTextFn = set_clipboard;
  io.ClipboardUserData = nullptr;
  io.SetPlatformImeDataFn = set_ime_area;
  // Failure here does not fail the binding; mouse and keyboard work without gamepads.
  b->gamepad_subsystem = SDL_InitSubSystem(SDL_INIT_GAMEPAD);
  if (b->gamepad_subsystem) {
    int count = 0;
    SDL_JoystickID *ids = SDL_GetGamepads(&count);
    for (int i = 0; i < count; i++) open_gamepad(b, ids[i]);
    // SDL allocates the id array for the caller; the opened pads do not depend on it.
    SDL_free(ids);
  }
  return true;
}

void gui_sdl_shutdown(bool main_thread) {
  sdl_backend *b = backend();
  if (!b) return;
  ImGuiIO &io = ImGui::GetIO();
  if (main_thread) {
    // Otherwise SDL would go on capturing a drag that nobody is following.
    if (b->captured) SDL_CaptureMouse(false);
    // Pads are closed while their subsystem is still running.
    for (SDL_Gamepad *g : b->gamepads) SDL_CloseGamepad(g);
    if (b->gamepad_subsystem) SDL_QuitSubSystem(SDL_INIT_GAMEPAD);
    for (SDL_Cursor *c : b->cursors) SDL_DestroyCursor(c);
  }
  // Memory alone, so it is released on whichever thread this runs.
  SDL_free(b->clipboard);
  delete b;
  // From here backend() returns null: later events and frames do nothing, and the context can be
  // bound again.
  io.BackendPlatformUserData = nullptr;
  io.BackendPlatformName = nullptr;
  io.BackendFlags &= ~(ImGuiBackendFlags_HasMouseCursors | ImGuiBackendFlags_HasSetMousePos |
                       ImGuiBackendFlags_HasGamepad);
  io.GetClipboardTextFn = nullptr;
  io.SetClipboardTextFn = nullptr;
  io.SetPlatformImeDataFn = nullptr;
}

bool gui_sdl_event(const SDL_Event *ev) {
  sdl_backend *b = backend();
  if (!b) return false;
  ImGuiIO &io = ImGui::GetIO();
  switch (ev->type) {
    case SDL_EVENT_MOUSE_MOTION:
      // The source goes first because ImGui applies it to the mouse events queued after it.
      io.AddMouseSourceEvent(mouse_source(ev->motion.which));
      io.AddMousePosEvent(clamped(ev->motion.x, POSITION_LIMIT), clamped(ev->motion.y, POSITION_LIMIT));
      return true;
    case SDL_EVENT_MOUSE_WHEEL: {
      // With natural scrolling SDL may report reversed values and mark them flipped; this turns
      // them back.
      float flip = ev->wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
      io.AddMouseSourceEvent(mouse_source(ev->wheel.which));
      // SDL counts scrolling right as positive, ImGui left, so x changes sign and y does not. An
      // unflipped step of x = 2, y = 1 is queued as -2, 1.
      io.AddMouseWheelEvent(clamped(-ev->wheel.x * flip, WHEEL_LIMIT), clamped(ev->wheel.y * flip, WHEEL_LIMIT));
      return true;
    }
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP: {
      int button = gui_button(ev->button.button);
      // Returns before anything is queued, leaving the event to the caller.
      if (button < 0) return false;
      io.AddMouseSourceEvent(mouse_source(ev->button.which));
      io.AddMouseButtonEvent(button, ev->type == SDL_EVENT_MOUSE_BUTTON_DOWN);
      return true;
    }
    case SDL_EVENT_TEXT_INPUT:
      if (ev->text.text) io.AddInputCharactersUTF8(ev->text.text);
      return true;
    case SDL_EVENT_KEY_DOWN:
    case SDL_EVENT_KEY_UP: {
      // Before the key itself, so that when C goes down ImGui already knows Ctrl is held.
      add_modifiers(io, ev->key.mod);
      ImGuiKey key = gui_sdl_key(ev->key.key);
      // ImGui ignores ImGuiKey_None, so an unmapped key changes only the modifiers, yet the event
      // still counts as read.
      io.AddKeyEvent(key, ev->type == SDL_EVENT_KEY_DOWN);
      io.SetKeyEventNativeData(key, static_cast<int>(ev->key.key), static_cast<int>(ev->key.scancode), -1);
      return true;
    }
    case SDL_EVENT_GAMEPAD_ADDED: open_gamepad(b, ev->gdevice.which); return true;
    case SDL_EVENT_GAMEPAD_REMOVED: close_gamepad(b, ev->gdevice.which); return true;
  }
  // Window events are a contiguous range of types, tested here as a whole.
  if (ev->type >= SDL_EVENT_WINDOW_FIRST && ev->type <= SDL_EVENT_WINDOW_LAST) return window_event(b, io, ev);
  return false;
}

void gui_sdl_new_frame() {
  sdl_backend *b = backend();
  if (!b) return;
  ImGuiIO &io = ImGui::GetIO();
  update_display(b, io);
  update_time(b, io);
  update_mouse(b, io);
  // Shows the cursor the last frame's widgets asked for; NewFrame resets that request to the
  // arrow, so this has to come first.
  update_cursor(b, io);
  update_gamepads(b, io);
}
