// A key pressed on the X server reaches a pawn: through SDL's event loop,
// the event record to the IO actor, the letter to the subscribed main
// actor, the bootstrap's dispatch and the controller's bindings.
// Xlib's macros (None, Bool, True) would clash with GoogleTest's names, so
// Xlib comes after it.
#include "support/process_support.h"
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <cstring>

namespace {

const char *TITLE = "vantrel key test";

Window find_window(Display *d, Window w) {
  char *name = nullptr;
  if (XFetchName(d, w, &name) && name) {
    bool match = strcmp(name, TITLE) == 0;
    XFree(name);
    if (match) return w;
  }
  Window root, parent, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < n && !found; i++) found = find_window(d, children[i]);
  if (children) XFree(children);
  return found;
}

// Focuses the game's window and types one key on it.
bool press_key(Display *d, KeySym sym) {
  Window w = find_window(d, DefaultRootWindow(d));
  if (!w) return false;
  XRaiseWindow(d, w);
  XSetInputFocus(d, w, RevertToParent, CurrentTime);
  XWarpPointer(d, None, w, 0, 0, 0, 0, 10, 10);
  KeyCode code = XKeysymToKeycode(d, sym);
  XTestFakeKeyEvent(d, code, True, CurrentTime);
  XTestFakeKeyEvent(d, code, False, CurrentTime);
  XFlush(d);
  return true;
}

TEST(Controller, AKeyPressedOnTheDisplayReachesAPawn) {
  const char *display = getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  Display *d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  int event_base, error_base, major, minor;
  ASSERT_TRUE(XTestQueryExtension(d, &event_base, &error_base, &major, &minor));

  fs::path dir = scratch_dir("controller-key");
  std::string game = std::string("vantrel.engine_start({title: \"") + TITLE + "\", width: 200, height: 150});\n";
  game += R"js(
var input = use("controller");
input.player[0].control({inputs: {k: function () {
  console.print("pawn got " + input.keystring(107, {}) + "\n");
  os.exit(0);
}}});
$_.delay(function () { console.print("ready\n"); }, 0.2);
$_.delay(function () { os.exit(3); }, 20);
)js";
  write_file(dir / "main.js", game);
  fs::path program = fs::path(VANTREL_BINARY_DIR) / "bin" / "vantrel";
  running_program p = start_program(dir, {program.string(), "--cwd", dir.string()},
                                    {"SDL_AUDIO_DRIVER=dummy", "SDL_VIDEO_DRIVER=x11"});
  // Until the window has focus a key may be lost: type again now and then.
  if (read_until(p, "ready\n", 15)) {
    while (p.fd >= 0 && p.elapsed() < 15) {
      press_key(d, XK_k);
      if (read_until(p, "pawn got", p.elapsed() + 0.25)) break;
    }
  }
  run_result r = finish_program(p, 30);
  XCloseDisplay(d);
  EXPECT_NE(r.out.find("pawn got k\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.status, 0) << r.out;
}

}  // namespace
