// The developer GUI: one Dear ImGui context for the process, with its plot
// and node-editor contexts and both SDL back ends, made by the root actor's
// init and used from it on the main thread only.
#pragma once
#include <SDL3/SDL.h>
#include "quickjs.h"

JSValue js_imgui_use(JSContext *ctx);
// Registers the module's functions as named exports and the module object as
// `default`.
JSModuleDef *js_init_module_imgui(JSContext *ctx, const char *module_name);
// Hands an SDL event to the GUI's platform back end; false before init and
// for events the GUI does not read. Main thread only.
bool gui_input(const SDL_Event *ev);
// Takes the GUI down when ctx is the actor that made it: its settings are
// saved and every script value it holds is released.
void imgui_release(JSContext *ctx);
