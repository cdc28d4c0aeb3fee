// Runs under Xvfb: the window and the input state are real SDL video calls.
#include <gtest/gtest.h>
#include "support/actor_context.h"
#include "jsffi/classes.h"
#include "jsffi/graphics/surface.h"
#include "jsffi/input.h"
#include "jsffi/window.h"

namespace {

// Exact text expected from run_on_thread when a call is refused off the main thread. It is
// compared whole, so a change of error name or wording fails every check that uses it.
const char *OFF_THREAD = "InternalError: This can only be called from the root actor.";

// SDL video starts once for the whole suite and this fixture never shuts it down. The window,
// modifier state and current cursor therefore outlive a single test, while each test builds its
// own actor_context for the script side.
class Video : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Recorded on the thread that runs the tests, before any script call that depends on being on
    // that thread.
    main_thread = SDL_GetCurrentThreadID();
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
  }

  // JS_SetPropertyStr takes over the reference to v, even on failure, so callers hand the value in
  // and must not free it. Only the reference to the global object is released here.
  void expose(actor_context &ac, const char *name, JSValue v) {
    JSValue global = JS_GetGlobalObject(ac.ctx);
    JS_SetPropertyStr(ac.ctx, global, name, v);
    JS_FreeValue(ac.ctx, global);
  }

  void expose_make_cursor(actor_context &ac) {
    expose(ac, "make_cursor", JS_NewCFunction(ac.ctx, js_make_cursor, "make_cursor", 2));
  }
};

// SDL returns null for a property without a value, and building a std::string from null is
// undefined behaviour. The marker text makes such a case show up as an ordinary mismatch.
std::string metadata(const char *key) {
  const char *v = SDL_GetAppMetadataProperty(key);
  return v ? v : "<unset>";
}

// The one window of the process: every step depends on the ones before.
TEST_F(Video, EngineStartOpensTheOneWindow) {
  {
    // This actor lives in its own scope and is gone before the next one starts. The refused call
    // must leave global_window null, or the real start below would fail as a second one.
    actor_context ac;
    EXPECT_EQ(ac.run_on_thread("vantrel.engine_start({title: 't', width: 640, height: 360})"), OFF_THREAD);
    EXPECT_EQ(global_window, nullptr);
  }

  actor_context ac;
  // The object is stored on globalThis so that later run calls in this actor can reach it as w.
  EXPECT_EQ(ac.run("globalThis.w = vantrel.engine_start({title: 'Vantrel test', width: 640, height: 360,"
                   " name: 'Game', version: '1.2', identifier: 'org.example.game', creator: 'Us',"
                   " copyright: '(c) us', url: 'https://example.org', type: 'game'});"
                   " Object.getPrototypeOf(w) === vantrel.c_types.SDL_Window"),
            "true");
  // A fatal check, because the lines below pass global_window straight to SDL.
  ASSERT_NE(global_window, nullptr);
  int w = 0, h = 0;
  SDL_GetWindowSize(global_window, &w, &h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 360);
  // The script never asked for a resizable window, so this pins the default.
  EXPECT_TRUE(SDL_GetWindowFlags(global_window) & SDL_WINDOW_RESIZABLE);
  EXPECT_STREQ(SDL_GetWindowTitle(global_window), "Vantrel test");
  EXPECT_EQ(metadata(SDL_PROP_APP_METADATA_NAME_STRING), "Game");
  EXPECT_EQ(metadata(SDL_PROP_APP_METADATA_VERSION_STRING), "1.2");
  EXPECT_EQ(metadata(SDL_PROP_APP_METADATA_IDENTIFIER_STRING), "org.example.game");
  EXPECT_EQ(metadata(SDL_PROP_APP_METADATA_CREATOR_STRING), "Us");
  EXPECT_EQ(metadata(SDL_PROP_APP_METADATA_COPYRIGHT_STRING), "(c) us");
  EXPECT_EQ(metadata(SDL_PROP_APP_METADATA_URL_STRING), "https://example.org");
  EXPECT_EQ(metadata(SDL_PROP_APP_METADATA_TYPE_STRING), "game");
  // Text input must be on right after the start, with no request from the script.
  EXPECT_TRUE(SDL_TextInputActive(global_window));

  // Kept to show that a refused second start neither replaces nor clears the window.
  SDL_Window *first = global_window;
  EXPECT_EQ(ac.run("vantrel.engine_start({width: 500, height: 500})"),
            "ReferenceError: The engine was already started.");
  EXPECT_EQ(global_window, first);

  // Own property names come back in creation order, so adding, removing or reordering a member of
  // the prototype fails here.
  EXPECT_EQ(ac.run("Object.getOwnPropertyNames(vantrel.c_types.SDL_Window).join()"),
            "fullscreen,make_renderer,make_gpu,keyboard_shown,theme,safe_area,bordered,set_icon,title,size,mouse_grab");
  EXPECT_EQ(ac.run("w.title"), "Vantrel test");
  // The setter turns a value that is not a string into text, and the getter then returns "5".
  EXPECT_EQ(ac.run("w.title = 5; w.title"), "5");
  EXPECT_EQ(ac.run("w.size.join()"), "640,360");
  // Fractions are cut, not rounded: 800.9 becomes 800, where rounding would give 801.
  ac.run("w.size = [800.9, 600.2]");
  // A window manager may apply a resize later. Without this wait the next read could still return
  // 640 by 360.
  SDL_SyncWindow(global_window);
  SDL_GetWindowSize(global_window, &w, &h);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 600);
  EXPECT_EQ(ac.run("[typeof w.theme(), typeof w.keyboard_shown()].join()"), "undefined,boolean");
  EXPECT_EQ(ac.run("Object.keys(w.safe_area()).join()"), "x,y,width,height");
  ac.run("w.bordered(false)");
  EXPECT_TRUE(SDL_GetWindowFlags(global_window) & SDL_WINDOW_BORDERLESS);
  // A number works as a flag here, so the argument goes by truthiness and need not be a boolean.
  ac.run("w.bordered(1)");
  EXPECT_FALSE(SDL_GetWindowFlags(global_window) & SDL_WINDOW_BORDERLESS);
  // rfind with position 0 is a prefix test: it returns 0 only if the text starts with the prefix.
  // The detail after it is left open.
  EXPECT_EQ(ac.run("w.set_icon({})").rfind("ReferenceError: could not set window icon: ", 0), 0u);
  expose(ac, "icon", SDL_Surface2js(ac.ctx, SDL_CreateSurface(16, 16, SDL_PIXELFORMAT_RGBA8888)));
  EXPECT_EQ(ac.run("w.set_icon(icon)"), "undefined");
  EXPECT_EQ(ac.run("w.mouse_grab(false)"), "undefined");
  EXPECT_EQ(ac.run_on_thread("w.title"), OFF_THREAD);
  EXPECT_EQ(ac.run_on_thread("w.fullscreen()"), OFF_THREAD);
  EXPECT_EQ(ac.run("w.fullscreen(false)"), "undefined");

  // The object goes with its actor; the window stays for the process.
  ac.run("w = undefined");
  // Dropping w and collecting gives the window object's finalizer its chance to run. Had it
  // destroyed the window, SDL would no longer know the pointer and the ID would be 0.
  JS_RunGC(ac.rt);
  EXPECT_NE(SDL_GetWindowID(global_window), 0u);
  EXPECT_EQ(global_window, first);
}

TEST_F(Video, ModifierAndMouseStateKeysInOrder) {
  actor_context ac;
  // Left and right variants are mixed, and the keymod check below uses the opposite sides for ctrl
  // and shift, so either side must set the one shared key.
  JSValue all = modifier_state(ac.ctx, SDL_KMOD_LCTRL | SDL_KMOD_RSHIFT | SDL_KMOD_RALT | SDL_KMOD_LGUI |
                                           SDL_KMOD_NUM | SDL_KMOD_CAPS | SDL_KMOD_SCROLL | SDL_KMOD_MODE);
  expose(ac, "all", all);
  EXPECT_EQ(ac.run("JSON.stringify(all)"),
            "{\"ctrl\":true,\"shift\":true,\"alt\":true,\"super\":true,\"numlock\":true,\"caps\":true,"
            "\"scrolllock\":true,\"mode\":true}");
  expose(ac, "buttons",
         mouse_state(ac.ctx, 1.5f, 2, SDL_BUTTON_LMASK | SDL_BUTTON_MMASK | SDL_BUTTON_RMASK | SDL_BUTTON_X1MASK |
                                          SDL_BUTTON_X2MASK));
  EXPECT_EQ(ac.run("JSON.stringify(buttons)"),
            "{\"x\":1.5,\"y\":2,\"left\":true,\"middle\":true,\"right\":true,\"x1\":true,\"x2\":true}");

  // The modifier state belongs to the process, not to the actor, so it is set back to none below.
  // That second read also shows that a released modifier has no key at all instead of false.
  SDL_SetModState(SDL_KMOD_LSHIFT | SDL_KMOD_RCTRL);
  EXPECT_EQ(ac.run("const input = use_embed('input'); JSON.stringify(input.keymod())"),
            "{\"ctrl\":true,\"shift\":true}");
  SDL_SetModState(SDL_KMOD_NONE);
  EXPECT_EQ(ac.run("JSON.stringify(input.keymod())"), "{}");
  EXPECT_EQ(ac.run("Object.keys(input.mousestate()).join()"), "x,y");
}

TEST_F(Video, InputFunctions) {
  actor_context ac;
  EXPECT_EQ(ac.run("globalThis.input = use_embed('input'); input.keyname(97)"), "A");
  // Numbers that are no usable key code give an empty name. Three empty names joined by a bar make
  // "||".
  EXPECT_EQ(ac.run("[input.keyname(-5), input.keyname(1e20), input.keyname(NaN)].join('|')"), "||");
  EXPECT_EQ(ac.run("input.mouse_show(0); input.mouse_show(1)"), "undefined");
  EXPECT_TRUE(SDL_CursorVisible());
  EXPECT_EQ(ac.run("input.mouse_lock(false)"), "undefined");
  const char *calls[] = {"input.keymod()", "input.mousestate()", "input.keyname(97)", "input.mouse_show(1)",
                         "input.mouse_lock(0)", "input.cursor_set()"};
  for (const char *call : calls) EXPECT_EQ(ac.run_on_thread(call), OFF_THREAD) << call;
}

TEST_F(Video, ColourCursors) {
  actor_context ac;
  expose_make_cursor(ac);
  expose(ac, "image", SDL_Surface2js(ac.ctx, SDL_CreateSurface(16, 16, SDL_PIXELFORMAT_RGBA8888)));
  EXPECT_EQ(ac.run("make_cursor(image, [3.9, 2])"), "[object Object]");
  EXPECT_EQ(ac.run("globalThis.c = make_cursor(image, [3, 2]);"
                   " Object.getPrototypeOf(c) === vantrel.c_types.SDL_Cursor"),
            "true");
  EXPECT_EQ(ac.run("const input = use_embed('input'); input.cursor_set(c)"), "undefined");
  JSValue c = ac.eval("c");
  // Comparing pointers proves that SDL uses the cursor wrapped by this very object. The reference
  // from eval is owned here and is freed after the check.
  EXPECT_EQ(SDL_GetCursor(), js2SDL_Cursor(ac.ctx, c));
  JS_FreeValue(ac.ctx, c);
  // A value that is no cursor is accepted without an exception.
  EXPECT_EQ(ac.run("input.cursor_set(5)"), "undefined");
  EXPECT_EQ(ac.run("make_cursor({}, [0, 0])").rfind("ReferenceError: couldn't make cursor: ", 0), 0u);
  EXPECT_EQ(ac.run_on_thread("make_cursor(image, [0, 0])"), OFF_THREAD);
}

}  // namespace
