// vantrel.engine_start and the members of the window object.
#include "jsffi/window.h"
#include "jsffi/classes.h"
#include "jsffi/gpu/gpu.h"
#include "jsffi/graphics/surface.h"
#include "jsffi/renderer.h"
#include "host/args.h"
#include "host/convert.h"
#include "vantrel/actor.h"

// Null until js_engine_start succeeds; the finalizer below compares against it, so collecting the
// wrapper of this window leaves the window open.
SDL_Window *global_window = nullptr;

// The window is process-wide and outlives any object that wraps it: every
// window call reaches it through the global.
NATIVE_CLASS(SDL_Window, { if (p != global_window) SDL_DestroyWindow(p); })
NATIVE_CLASS_BASE(SDL_Texture, SDL_DestroyTexture(p))

JSValue SDL_Texture2js(JSContext *ctx, SDL_Texture *p) {
  JSValue obj = wrap_native(ctx, js_SDL_Texture_id, p, SDL_Texture_free, "SDL_Texture");
  // Returned before p is read again, since wrap_native was also handed the function that frees it.
  if (JS_IsException(obj)) return obj;
  // Width and height are copied once as ordinary properties, which is enough because an SDL
  // texture keeps its size for life.
  JS_SetPropertyStr(ctx, obj, "width", number2js(ctx, p->w));
  JS_SetPropertyStr(ctx, obj, "height", number2js(ctx, p->h));
  return obj;
}

// Callers must return JS_EXCEPTION at once on false, before touching SDL, as the exception is
// already pending.
bool check_main_thread(JSContext *ctx) {
  if (SDL_GetCurrentThreadID() == main_thread) return true;
  JS_ThrowInternalError(ctx, "This can only be called from the root actor.");
  return false;
}

namespace {

// Each row pairs the property read from the script's config with the SDL property it is stored
// under.
const char *const METADATA_KEYS[][2] = {
    {"name", SDL_PROP_APP_METADATA_NAME_STRING},
    {"version", SDL_PROP_APP_METADATA_VERSION_STRING},
    {"identifier", SDL_PROP_APP_METADATA_IDENTIFIER_STRING},
    {"creator", SDL_PROP_APP_METADATA_CREATOR_STRING},
    {"copyright", SDL_PROP_APP_METADATA_COPYRIGHT_STRING},
    {"url", SDL_PROP_APP_METADATA_URL_STRING},
    {"type", SDL_PROP_APP_METADATA_TYPE_STRING},
};

// The string form of config[key]; null with an exception pending on failure.
const char *config_text(JSContext *ctx, JSValueConst config, const char *key) {
  // Reading the property may run a getter and the conversion may run a toString, so either step
  // can throw. The value can be freed before returning because the C string holds its own
  // reference; the caller releases that with JS_FreeCString.
  JSValue v = JS_GetPropertyStr(ctx, config, key);
  if (JS_IsException(v)) return nullptr;
  const char *s = JS_ToCString(ctx, v);
  JS_FreeValue(ctx, v);
  return s;
}

// Stops at the first key that throws; keys handled before it stay set in SDL. An undefined config
// fails on the first key, since reading a property of undefined throws.
bool set_metadata(JSContext *ctx, JSValueConst config) {
  for (auto &key : METADATA_KEYS) {
    const char *s = config_text(ctx, config, key[0]);
    if (!s) return false;
    SDL_SetAppMetadataProperty(key[1], s);
    JS_FreeCString(ctx, s);
  }
  return true;
}

SDL_Window *window_of(JSContext *ctx, JSValueConst self) { return js2SDL_Window(ctx, self); }

// Takes no argument and only switches fullscreen on.
JSValue js_window_fullscreen(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  if (!check_main_thread(ctx)) return JS_EXCEPTION;
  SDL_SetWindowFullscreen(window_of(ctx, self), true);
  return JS_UNDEFINED;
}

JSValue js_window_keyboard_shown(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  if (!check_main_thread(ctx)) return JS_EXCEPTION;
  return JS_NewBool(ctx, SDL_ScreenKeyboardShown(window_of(ctx, self)));
}

JSValue js_window_theme(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  if (!check_main_thread(ctx)) return JS_EXCEPTION;
  return JS_UNDEFINED;
}

JSValue js_window_safe_area(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  if (!check_main_thread(ctx)) return JS_EXCEPTION;
  // Zeroed first, so the script gets an empty rectangle rather than stray values if SDL fills
  // nothing in.
  SDL_Rect r = {0, 0, 0, 0};
  SDL_GetWindowSafeArea(window_of(ctx, self), &r);
  return rect2js(ctx, {static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.w),
                       static_cast<float>(r.h)});
}

JSValue js_window_bordered(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  if (!check_main_thread(ctx)) return JS_EXCEPTION;
  // With no argument js2bool is given undefined instead of an argv slot that may not exist.
  SDL_SetWindowBordered(window_of(ctx, self), js2bool(ctx, argc > 0 ? argv[0] : JS_UNDEFINED));
  return JS_UNDEFINED;
}

JSValue js_window_set_icon(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  if (!check_main_thread(ctx)) return JS_EXCEPTION;
  SDL_Surface *icon = js2SDL_Surface(ctx, argc > 0 ? argv[0] : JS_UNDEFINED);
  // A false result from SDL is raised as a ReferenceError that carries SDL's own message.
  if (!SDL_SetWindowIcon(window_of(ctx, self), icon))
    return JS_ThrowReferenceError(ctx, "could not set window icon: %s", SDL_GetError());
  return JS_UNDEFINED;
}

JSValue js_window_get_title(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  if (!check_main_thread(ctx)) return JS_EXCEPTION;
  const char *title = SDL_GetWindowTitle(window_of(ctx, self));
  // JS_NewString measures its text, so a null title has to become an empty string first.
  return JS_NewString(ctx, title ? title : "");
}

JSValue js_window_set_title(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  if (!check_main_thread(ctx)) return JS_EXCEPTION;
  const char *title = JS_ToCString(ctx, argc > 0 ? argv[0] : JS_UNDEFINED);
  // The conversion can run script code and throw; the window then keeps its old title.
  if (!title) return JS_EXCEPTION;
  SDL_SetWindowTitle(window_of(ctx, self), title);
  JS_FreeCString(ctx, title);
  return JS_UNDEFINED;
}

JSValue js_window_get_size(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  if (!check_main_thread(ctx)) return JS_EXCEPTION;
  // SDL reports the size in window coordinates, which can differ from the pixel size on a
  // high-density display.
  int w = 0, h = 0;
  SDL_GetWindowSize(window_of(ctx, self), &w, &h);
  return vec22js(ctx, static_cast<float>(w), static_cast<float>(h));
}

JSValue js_window_set_size(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  if (!check_main_thread(ctx)) return JS_EXCEPTION;
  HMM_Vec2 size = js2vec2(ctx, arg(argc, argv, 0));
  // SDL treats this as a request: the window system may adjust it or apply it later, so the size
  // getter need not return the same numbers straight away.
  SDL_SetWindowSize(window_of(ctx, self), double_to_i32(size.X), double_to_i32(size.Y));
  return JS_UNDEFINED;
}

// A grab confines the mouse cursor to the window while it is on.
JSValue js_window_mouse_grab(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  if (!check_main_thread(ctx)) return JS_EXCEPTION;
  SDL_SetWindowMouseGrab(window_of(ctx, self), js2bool(ctx, argc > 0 ? argv[0] : JS_UNDEFINED));
  return JS_UNDEFINED;
}

// The scale mode SDL samples the texture with: 0 nearest, 1 linear.
JSValue js_texture_get_mode(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  SDL_Texture *t = this_of<SDL_Texture>(ctx, self, js_SDL_Texture_id);
  if (!t) return JS_EXCEPTION;
  // Linear is the value reported if the query fails to fill mode in.
  SDL_ScaleMode mode = SDL_SCALEMODE_LINEAR;
  SDL_GetTextureScaleMode(t, &mode);
  return JS_NewInt32(ctx, mode);
}

JSValue js_texture_set_mode(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  // Converted before the texture is looked up, so whatever script the conversion may run is over
  // before t is fetched and used.
  int mode = double_to_i32(js2number(ctx, arg(argc, argv, 0)));
  SDL_Texture *t = this_of<SDL_Texture>(ctx, self, js_SDL_Texture_id);
  if (!t) return JS_EXCEPTION;
  // SDL knows no other modes; casting another number to its enum is undefined.
  if (mode == SDL_SCALEMODE_NEAREST || mode == SDL_SCALEMODE_LINEAR)
    SDL_SetTextureScaleMode(t, mode == SDL_SCALEMODE_NEAREST ? SDL_SCALEMODE_NEAREST : SDL_SCALEMODE_LINEAR);
  // Another number is ignored without an error: after setting 2 on a nearest texture, the getter
  // still returns 0.
  return JS_UNDEFINED;
}

// The title and size pairs go to SDL on each access; no copy is kept in the object that could fall
// out of step.
const js_member_entry WINDOW_MEMBERS[] = {
    js_method("fullscreen", 0, js_window_fullscreen),
    js_method("make_renderer", 1, js_window_make_renderer),
    js_method("make_gpu", 2, js_window_make_gpu),
    js_method("keyboard_shown", 0, js_window_keyboard_shown),
    js_method("theme", 0, js_window_theme),
    js_method("safe_area", 0, js_window_safe_area),
    js_method("bordered", 1, js_window_bordered),
    js_method("set_icon", 1, js_window_set_icon),
    js_getset("title", js_window_get_title, js_window_set_title),
    js_getset("size", js_window_get_size, js_window_set_size),
    js_method("mouse_grab", 1, js_window_mouse_grab),
};

const js_member_entry TEXTURE_MEMBERS[] = {
    js_getset("mode", js_texture_get_mode, js_texture_set_mode),
};

}  // namespace

// No mark function is given, as the native window holds no script values for the collector to
// trace.
const native_class SDL_Window_class = {"SDL_Window", &js_SDL_Window_id, js_SDL_Window_finalizer, nullptr,
                                       {WINDOW_MEMBERS, std::size(WINDOW_MEMBERS)}};
// The width and height properties belong to the script object itself, so the collector already
// sees them and no mark function is needed.
const native_class SDL_Texture_class = {"SDL_Texture", &js_SDL_Texture_id, js_SDL_Texture_finalizer, nullptr,
                                        {TEXTURE_MEMBERS, std::size(TEXTURE_MEMBERS)}};

// Reads the config, opens the window and records it as the process-wide one. A failure on the way
// leaves global_window null, so the script can catch the error and call again.
JSValue js_engine_start(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  if (!check_main_thread(ctx)) return JS_EXCEPTION;
  // Holds even after the first window object was collected, because the global still points to the
  // open window.
  if (global_window) return JS_ThrowReferenceError(ctx, "The engine was already started.");
  JSValueConst config = argc > 0 ? argv[0] : JS_UNDEFINED;
  // Done first, so a config that throws here stops the start before a window exists.
  if (!set_metadata(ctx, config)) return JS_EXCEPTION;
  const char *title = config_text(ctx, config, "title");
  if (!title) return JS_EXCEPTION;
  int width = double_to_i32(js_getnum_str(ctx, config, "width"));
  int height = double_to_i32(js_getnum_str(ctx, config, "height"));
  SDL_Window *window = SDL_CreateWindow(title, width, height, SDL_WINDOW_RESIZABLE);
  // Freed before the result is tested, so the success and failure paths both release it.
  JS_FreeCString(ctx, title);
  if (!window) return JS_ThrowReferenceError(ctx, "Couldn't open window: %s\n", SDL_GetError());
  // SDL3 sends text input events for a window only after this call.
  SDL_StartTextInput(window);
  // Set before wrapping, so the wrapper's finalizer, whenever it runs, recognises the window and
  // does not destroy it.
  global_window = window;
  return SDL_Window2js(ctx, window);
}
