// The SDL3 platform back end against a real window and an ImGui context
// with a built font atlas: synthetic SDL events in, ImGui's input state out.
#include "gui_sdl/gui_sdl.h"
#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <cfloat>
#include <cmath>
#include <string>
#include "support/video_init.h"

namespace {

// Each test gets its own SDL session, window and ImGui context. The helpers build one SDL event
// and hand it to the back end, whose return value says whether it took the event; the effect shows
// in ImGuiIO after the next frame.
class GuiSdl : public ::testing::Test {
 protected:
  SDL_Window *window = nullptr;
  ImGuiContext *gui = nullptr;

  void SetUp() override {
    ASSERT_TRUE(init_video_with_retries()) << SDL_GetError();
    window = SDL_CreateWindow("gui sdl", 640, 480, 0);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    gui = ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    // Without this ImGui would load and save window settings in a file in the working directory,
    // which could carry state between runs.
    io.IniFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
    // No renderer back end is present to build the atlas, and ImGui::NewFrame asserts that it has
    // been built.
    io.Fonts->Build();
    ASSERT_TRUE(gui_sdl_init(window));
  }

  void TearDown() override {
    // Teardown runs in the reverse order of SetUp: the back end goes while the ImGui context and
    // the window it was given still exist, and SDL last.
    gui_sdl_shutdown();
    ImGui::DestroyContext(gui);
    SDL_DestroyWindow(window);
    SDL_Quit();
  }

  void frame() {
    // The back end goes first so that the display size and time step are set when ImGui::NewFrame
    // reads them. NewFrame also applies the input queued by earlier events.
    gui_sdl_new_frame();
    ImGui::NewFrame();
    ImGui::EndFrame();
  }

  SDL_WindowID id() { return SDL_GetWindowID(window); }

  bool motion(float x, float y) {
    SDL_Event ev{};
    ev.type = SDL_EVENT_MOUSE_MOTION;
    // The event has to name this window; events for other windows are turned away.
    ev.motion.windowID = id();
    ev.motion.x = x;
    ev.motion.y = y;
    return gui_sdl_event(&ev);
  }

  bool button(Uint8 b, bool down) {
    SDL_Event ev{};
    ev.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
    ev.button.windowID = id();
    ev.button.button = b;
    // The event type and the down field both tell press from release, so they are kept in
    // agreement as SDL would have them.
    ev.button.down = down;
    return gui_sdl_event(&ev);
  }

  bool key(SDL_Keycode k, bool down, SDL_Keymod mod = SDL_KMOD_NONE) {
    SDL_Event ev{};
    ev.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
    ev.key.windowID = id();
    ev.key.key = k;
    // Modifiers travel in the event itself, so a test can hold Ctrl without sending a key event
    // for it.
    ev.key.mod = mod;
    ev.key.down = down;
    return gui_sdl_event(&ev);
  }

  // The window is a parameter so that a test can also address one that isn't ours.
  bool window_event(SDL_EventType type, SDL_WindowID which) {
    SDL_Event ev{};
    ev.type = type;
    ev.window.windowID = which;
    return gui_sdl_event(&ev);
  }
};

// The key translation needs neither a window nor a context, so this runs without the fixture.
TEST(GuiSdlKeys, KeycodeTable) {
  struct row {
    SDL_Keycode sdl;
    ImGuiKey gui;
  };
  // SDL 3 key codes of letters are the lower-case characters.
  const row rows[] = {
      {'a', ImGuiKey_A},          {SDLK_Z, ImGuiKey_Z},          {SDLK_0, ImGuiKey_0},
      {SDLK_9, ImGuiKey_9},       {SDLK_F1, ImGuiKey_F1},        {SDLK_F24, ImGuiKey_F24},
      {SDLK_TAB, ImGuiKey_Tab},   {SDLK_RETURN, ImGuiKey_Enter}, {SDLK_KP_ENTER, ImGuiKey_KeypadEnter},
      {SDLK_KP_0, ImGuiKey_Keypad0}, {SDLK_KP_PERIOD, ImGuiKey_KeypadDecimal},
      {SDLK_LCTRL, ImGuiKey_LeftCtrl}, {SDLK_RGUI, ImGuiKey_RightSuper},
      {SDLK_GRAVE, ImGuiKey_GraveAccent}, {SDLK_APPLICATION, ImGuiKey_Menu},
      {SDLK_AC_BACK, ImGuiKey_AppBack}, {SDLK_UNKNOWN, ImGuiKey_None}, {SDLK_VOLUMEUP, ImGuiKey_None},
  };
  // Volume up is a real SDL key without an ImGui counterpart and must give None, just as the
  // unknown key does. The two Enter keys must stay distinct.
  for (const row &r : rows) EXPECT_EQ(gui_sdl_key(r.sdl), r.gui) << r.sdl;
}

TEST_F(GuiSdl, SecondInitIsRefused) { EXPECT_FALSE(gui_sdl_init(window)); }

TEST_F(GuiSdl, MousePositionAndButtons) {
  ASSERT_TRUE(motion(120, 40));
  frame();
  EXPECT_EQ(ImGui::GetIO().MousePos.x, 120);
  EXPECT_EQ(ImGui::GetIO().MousePos.y, 40);
  struct row {
    Uint8 sdl;
    int gui;
  };
  // The numbering differs: SDL counts left, middle, right as 1, 2, 3, while ImGui has left, right,
  // middle as 0, 1, 2. Passing on the SDL number less one would swap right and middle.
  const row rows[] = {{SDL_BUTTON_LEFT, 0}, {SDL_BUTTON_RIGHT, 1}, {SDL_BUTTON_MIDDLE, 2},
                      {SDL_BUTTON_X1, 3}, {SDL_BUTTON_X2, 4}};
  for (const row &r : rows) {
    ASSERT_TRUE(button(r.sdl, true));
    frame();
    // All five buttons are compared, so a press that also sets a second button fails.
    for (int b = 0; b < 5; b++) EXPECT_EQ(ImGui::GetIO().MouseDown[b], b == r.gui) << int(r.sdl) << " " << b;
    ASSERT_TRUE(button(r.sdl, false));
    frame();
    EXPECT_FALSE(ImGui::GetIO().MouseDown[r.gui]);
  }
  // Button 9 has no ImGui counterpart, so the event is reported as not taken.
  EXPECT_FALSE(button(9, true));
}

TEST_F(GuiSdl, WheelDirections) {
  struct row {
    float x, y;
    SDL_MouseWheelDirection direction;
    float wheel_h, wheel;
  };
  // The horizontal sign turns over between SDL and ImGui, and a flipped wheel negates both axes.
  // An x of 1 becomes -1; an x of -1 on a flipped wheel is negated twice and stays -1.
  const row rows[] = {
      {0, 1, SDL_MOUSEWHEEL_NORMAL, 0, 1},
      {0, -2, SDL_MOUSEWHEEL_NORMAL, 0, -2},
      {1, 0, SDL_MOUSEWHEEL_NORMAL, -1, 0},
      {0, 1, SDL_MOUSEWHEEL_FLIPPED, 0, -1},
      {-1, 0, SDL_MOUSEWHEEL_FLIPPED, -1, 0},
  };
  for (const row &r : rows) {
    SDL_Event ev{};
    ev.type = SDL_EVENT_MOUSE_WHEEL;
    ev.wheel.windowID = id();
    ev.wheel.x = r.x;
    ev.wheel.y = r.y;
    ev.wheel.direction = r.direction;
    ASSERT_TRUE(gui_sdl_event(&ev));
    // The wheel counts for one frame.
    gui_sdl_new_frame();
    ImGui::NewFrame();
    // Read before EndFrame, which sets the wheel values back to zero.
    EXPECT_EQ(ImGui::GetIO().MouseWheelH, r.wheel_h) << r.x << "," << r.y;
    EXPECT_EQ(ImGui::GetIO().MouseWheel, r.wheel) << r.x << "," << r.y;
    ImGui::EndFrame();
  }
}

TEST_F(GuiSdl, WildValuesAreClamped) {
  struct row {
    float x, y;
    float expect_x, expect_y;
  };
  // Positions are held within plus or minus 1e6 and NaN becomes 0. The two axes are treated apart:
  // an infinite x leaves y at 5. NaN needs care of its own, as it compares false with both limits.
  const row rows[] = {
      {1e30f, -1e30f, 1e6f, -1e6f},
      {INFINITY, 5, 1e6f, 5},
      {NAN, 7, 0, 7},
  };
  for (const row &r : rows) {
    ASSERT_TRUE(motion(r.x, r.y));
    frame();
    EXPECT_EQ(ImGui::GetIO().MousePos.x, r.expect_x) << r.x;
    EXPECT_EQ(ImGui::GetIO().MousePos.y, r.expect_y) << r.y;
  }
  SDL_Event ev{};
  ev.type = SDL_EVENT_MOUSE_WHEEL;
  ev.wheel.windowID = id();
  // The wheel has a tighter limit than the position: -1e20 ends as -1e4, and NaN again counts as
  // 0.
  ev.wheel.x = NAN;
  ev.wheel.y = -1e20f;
  ASSERT_TRUE(gui_sdl_event(&ev));
  gui_sdl_new_frame();
  ImGui::NewFrame();
  EXPECT_EQ(ImGui::GetIO().MouseWheelH, 0);
  EXPECT_EQ(ImGui::GetIO().MouseWheel, -1e4f);
  ImGui::EndFrame();
}

TEST_F(GuiSdl, KeysAndModifiers) {
  ASSERT_TRUE(key(SDLK_A, true, SDL_KMOD_LCTRL));
  frame();
  EXPECT_TRUE(ImGui::IsKeyDown(ImGuiKey_A));
  // No Ctrl key event was sent; the state comes from the modifiers on the A event.
  EXPECT_TRUE(ImGui::GetIO().KeyCtrl);
  EXPECT_FALSE(ImGui::GetIO().KeyShift);
  ASSERT_TRUE(key(SDLK_A, false, SDL_KMOD_NONE));
  ASSERT_TRUE(key(SDLK_KP_ENTER, true, SDL_KMOD_SHIFT));
  // ImGui may spread queued input over several frames, so two are run to let the release and the
  // new press both take effect.
  frame();
  frame();
  EXPECT_FALSE(ImGui::IsKeyDown(ImGuiKey_A));
  EXPECT_TRUE(ImGui::IsKeyDown(ImGuiKey_KeypadEnter));
  EXPECT_TRUE(ImGui::GetIO().KeyShift);
  EXPECT_FALSE(ImGui::GetIO().KeyCtrl);
  // A key the GUI has no name for still carries the modifiers.
  ASSERT_TRUE(key(SDLK_VOLUMEUP, true, SDL_KMOD_ALT));
  frame();
  EXPECT_TRUE(ImGui::GetIO().KeyAlt);
}

TEST_F(GuiSdl, TextInput) {
  SDL_Event ev{};
  ev.type = SDL_EVENT_TEXT_INPUT;
  ev.text.windowID = id();
  // Three bytes of UTF-8 make two characters: c3 a9 decodes to 0xe9.
  ev.text.text = "h\xc3\xa9";
  ASSERT_TRUE(gui_sdl_event(&ev));
  ImGuiIO &io = ImGui::GetIO();
  // The event alone only queues the text; ImGui::NewFrame moves it into this list. The characters
  // are then checked before EndFrame, which empties the list.
  ASSERT_EQ(io.InputQueueCharacters.Size, 0);
  gui_sdl_new_frame();
  ImGui::NewFrame();
  ASSERT_EQ(io.InputQueueCharacters.Size, 2);
  EXPECT_EQ(io.InputQueueCharacters[0], 'h');
  EXPECT_EQ(io.InputQueueCharacters[1], 0xe9);
  ImGui::EndFrame();
}

TEST_F(GuiSdl, FocusLossReleasesKeysAndOtherWindowsAreIgnored) {
  ASSERT_TRUE(key(SDLK_B, true));
  frame();
  ASSERT_TRUE(ImGui::IsKeyDown(ImGuiKey_B));
  // An id that isn't our window's: the event is refused and B stays down.
  EXPECT_FALSE(window_event(SDL_EVENT_WINDOW_FOCUS_LOST, id() + 1000));
  frame();
  EXPECT_TRUE(ImGui::IsKeyDown(ImGuiKey_B));
  // Once focus is gone the key's release may go to another window, so the loss itself must let B
  // go.
  EXPECT_TRUE(window_event(SDL_EVENT_WINDOW_FOCUS_LOST, id()));
  frame();
  EXPECT_FALSE(ImGui::IsKeyDown(ImGuiKey_B));
  EXPECT_TRUE(window_event(SDL_EVENT_WINDOW_FOCUS_GAINED, id()));
  frame();
  EXPECT_TRUE(ImGui::GetIO().AppFocusLost == false);
}

TEST_F(GuiSdl, LeavingTheWindowForgetsTheMouse) {
  ASSERT_TRUE(motion(10, 10));
  frame();
  ASSERT_TRUE(ImGui::IsMousePosValid());
  // After leaving, ImGui holds a position it regards as invalid, so nothing counts as hovered.
  // Entering and moving again brings a real one back.
  ASSERT_TRUE(window_event(SDL_EVENT_WINDOW_MOUSE_LEAVE, id()));
  frame();
  EXPECT_FALSE(ImGui::IsMousePosValid());
  ASSERT_TRUE(window_event(SDL_EVENT_WINDOW_MOUSE_ENTER, id()));
  ASSERT_TRUE(motion(20, 30));
  frame();
  EXPECT_EQ(ImGui::GetIO().MousePos.x, 20);
}

TEST_F(GuiSdl, ClipboardBothWays) {
  gui_sdl_new_frame();
  ImGui::NewFrame();
  // Goes through the clipboard functions the back end installed in ImGuiIO, so the text must turn
  // up in SDL's clipboard.
  ImGui::SetClipboardText("from the gui");
  char *text = SDL_GetClipboardText();
  EXPECT_STREQ(text, "from the gui");
  // SDL returns a copy that the caller has to free.
  SDL_free(text);
  ASSERT_TRUE(SDL_SetClipboardText("from sdl"));
  EXPECT_STREQ(ImGui::GetClipboardText(), "from sdl");
  ImGui::EndFrame();
}

TEST_F(GuiSdl, CursorFollowsTheGui) {
  struct row {
    ImGuiMouseCursor cursor;
    bool visible;
  };
  const row rows[] = {{ImGuiMouseCursor_Hand, true}, {ImGuiMouseCursor_None, false},
                      {ImGuiMouseCursor_TextInput, true}, {ImGuiMouseCursor_Arrow, true}};
  // Holds the last visible cursor. The None row leaves it alone, so the text cursor is compared
  // with the hand.
  SDL_Cursor *previous = nullptr;
  for (const row &r : rows) {
    gui_sdl_new_frame();
    ImGui::NewFrame();
    ImGui::SetMouseCursor(r.cursor);
    ImGui::EndFrame();
    // The cursor asked for in one frame is applied by the back end's next new frame, so the check
    // comes after this call.
    gui_sdl_new_frame();
    EXPECT_EQ(SDL_CursorVisible(), r.visible) << r.cursor;
    if (r.visible) {
      EXPECT_NE(SDL_GetCursor(), previous) << r.cursor;
      previous = SDL_GetCursor();
    }
    ImGui::NewFrame();
    // ImGui::NewFrame resets the cursor to the arrow, so it's requested again to keep it in force
    // until the next row.
    ImGui::SetMouseCursor(r.cursor);
    ImGui::EndFrame();
  }
}

TEST_F(GuiSdl, DisplaySizeAndTimeStep) {
  frame();
  int w = 0, h = 0;
  // The size is asked of SDL rather than assumed to be 640 by 480, since a window manager may
  // change it.
  SDL_GetWindowSize(window, &w, &h);
  EXPECT_EQ(ImGui::GetIO().DisplaySize.x, static_cast<float>(w));
  EXPECT_EQ(ImGui::GetIO().DisplaySize.y, static_cast<float>(h));
  // The first frame has no earlier time to measure from and gets a sixtieth of a second.
  EXPECT_FLOAT_EQ(ImGui::GetIO().DeltaTime, 1.0f / 60.0f);
  SDL_Delay(30);
  frame();
  // The lower bound leaves a little slack under the 30 ms delay. The upper one catches a mix-up of
  // units, since milliseconds taken as seconds would give about 30.
  EXPECT_GE(ImGui::GetIO().DeltaTime, 0.025f);
  EXPECT_LT(ImGui::GetIO().DeltaTime, 5.0f);
}

TEST_F(GuiSdl, GamepadNavigation) {
  SDL_VirtualJoystickDesc desc;
  SDL_INIT_INTERFACE(&desc);
  // The gamepad type with the full set of axes and buttons lets SDL treat the virtual joystick as
  // a gamepad.
  desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
  desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
  desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
  desc.name = "test pad";
  SDL_JoystickID pad = SDL_AttachVirtualJoystick(&desc);
  ASSERT_NE(pad, 0u) << SDL_GetError();
  SDL_Joystick *joy = SDL_OpenJoystick(pad);
  ASSERT_NE(joy, nullptr);
  // The events raised by attaching the pad are passed to the back end before the first frame, as
  // an application's event loop would do.
  SDL_Event ev;
  while (SDL_PollEvent(&ev)) gui_sdl_event(&ev);
  ASSERT_TRUE(SDL_SetJoystickVirtualButton(joy, SDL_GAMEPAD_BUTTON_SOUTH, true));
  ASSERT_TRUE(SDL_SetJoystickVirtualAxis(joy, SDL_GAMEPAD_AXIS_LEFTX, -32767));
  // Values set on a virtual joystick take effect when the joysticks are updated.
  SDL_UpdateJoysticks();
  // Two frames again, as the button and the stick are separate inputs that ImGui may spread out.
  frame();
  frame();
  EXPECT_TRUE(ImGui::GetIO().BackendFlags & ImGuiBackendFlags_HasGamepad);
  EXPECT_TRUE(ImGui::IsKeyDown(ImGuiKey_GamepadFaceDown));
  EXPECT_FALSE(ImGui::IsKeyDown(ImGuiKey_GamepadFaceUp));
  // The axis is split into two keys by sign: -32767 is a full push to the left, about 1.0, and the
  // right key stays at 0.
  EXPECT_NEAR(ImGui::GetKeyData(ImGuiKey_GamepadLStickLeft)->AnalogValue, 1.0f, 1e-3f);
  EXPECT_EQ(ImGui::GetKeyData(ImGuiKey_GamepadLStickRight)->AnalogValue, 0.0f);
  SDL_CloseJoystick(joy);
  // The removal also arrives as events, which are passed on before the frame that must clear the
  // flag.
  SDL_DetachVirtualJoystick(pad);
  while (SDL_PollEvent(&ev)) gui_sdl_event(&ev);
  frame();
  EXPECT_FALSE(ImGui::GetIO().BackendFlags & ImGuiBackendFlags_HasGamepad);
}

TEST_F(GuiSdl, NothingIsReadOnceShutDown) {
  // The ImGui context outlives the back end here, which makes it possible to check that the
  // clipboard function was taken out of ImGuiIO.
  gui_sdl_shutdown();
  EXPECT_FALSE(motion(1, 1));
  EXPECT_EQ(ImGui::GetIO().GetClipboardTextFn, nullptr);
  // Init works again after a shutdown, and TearDown gets a running back end to close.
  EXPECT_TRUE(gui_sdl_init(window));
}

}  // namespace
