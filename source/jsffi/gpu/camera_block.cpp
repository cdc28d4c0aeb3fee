// Camera objects read into the camera uniform block.
#include "jsffi/gpu/camera_block.h"
#include <SDL3/SDL.h>
#include "host/convert.h"
#include "jsffi/classes.h"
#include "transform.h"

namespace {

// Turns a script's camera object or hud size into the uniform block that shaders read, stamped
// with SDL's running time in seconds. The camera's properties are first gathered in a camera_view,
// and the block is computed from that.
float block_time() { return static_cast<float>(SDL_GetTicksNS()) / 1e9f; }

float float_property(JSContext *ctx, JSValueConst obj, const char *name) {
  return static_cast<float>(js_getnum_str(ctx, obj, name));
}

}  // namespace

TransformBuffer camera_globals(JSContext *ctx, JSValueConst camera) {
  if (JS_IsUndefined(camera)) return {};
  camera_view c{};
  c.size = js_getvec2_str(ctx, camera, "size");
  // Held until the other keys are read: their getters run script.
  JSValue node = js_getproperty(ctx, camera, "transform");
  c.fov = float_property(ctx, camera, "fov");
  c.ortho = JS_GETBOOL(ctx, camera, "ortho");
  c.near_z = float_property(ctx, camera, "near_z");
  c.far_z = float_property(ctx, camera, "far_z");
  c.anchor = js_getvec2_str(ctx, camera, "anchor");
  // The transform belongs to node, so position and rotation are copied out before node is freed.
  // After that t serves only as a null test.
  transform *t = js2transform(ctx, node);
  if (t) {
    c.pos = t->pos;
    c.rotation = t->rotation;
  }
  JS_FreeValue(ctx, node);
  return t ? camera_block(c, block_time()) : TransformBuffer{};
}

TransformBuffer hud_globals(JSContext *ctx, JSValueConst size) { return hud_block(js2vec2(ctx, size), block_time()); }
