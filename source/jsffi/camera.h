// The camera module's class and the SDL camera calls it makes, kept in a
// table so that a test can stand in for a device.
#pragma once
#include <SDL3/SDL.h>
#include "quickjs.h"

struct camera_calls {
  SDL_CameraID *(*list)(int *count);  // freed with SDL_free
  SDL_Camera *(*open)(SDL_CameraID id);
  void (*close)(SDL_Camera *camera);
  const char *(*name)(SDL_CameraID id);
  SDL_CameraPosition (*position)(SDL_CameraID id);
  int (*permission)(SDL_Camera *camera);  // 1 granted, 0 pending, -1 denied
  SDL_Surface *(*acquire)(SDL_Camera *camera);
  void (*release)(SDL_Camera *camera, SDL_Surface *frame);
};

extern const camera_calls SDL_CAMERA_CALLS;
// Sets the table that later calls use and returns the one it replaces; a
// camera keeps the table it was opened with.
const camera_calls *use_camera_calls(const camera_calls *calls);

// An open camera, shared by its object and each of its frames still out:
// the camera closes when the last of them lets go.
struct camera_device;

extern JSClassID js_SDL_Camera_id;
// A camera object over a camera opened with the table in use.
JSValue SDL_Camera2js(JSContext *ctx, SDL_Camera *camera);
SDL_Camera *js2SDL_Camera(JSContext *ctx, JSValueConst v);
void SDL_Camera_free(JSRuntime *rt, camera_device *d);
void js_SDL_Camera_finalizer(JSRuntime *rt, JSValue v);
