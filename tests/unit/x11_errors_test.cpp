// X protocol errors under SDL's X11 video: a second X client asks for the
// clipboard this process owns and destroys its window before the answer is
// written there, the race other processes on one display run into.
#include <gtest/gtest.h>
#include <SDL3/SDL.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <mutex>
#include <string>
#include <vector>
#include "support/video_init.h"
#include "vantrel/x11_errors.h"

namespace {

struct captured_log {
  std::mutex lock;
  std::vector<std::string> lines;
};

void capture(void *data, int, SDL_LogPriority, const char *message) {
  auto *log = static_cast<captured_log *>(data);
  std::lock_guard<std::mutex> hold(log->lock);
  log->lines.push_back(message);
}

bool logged(captured_log &log, const std::string &part) {
  std::lock_guard<std::mutex> hold(log.lock);
  for (const std::string &l : log.lines)
    if (l.find(part) != std::string::npos) return true;
  return false;
}

// The Xlib calls of the second client, from the library SDL loaded.
struct xlib_client {
  SDL_SharedObject *lib = SDL_LoadObject("libX11.so.6");
  Display *display = nullptr;

  template <typename F>
  F *fn(const char *name) {
    return reinterpret_cast<F *>(SDL_LoadFunction(lib, name));
  }
  xlib_client() {
    if (lib) display = fn<Display *(const char *)>("XOpenDisplay")(nullptr);
  }
  ~xlib_client() {
    if (display) fn<int(Display *)>("XCloseDisplay")(display);
    if (lib) SDL_UnloadObject(lib);
  }
  Atom atom(const char *name) { return fn<Atom(Display *, const char *, Bool)>("XInternAtom")(display, name, False); }
  Window clipboard_owner() { return fn<Window(Display *, Atom)>("XGetSelectionOwner")(display, atom("CLIPBOARD")); }

  // Asks the clipboard's owner for its formats, to be written on a window
  // that is gone by the time the owner answers.
  void ask_and_leave() {
    Window root = fn<Window(Display *)>("XDefaultRootWindow")(display);
    Window w = fn<Window(Display *, Window, int, int, unsigned, unsigned, unsigned, unsigned long, unsigned long)>(
        "XCreateSimpleWindow")(display, root, 0, 0, 1, 1, 0, 0, 0);
    fn<int(Display *, Atom, Atom, Atom, Window, Time)>("XConvertSelection")(display, atom("CLIPBOARD"), atom("TARGETS"),
                                                                           atom("VANTREL_TEST"), w, CurrentTime);
    fn<int(Display *, Window)>("XDestroyWindow")(display, w);
    fn<int(Display *, Bool)>("XSync")(display, False);
  }
};

TEST(X11ErrorReport, InstalledOnlyUnderX11Video) {
  struct row {
    const char *driver;
    bool installed;
  };
  const row rows[] = {{"x11", true}, {"offscreen", false}, {"x11", true}};
  for (const row &r : rows) {
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, r.driver);
    ASSERT_TRUE(init_video_with_retries()) << r.driver << ": " << SDL_GetError();
    EXPECT_EQ(report_x11_errors(), r.installed) << r.driver;
    EXPECT_EQ(report_x11_errors(), r.installed) << r.driver << ", again";
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  EXPECT_FALSE(report_x11_errors()) << "no video";
}

class X11Errors : public ::testing::Test {
 protected:
  void SetUp() override {
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "x11");
    ASSERT_TRUE(init_video_with_retries()) << SDL_GetError();
    if (SDL_strcmp(SDL_GetCurrentVideoDriver(), "x11") != 0) GTEST_SKIP() << "SDL's video is not on X11";
    SDL_GetLogOutputFunction(&previous, &previous_data);
    SDL_SetLogOutputFunction(capture, &log);
  }
  void TearDown() override {
    if (previous) SDL_SetLogOutputFunction(previous, previous_data);
  }
  captured_log log;
  SDL_LogOutputFunction previous = nullptr;
  void *previous_data = nullptr;
};

// Without the report Xlib's own handler ends the process here with status 1.
TEST_F(X11Errors, AnAnswerToAClientThatLeftIsReported) {
  xlib_client other;
  ASSERT_NE(other.display, nullptr);
  Window before = other.clipboard_owner();
  ASSERT_TRUE(SDL_SetClipboardText("owned here")) << SDL_GetError();
  // SDL's requests reach the server once its event pump flushes them.
  Uint64 until = SDL_GetTicks() + 5000;
  while (other.clipboard_owner() == before && SDL_GetTicks() < until) SDL_PumpEvents();
  ASSERT_NE(other.clipboard_owner(), before) << "this process owns the clipboard";
  for (int round = 0; round < 3; round++) {
    other.ask_and_leave();
    until = SDL_GetTicks() + 5000;
    while (!logged(log, "BadWindow") && SDL_GetTicks() < until) {
      SDL_PumpEvents();
      SDL_Delay(5);
    }
    EXPECT_TRUE(logged(log, "X error ignored: BadWindow")) << "round " << round;
    std::lock_guard<std::mutex> hold(log.lock);
    log.lines.clear();
  }
  char *text = SDL_GetClipboardText();
  EXPECT_STREQ(text, "owned here") << "the clipboard still works";
  SDL_free(text);
}

}  // namespace
