// The input module (cursor, capture, key names, modifier and mouse state)
// and colour cursors.
#include "jsffi/modules.h"
#include "jsffi/input.h"
#include "jsffi/classes.h"
#include "jsffi/graphics/surface.h"
#include "host/args.h"
#include "host/convert.h"
#include "jsffi/window.h"

// Lets scripts steer the mouse pointer and read the keyboard modifiers and mouse buttons. The
// script functions refuse to run off the main thread and otherwise pass their converted arguments
// to SDL. State queries hand SDL's bit masks to modifier_state and mouse_state, which build a new
// object on each call. A colour cursor is built from a surface object and then belongs to a script
// object of its own, which destroys it on release.
NATIVE_CLASS(SDL_Cursor, SDL_DestroyCursor(p))
NATIVE_CLASS_RECORD(SDL_Cursor)

namespace {

struct state_flag {
  const char *name;
  uint32_t mask;
};

// A mask can cover several bits: SDL_KMOD_CTRL stands for the left and the right key together, so
// either of them sets "ctrl".
const state_flag MODIFIER_FLAGS[] = {
    {"ctrl", SDL_KMOD_CTRL},         {"shift", SDL_KMOD_SHIFT}, {"alt", SDL_KMOD_ALT},
    {"super", SDL_KMOD_GUI},         {"numlock", SDL_KMOD_NUM}, {"caps", SDL_KMOD_CAPS},
    {"scrolllock", SDL_KMOD_SCROLL}, {"mode", SDL_KMOD_MODE},
};

const state_flag BUTTON_FLAGS[] = {
    {"left", SDL_BUTTON_LMASK},   {"middle", SDL_BUTTON_MMASK}, {"right", SDL_BUTTON_RMASK},
    {"x1", SDL_BUTTON_X1MASK},    {"x2", SDL_BUTTON_X2MASK},
};

// Adds only the flags that are on. With the left and right buttons down the object gets left and
// right, while middle stays absent and reads as undefined, which is false in a test.
void set_flags(JSContext *ctx, JSValueConst obj, const state_flag *flags, size_t n, uint32_t bits) {
  for (size_t i = 0; i < n; i++)
    if (bits & flags[i].mask) JS_SetPropertyStr(ctx, obj, flags[i].name, JS_TRUE);
}

JSValue js_mouse_show(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  if (!check_main_thread(ctx)) return JS_EXCEPTION;
  if (js2bool(ctx, arg(argc, argv, 0)))
    SDL_ShowCursor();
  else
    SDL_HideCursor();
  return JS_UNDEFINED;
}

// Capturing keeps mouse events coming while the pointer is outside the window; it does not confine
// the pointer.
JSValue js_mouse_lock(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  if (!check_main_thread(ctx)) return JS_EXCEPTION;
  SDL_CaptureMouse(js2bool(ctx, arg(argc, argv, 0)));
  return JS_UNDEFINED;
}

// The script has to keep the cursor object for as long as the cursor should show: when SDL
// destroys the active cursor it goes back to the default one.
JSValue js_cursor_set(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  if (!check_main_thread(ctx)) return JS_EXCEPTION;
  if (!SDL_SetCursor(js2SDL_Cursor(ctx, arg(argc, argv, 0))))
    return JS_ThrowReferenceError(ctx, "could not set cursor: %s", SDL_GetError());
  return JS_UNDEFINED;
}

JSValue js_keyname(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  if (!check_main_thread(ctx)) return JS_EXCEPTION;
  // SDL answers with an empty string for a key that has no name.
  return JS_NewString(ctx, SDL_GetKeyName(double_to_u32(js2number(ctx, arg(argc, argv, 0)))));
}

JSValue js_keymod(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  if (!check_main_thread(ctx)) return JS_EXCEPTION;
  return modifier_state(ctx, SDL_GetModState());
}

JSValue js_mousestate(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  if (!check_main_thread(ctx)) return JS_EXCEPTION;
  // SDL reports the position relative to the window that has mouse focus, in floats, so fractions
  // are possible.
  float x = 0, y = 0;
  SDL_MouseButtonFlags buttons = SDL_GetMouseState(&x, &y);
  return mouse_state(ctx, x, y, buttons);
}

const js_function_entry INPUT_FUNCTIONS[] = {
    {"mouse_show", 1, js_mouse_show}, {"mouse_lock", 1, js_mouse_lock}, {"cursor_set", 1, js_cursor_set},
    {"keyname", 1, js_keyname},       {"keymod", 0, js_keymod},         {"mousestate", 0, js_mousestate},
};

}  // namespace

JSValue modifier_state(JSContext *ctx, SDL_Keymod mods) {
  JSValue obj = JS_NewObject(ctx);
  set_flags(ctx, obj, MODIFIER_FLAGS, sizeof MODIFIER_FLAGS / sizeof MODIFIER_FLAGS[0], mods);
  return obj;
}

JSValue mouse_state(JSContext *ctx, float x, float y, SDL_MouseButtonFlags buttons) {
  JSValue obj = JS_NewObject(ctx);
  JS_SetPropertyStr(ctx, obj, "x", number2js(ctx, x));
  JS_SetPropertyStr(ctx, obj, "y", number2js(ctx, y));
  set_flags(ctx, obj, BUTTON_FLAGS, sizeof BUTTON_FLAGS / sizeof BUTTON_FLAGS[0], buttons);
  return obj;
}

JSValue js_input_use(JSContext *ctx) {
  JSValue obj = JS_NewObject(ctx);
  set_functions(ctx, obj, INPUT_FUNCTIONS);
  return obj;
}

JSValue js_make_cursor(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  if (!check_main_thread(ctx)) return JS_EXCEPTION;
  // A value that is no surface arrives as null, which SDL refuses, so it ends in the error below.
  SDL_Surface *surface = js2SDL_Surface(ctx, arg(argc, argv, 0));
  HMM_Vec2 hotspot = js2vec2(ctx, arg(argc, argv, 1));
  // The hotspot counts from the top left of the surface and must lie inside it: a 32 x 32 surface
  // takes 0 to 31 on each axis.
  SDL_Cursor *cursor = SDL_CreateColorCursor(surface, double_to_i32(hotspot.X), double_to_i32(hotspot.Y));
  if (!cursor) return JS_ThrowReferenceError(ctx, "couldn't make cursor: %s", SDL_GetError());
  return SDL_Cursor2js(ctx, cursor);
}
