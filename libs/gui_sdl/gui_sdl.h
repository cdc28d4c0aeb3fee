// The SDL3 platform back end of the developer GUI: SDL events become Dear
// ImGui input (mouse, wheel, keys, text, focus, gamepads), and each frame
// sets the display size, the time step, the cursor and the text-input area.
// It serves the current ImGui context, which owns its state.
#pragma once
#include <SDL3/SDL.h>
#include <imgui.h>

// Binds the current context to the window; false when it is bound already.
// Opens SDL's gamepad subsystem for gamepad navigation.
bool gui_sdl_init(SDL_Window *window);
// Unbinds the current context and frees what the back end made. Off SDL's
// main thread, where its cursor and gamepad calls may not be made, those
// are left to the process's end.
void gui_sdl_shutdown(bool main_thread = true);
// Queues one SDL event as ImGui input; true when it is an event the GUI
// reads. Events of other windows are passed over.
bool gui_sdl_event(const SDL_Event *ev);
// Before ImGui::NewFrame.
void gui_sdl_new_frame();
// The ImGui key of an SDL key; ImGuiKey_None for keys the GUI has no name for.
ImGuiKey gui_sdl_key(SDL_Keycode key);
