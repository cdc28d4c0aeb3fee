// The camera module: the system's cameras, opened as SDL_Camera objects
// whose frames scripts take as surfaces and give back.
#include "jsffi/camera.h"
#include <atomic>
#include <mutex>
#include <new>
#include "host/args.h"
#include "host/convert.h"
#include "host/funclist.h"
#include "jsffi/classes.h"
#include "jsffi/graphics/surface.h"
#include "jsffi/modules.h"

struct camera_device {
  SDL_Camera *camera;
  const camera_calls *calls;
  int holders;  // the camera object and each frame out; one actor uses them all
};

namespace {

SDL_Camera *open_camera(SDL_CameraID id) { return SDL_OpenCamera(id, nullptr); }
SDL_Surface *acquire_frame(SDL_Camera *camera) { return SDL_AcquireCameraFrame(camera, nullptr); }

std::atomic<const camera_calls *> calls_in_use{&SDL_CAMERA_CALLS};

const camera_calls *calls() { return calls_in_use.load(); }

void let_go(camera_device *d) {
  if (--d->holders > 0) return;
  d->calls->close(d->camera);
  delete d;
}

}  // namespace

const camera_calls SDL_CAMERA_CALLS = {
    SDL_GetCameras, open_camera,     SDL_CloseCamera, SDL_GetCameraName, SDL_GetCameraPosition,
    SDL_GetCameraPermissionState,    acquire_frame,   SDL_ReleaseCameraFrame,
};

const camera_calls *use_camera_calls(const camera_calls *next) { return calls_in_use.exchange(next); }

JSClassID js_SDL_Camera_id = 0;

void SDL_Camera_free(JSRuntime *rt, camera_device *d) {
  if (d) let_go(d);
}

void js_SDL_Camera_finalizer(JSRuntime *rt, JSValue v) {
  auto *d = static_cast<camera_device *>(JS_GetOpaque(v, js_SDL_Camera_id));
  report_release(d, "SDL_Camera");
  SDL_Camera_free(rt, d);
}

JSValue SDL_Camera2js(JSContext *ctx, SDL_Camera *camera) {
  auto *d = new (std::nothrow) camera_device{camera, calls(), 1};
  if (!d) {
    calls()->close(camera);
    return JS_ThrowOutOfMemory(ctx);
  }
  return wrap_native(ctx, js_SDL_Camera_id, d, SDL_Camera_free, "SDL_Camera");
}

SDL_Camera *js2SDL_Camera(JSContext *ctx, JSValueConst v) {
  auto *d = static_cast<camera_device *>(JS_GetOpaque(v, js_SDL_Camera_id));
  return d ? d->camera : nullptr;
}

namespace {

// More than a camera's whole frame pool: a device that never runs dry
// cannot hold the call.
const int MAX_READY_FRAMES = 32;

void give_back_frame(void *owner, SDL_Surface *frame) {
  auto *d = static_cast<camera_device *>(owner);
  d->calls->release(d->camera, frame);
  let_go(d);
}

// SDL hands out the oldest ready frame first; the newest is the last one
// taken, and the older ones go straight back.
SDL_Surface *newest_frame(camera_device *d) {
  SDL_Surface *newest = nullptr;
  for (int i = 0; i < MAX_READY_FRAMES; ++i) {
    SDL_Surface *f = d->calls->acquire(d->camera);
    if (!f) break;
    if (newest) d->calls->release(d->camera, newest);
    newest = f;
  }
  return newest;
}

// The frame's object holds the camera open until the frame goes back.
JSValue frame2js(JSContext *ctx, camera_device *d, SDL_Surface *frame) {
  ++d->holders;
  return lent_surface2js(ctx, frame, surface_lender{give_back_frame, d});
}

SDL_CameraID camera_id(JSContext *ctx, JSValueConst v) {
  return static_cast<SDL_CameraID>(double_to_i32(js2number(ctx, v)));
}

JSValue js_camera_list(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  int count = 0;
  SDL_CameraID *ids = calls()->list(&count);
  JSValue result = JS_UNDEFINED;
  if (ids && count > 0) {
    result = JS_NewArray(ctx);
    for (int i = 0; i < count && !JS_IsException(result); ++i)
      if (JS_SetPropertyUint32(ctx, result, i, JS_NewUint32(ctx, ids[i])) < 0) {
        JS_FreeValue(ctx, result);
        result = JS_EXCEPTION;
      }
  }
  SDL_free(ids);
  return result;
}

JSValue js_camera_open(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  SDL_CameraID id = camera_id(ctx, arg(argc, argv, 0));
  SDL_Camera *camera = calls()->open(id);
  if (!camera)
    return JS_ThrowReferenceError(ctx, "Could not open camera %d: %s\n", static_cast<int>(id), SDL_GetError());
  return SDL_Camera2js(ctx, camera);
}

JSValue js_camera_name(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  SDL_CameraID id = camera_id(ctx, arg(argc, argv, 0));
  const char *name = calls()->name(id);
  if (!name) return JS_ThrowReferenceError(ctx, "Could not get camera name from id %d.", static_cast<int>(id));
  return JS_NewString(ctx, name);
}

JSValue js_camera_position(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  switch (calls()->position(camera_id(ctx, arg(argc, argv, 0)))) {
    case SDL_CAMERA_POSITION_UNKNOWN:
      return JS_NewString(ctx, "unknown");
    case SDL_CAMERA_POSITION_FRONT_FACING:
      return JS_NewString(ctx, "front");
    case SDL_CAMERA_POSITION_BACK_FACING:
      return JS_NewString(ctx, "back");
  }
  return JS_UNDEFINED;
}

// While permission is pending SDL reports an error, yet nothing is wrong:
// frames have simply not started.
JSValue js_SDL_Camera_frame(JSContext *ctx, JSValueConst self, int, JSValueConst *) {
  SDL_ClearError();
  auto *d = static_cast<camera_device *>(JS_GetOpaque(self, js_SDL_Camera_id));
  if (!d) return JS_ThrowReferenceError(ctx, "Self was not a camera: %s", SDL_GetError());
  if (d->calls->permission(d->camera) == 0) return JS_UNDEFINED;
  SDL_Surface *frame = newest_frame(d);
  if (frame) return frame2js(ctx, d, frame);
  const char *error = SDL_GetError();
  if (!*error) return JS_UNDEFINED;
  return JS_ThrowReferenceError(ctx, "Could not get camera frame: %s", error);
}

// Only a frame of this camera still out goes back; anything else is left
// as it is.
JSValue js_SDL_Camera_release_frame(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  auto *d = this_of<camera_device>(ctx, self, js_SDL_Camera_id);
  if (!d) return JS_EXCEPTION;
  surface_handle *h = js2surface_handle(ctx, arg(argc, argv, 0));
  if (h && h->surface && h->lender.give_back == give_back_frame && h->lender.owner == d) surface_give_back(h);
  return JS_UNDEFINED;
}

const js_function_entry CAMERA_FUNCTIONS[] = {
    {"list", 0, js_camera_list},
    {"open", 1, js_camera_open},
    {"name", 1, js_camera_name},
    {"position", 1, js_camera_position},
};

const js_member_entry CAMERA_MEMBERS[] = {
    js_method("frame", 0, js_SDL_Camera_frame),
    js_method("release_frame", 1, js_SDL_Camera_release_frame),
};

// SDL counts its starts in one unlocked byte: the 256th would start the
// subsystem over under the open cameras, and two actors at once would lose
// counts. One start serves the process.
void start_camera_subsystem() {
  static std::once_flag started;
  std::call_once(started, [] { SDL_InitSubSystem(SDL_INIT_CAMERA); });
}

}  // namespace

const native_class SDL_Camera_class = {"SDL_Camera", &js_SDL_Camera_id, js_SDL_Camera_finalizer, nullptr,
                                       {CAMERA_MEMBERS, std::size(CAMERA_MEMBERS)}};

JSValue js_camera_use(JSContext *ctx) {
  start_camera_subsystem();
  JSValue mod = JS_NewObject(ctx);
  set_functions(ctx, mod, CAMERA_FUNCTIONS);
  return mod;
}
