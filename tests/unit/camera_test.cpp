// The camera module on SDL itself, which finds no camera here, and on a
// stand-in table of calls with two fake devices, for frames and permission.
#include <gtest/gtest.h>
#include <algorithm>
#include <deque>
#include <string>
#include <vector>
#include "jsffi/camera.h"
#include "jsffi/graphics/surface.h"
#include "support/actor_context.h"
#include "support/script_module_support.h"

namespace {

// ---- SDL itself

TEST(CameraOnSdl, NoCameraIsFound) {
  // ac.run hands back the script's result as text, or the error text when the script throws, so
  // every check below is a string comparison.
  actor_context ac;
  // The digit after each name is the function's declared argument count, and the names stand in
  // the order the module defines them. The global camera stays in this context for the runs that
  // follow.
  ASSERT_EQ(ac.run("var camera = use_embed('camera'); Object.keys(camera).map(k => k + camera[k].length).join()"),
            "list0,open1,name1,position1");
  EXPECT_EQ(ac.run("String(camera.list())"), "undefined");
  // An id without a device makes name throw, but position answers with text instead.
  EXPECT_EQ(ac.run("camera.position(1)"), "unknown");
  EXPECT_EQ(ac.run("camera.name(1)"), "ReferenceError: Could not get camera name from id 1.");
  struct open_case {
    const char *arg;
    SDL_CameraID id;
    const char *shown;
  };
  // The script's number is cut toward zero, so 2.9 opens camera 2. A negative number wraps for
  // SDL, -1 becoming 0xFFFFFFFF, yet the message shows it signed.
  const open_case cases[] = {{"1", 1, "1"}, {"2.9", 2, "2"}, {"-1", 0xFFFFFFFFu, "-1"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.arg);
    // Asking SDL directly for the same id gives the wording to expect, so the test does not depend
    // on SDL's own text. Clearing first keeps an older error from passing as this one.
    SDL_ClearError();
    SDL_OpenCamera(c.id, nullptr);
    std::string sdl_text = SDL_GetError();
    ASSERT_FALSE(sdl_text.empty());
    std::string src = std::string("try { camera.open(") + c.arg + "); } catch (e) { e.name + ': ' + e.message }";
    EXPECT_EQ(ac.run(src.c_str()), std::string("ReferenceError: Could not open camera ") + c.shown + ": " + sdl_text + "\n");
  }
}

// SDL counts starts in a byte: if each module object started the subsystem,
// 300 would leave it needing many stops, and the 256th would start it over.
TEST(CameraOnSdl, TheSubsystemStartsOncePerProcess) {
  {
    // The context ends with this block, so the checks below count the starts left once all module
    // objects, those of the four extra threads included, have gone.
    actor_context ac;
    EXPECT_EQ(ac.run("for (var i = 0; i < 300; i++) use_embed('camera'); 'made'"), "made");
    for (int t = 0; t < 4; ++t) EXPECT_EQ(ac.run_on_thread("use_embed('camera'); 'made'"), "made");
  }
  ASSERT_TRUE(SDL_WasInit(SDL_INIT_CAMERA));
  SDL_QuitSubSystem(SDL_INIT_CAMERA);
  EXPECT_FALSE(SDL_WasInit(SDL_INIT_CAMERA)) << "one stop undoes the one start";
  // The module starts the subsystem once per process, so the stop made above has to be undone here
  // for whatever uses the camera later in the same process.
  SDL_InitSubSystem(SDL_INIT_CAMERA);
}

TEST(CameraOnSdl, DocumentationOfEachFunction) {
  actor_context ac;
  ASSERT_EQ(set_up_script_host(ac), "ok");
  ASSERT_EQ(load_script_module(ac, "camera", "use_embed('camera')"), "");
  EXPECT_EQ(ac.run("['list', 'open', 'name', 'position'].every(k =>"
                   " typeof loaded_modules.camera[k][vantrel.DOC] == 'string'"
                   " && loaded_modules.camera[k][vantrel.DOC].length > 20)"),
            "true");
}

// ---- fake devices

struct fake_device {
  // 1 is granted, 0 is still pending and -1 is denied.
  int permission = 1;
  bool endless = false;              // a frame is always ready
  std::deque<SDL_Surface *> ready;   // oldest first
  // A frame moves from ready to held when it is acquired and on to given_back when it is returned,
  // so these three lists show where each surface is.
  std::vector<SDL_Surface *> held;   // handed out, not yet back
  std::vector<SDL_Surface *> given_back;
  int opened = 0, closed = 0;
  // Frames still held at a close go to given_back without a "release" entry. The log can therefore
  // tell a frame that was released first from one swept up by the close.
  std::vector<std::string> log;      // releases and closes, in order
};

fake_device devices[2];
// The ids differ from the array positions, 7 being devices[0] and 9 devices[1], so mixing up an id
// and an index shows.
const SDL_CameraID IDS[] = {7, 9};

// The handle given to the module is just the address of a fake_device. It may reach these fake
// calls only, as real SDL would read it as its own structure.
fake_device *device_of(SDL_Camera *c) { return reinterpret_cast<fake_device *>(c); }
SDL_Camera *camera_of(fake_device &d) { return reinterpret_cast<SDL_Camera *>(&d); }

int index_of(SDL_CameraID id) {
  for (int i = 0; i < 2; ++i)
    if (IDS[i] == id) return i;
  return -1;
}

// Owns the surfaces made by new_frame. The fake calls only move pointers between lists, so a
// surface stays valid after its release and can still be compared until TearDown.
std::vector<SDL_Surface *> all_frames;

SDL_Surface *new_frame() {
  all_frames.push_back(SDL_CreateSurface(4, 2, SDL_PIXELFORMAT_RGBA32));
  return all_frames.back();
}

// The entries are matched to the table by position: list, open, close, name, position, permission,
// acquire, release. The lambdas capture nothing, which lets them become plain function pointers.
const camera_calls FAKE_CALLS = {
    [](int *count) {
      // SDL_GetCameras returns an array that its caller frees with SDL_free, so the fake allocates
      // with SDL's allocator too.
      auto *ids = static_cast<SDL_CameraID *>(SDL_malloc(sizeof IDS));
      std::copy(std::begin(IDS), std::end(IDS), ids);
      *count = 2;
      return ids;
    },
    [](SDL_CameraID id) -> SDL_Camera * {
      int i = index_of(id);
      if (i < 0) {
        SDL_SetError("no such fake camera");
        return nullptr;
      }
      ++devices[i].opened;
      return camera_of(devices[i]);
    },
    [](SDL_Camera *c) {
      fake_device *d = device_of(c);
      ++d->closed;
      d->log.push_back("close");
      for (SDL_Surface *s : d->held) d->given_back.push_back(s);
      d->held.clear();
    },
    [](SDL_CameraID id) -> const char * { return index_of(id) < 0 ? nullptr : "Fake camera"; },
    [](SDL_CameraID id) {
      // An id other than 7 or 9 gets 5, which is none of SDL's positions. This is how
      // ListNameAndPosition reaches the undefined answer.
      return id == 7 ? SDL_CAMERA_POSITION_FRONT_FACING
                     : id == 9 ? SDL_CAMERA_POSITION_BACK_FACING : static_cast<SDL_CameraPosition>(5);
    },
    [](SDL_Camera *c) { return device_of(c)->permission; },
    [](SDL_Camera *c) -> SDL_Surface * {
      fake_device *d = device_of(c);
      // Pending and denied fail alike here, so the module has to ask for the permission to tell
      // waiting from refusal.
      if (d->permission <= 0) {
        SDL_SetError("Camera permission has not been granted");
        return nullptr;
      }
      // Adding a frame on each call means the queue is never found empty, so a caller that loops
      // until null would not end.
      if (d->endless) d->ready.push_back(new_frame());
      if (d->ready.empty()) return nullptr;
      SDL_Surface *s = d->ready.front();
      d->ready.pop_front();
      d->held.push_back(s);
      return s;
    },
    [](SDL_Camera *c, SDL_Surface *s) {
      fake_device *d = device_of(c);
      auto it = std::find(d->held.begin(), d->held.end(), s);
      if (it == d->held.end()) return;
      d->held.erase(it);
      d->given_back.push_back(s);
      d->log.push_back("release");
    },
};

class CameraOnFake : public ::testing::Test {
 protected:
  const camera_calls *previous = nullptr;
  actor_context *ac = nullptr;
  SDL_Surface *A = nullptr, *B = nullptr, *C = nullptr;

  void SetUp() override {
    // The table must be in place before the script opens camera 7, or the open would go to the
    // previous calls.
    previous = use_camera_calls(&FAKE_CALLS);
    // The devices are globals, so queues, counts and logs would otherwise carry over from the test
    // before.
    for (auto &d : devices) d = fake_device{};
    A = new_frame(), B = new_frame(), C = new_frame();
    ac = new actor_context;
    ASSERT_EQ(run("var camera = use_embed('camera'), gc = use_embed('js').gc, c = camera.open(7); 'ok'"), "ok");
  }
  void TearDown() override {
    // Deleting the context finalizes frames and cameras, which calls the fake table and uses the
    // surfaces. That is why the old table returns and the surfaces are destroyed afterwards.
    delete ac;
    use_camera_calls(previous);
    for (SDL_Surface *s : all_frames) SDL_DestroySurface(s);
    all_frames.clear();
  }
  std::string run(const char *src) { return ac->run(src); }
  // The value is freed before the return, so the pointer is meant for comparison. It may belong to
  // a frame object that has just been collected.
  SDL_Surface *surface_of(const char *expr) {
    JSValue v = ac->eval(expr);
    SDL_Surface *s = js2SDL_Surface(ac->ctx, v);
    JS_FreeValue(ac->ctx, v);
    return s;
  }
  fake_device &first() { return devices[0]; }
};

TEST_F(CameraOnFake, ListNameAndPosition) {
  EXPECT_EQ(run("JSON.stringify(camera.list())"), "[7,9]");
  EXPECT_EQ(run("camera.name(7)"), "Fake camera");
  EXPECT_EQ(run("camera.name(8)"), "ReferenceError: Could not get camera name from id 8.");
  EXPECT_EQ(run("[camera.position(7), camera.position(9), String(camera.position(5))].join()"), "front,back,undefined");
  EXPECT_EQ(run("camera.open(3)"), "ReferenceError: Could not open camera 3: no such fake camera\n");
  // 9.7 is cut to 9, which is devices[1].
  EXPECT_EQ(run("var d = camera.open(9.7); Object.getPrototypeOf(d) === vantrel.c_types.SDL_Camera"), "true");
  EXPECT_EQ(devices[1].opened, 1);
}

TEST_F(CameraOnFake, FrameTwiceGivesASurfaceThenUndefined) {
  first().ready = {A};
  EXPECT_EQ(run("var f = c.frame(), g = c.frame(); Object.getPrototypeOf(f) === vantrel.c_types.SDL_Surface"),
            "true");
  EXPECT_EQ(surface_of("f"), A);
  EXPECT_EQ(run("String(g)"), "undefined");
}

// With A, B and C ready, the call takes all three, returns A and B to the device and wraps C. A
// slow script thus sees the latest picture, and the device gets its buffers back.
TEST_F(CameraOnFake, FrameIsTheNewestAndTheOlderOnesGoBack) {
  first().ready = {A, B, C};
  run("var f = c.frame()");
  EXPECT_EQ(surface_of("f"), C);
  EXPECT_EQ(first().given_back, (std::vector<SDL_Surface *>{A, B}));
  EXPECT_EQ(first().held, std::vector<SDL_Surface *>{C});
}

TEST_F(CameraOnFake, ADeviceThatNeverRunsDryStillGivesOneFrame) {
  first().endless = true;
  EXPECT_EQ(run("var f = c.frame(); f !== undefined"), "true");
  EXPECT_GT(first().given_back.size(), 0u);
  EXPECT_EQ(first().held.size(), 1u) << "every frame but the one returned went back";
}

// The frame object keeps the camera alive, so dropping c closes nothing. Dropping f then lets the
// release come before the close.
TEST_F(CameraOnFake, KeptFrameKeepsItsCameraOpenAfterTheCameraObjectGoes) {
  first().ready = {A};
  run("var f = c.frame(); c = null; gc()");
  EXPECT_EQ(first().closed, 0);
  EXPECT_EQ(surface_of("f"), A);
  run("f = null; gc()");
  EXPECT_EQ(first().log, (std::vector<std::string>{"release", "close"}));
}

// Releasing empties the frame object, so neither a second release_frame nor the later collection
// returns the surface again.
TEST_F(CameraOnFake, ReleasedFrameObjectHasNoSurface) {
  first().ready = {A};
  EXPECT_EQ(run("var f = c.frame(); String(c.release_frame(f))"), "undefined");
  EXPECT_EQ(first().given_back, std::vector<SDL_Surface *>{A});
  EXPECT_EQ(surface_of("f"), nullptr);
  run("c.release_frame(f); f = null; gc()");
  EXPECT_EQ(first().log, std::vector<std::string>{"release"}) << "given back once";
  run("c = null; gc()");
  EXPECT_EQ(first().log, (std::vector<std::string>{"release", "close"}));
}

TEST_F(CameraOnFake, CollectedFrameIsGivenBack) {
  first().ready = {A};
  run("c.frame(); gc()");
  EXPECT_EQ(first().given_back, std::vector<SDL_Surface *>{A});
  EXPECT_EQ(first().closed, 0) << "the camera object still holds the camera";
}

// Both objects are still reachable when the runtime is torn down, and the frame must still go back
// before its camera closes.
TEST_F(CameraOnFake, FramesOutWhenTheRuntimeEndsGoBackBeforeTheCloses) {
  first().ready = {A};
  run("var kept = [c.frame(), c]");
  delete ac;
  ac = nullptr;
  EXPECT_EQ(first().log, (std::vector<std::string>{"release", "close"}));
  ac = new actor_context;
}

// A frame of the other camera, a plain object, a number and a missing argument are ignored without
// an error. Only a wrong this throws.
TEST_F(CameraOnFake, ReleaseFrameTakesOnlyThisCamerasFramesStillOut) {
  first().ready = {A};
  devices[1].ready = {B};
  run("var f = c.frame(), d = camera.open(9), g = d.frame()");
  run("c.release_frame(g); d.release_frame(f); c.release_frame({}); c.release_frame(5); c.release_frame()");
  EXPECT_EQ(surface_of("f"), A);
  EXPECT_EQ(surface_of("g"), B);
  EXPECT_TRUE(first().given_back.empty());
  EXPECT_TRUE(devices[1].given_back.empty());
  EXPECT_EQ(run("try { c.release_frame.call({}, f); } catch (e) { e.name }"), "TypeError");
}

TEST_F(CameraOnFake, PendingPermissionGivesUndefinedAndDeniedThrows) {
  first().ready = {A};
  first().permission = 0;
  EXPECT_EQ(run("String(c.frame())"), "undefined");
  // The frame still in the queue shows that a pending permission stops the call before it acquires
  // anything.
  EXPECT_EQ(first().ready.size(), 1u) << "nothing was taken";
  first().permission = -1;
  EXPECT_EQ(run("c.frame()"), "ReferenceError: Could not get camera frame: Camera permission has not been granted");
  first().permission = 1;
  EXPECT_EQ(surface_of("c.frame()"), A);
}

TEST_F(CameraOnFake, FrameOfAnotherThisThrows) {
  EXPECT_EQ(run("vantrel.c_types.SDL_Camera.frame.call({})"), "ReferenceError: Self was not a camera: ");
}

}  // namespace
