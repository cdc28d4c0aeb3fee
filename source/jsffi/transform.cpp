// The transform class and the os functions that make and clean transforms,
// over the hierarchy of transform.h.
#include <iterator>
#include "host/funclist.h"
#include "host/args.h"
#include "jsffi/classes.h"
#include "jsffi/os.h"
#include "host/convert.h"
#include "transform.h"
#include "vantrel/actor.h"

// Tells transform objects from others in every unwrap below, in the finalizer and in the marker.
JSClassID js_transform_id = 0;

// Takes ownership of t in either case: the new object owns it on success, and it is freed on
// failure. A caller that gets an exception back must not touch t again.
JSValue transform2js(JSContext *ctx, transform *t) {
  JSValue obj = new_host_object(ctx, js_transform_id);
  if (JS_IsException(obj)) {
    transform_free(JS_GetRuntime(ctx), t);
    return obj;
  }
  JS_SetOpaque(obj, t);
  return obj;
}

// Returns null for anything that is not a transform and throws nothing; js_transform_set_parent
// relies on that to raise its own error.
transform *js2transform(JSContext *ctx, JSValueConst v) {
  return static_cast<transform *>(JS_GetOpaque(v, js_transform_id));
}

void js_transform_finalizer(JSRuntime *rt, JSValue v) {
  transform_free(rt, static_cast<transform *>(JS_GetOpaque(v, js_transform_id)));
}

// The links between nodes are cycles only the collector can break.
void js_transform_mark(JSRuntime *rt, JSValueConst v, JS_MarkFunc *mark) {
  auto *t = static_cast<transform *>(JS_GetOpaque(v, js_transform_id));
  // An object without a native transform has nothing to mark.
  if (!t) return;
  // The collector works by subtracting the references it is shown, so just those the node owns may
  // be marked. t->self is left out because js_os_make_transform stores it without taking a
  // reference.
  JS_MarkValue(rt, t->change_hook, mark);
  JS_MarkValue(rt, t->parent_value, mark);
  for (JSValueConst child : t->children_values) JS_MarkValue(rt, child, mark);
}

namespace {

JSValue vec2js(JSContext *ctx, HMM_Vec3 v) { return vec32js(ctx, v.X, v.Y, v.Z); }

JSValue js_os_make_transform(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  // The new transform is given the calling actor's dirties list, the same one that
  // js_os_clean_transforms passes to clean_all.
  transform *t = make_transform(&context_actor(ctx)->dirties);
  if (!t) return JS_ThrowOutOfMemory(ctx);
  JSValue obj = transform2js(ctx, t);
  if (JS_IsException(obj)) return obj;
  // A borrowed back-pointer, deliberately without JS_DupValue: a counted reference from the
  // transform to its own object would keep both alive for good.
  t->self = obj;
  return obj;
}

JSValue js_os_clean_transforms(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  clean_all(ctx, &context_actor(ctx)->dirties);
  return JS_UNDEFINED;
}

// The result is built from the three floats and has no tie to the transform. Changing a component
// of it moves nothing until the script assigns the vector back to pos.
JSValue js_transform_get_pos(JSContext *ctx, JSValueConst this_val, int, JSValueConst *) {
  transform *t = this_of<transform>(ctx, this_val, js_transform_id);
  if (!t) return JS_EXCEPTION;
  return vec2js(ctx, t->pos);
}

JSValue js_transform_set_pos(JSContext *ctx, JSValueConst this_val, int argc, JSValueConst *argv) {
  transform *t = this_of<transform>(ctx, this_val, js_transform_id);
  if (!t) return JS_EXCEPTION;
  t->pos = js2vec3(ctx, arg(argc, argv, 0));
  // Code here that writes pos, scale or rotation directly calls transform_apply afterwards. A new
  // setter must do so too, or the change goes unannounced to the rest of the hierarchy code.
  transform_apply(t);
  return JS_UNDEFINED;
}

JSValue js_transform_get_scale(JSContext *ctx, JSValueConst this_val, int, JSValueConst *) {
  transform *t = this_of<transform>(ctx, this_val, js_transform_id);
  if (!t) return JS_EXCEPTION;
  return vec2js(ctx, t->scale);
}

JSValue js_transform_set_scale(JSContext *ctx, JSValueConst this_val, int argc, JSValueConst *argv) {
  transform *t = this_of<transform>(ctx, this_val, js_transform_id);
  if (!t) return JS_EXCEPTION;
  t->scale = js2vec3f(ctx, arg(argc, argv, 0));
  transform_apply(t);
  return JS_UNDEFINED;
}

JSValue js_transform_get_rotation(JSContext *ctx, JSValueConst this_val, int, JSValueConst *) {
  transform *t = this_of<transform>(ctx, this_val, js_transform_id);
  if (!t) return JS_EXCEPTION;
  const HMM_Quat &q = t->rotation;
  // The components are handed over in the order x, y, z, w, with the scalar last.
  return quat2js(ctx, {q.X, q.Y, q.Z, q.W});
}

JSValue js_transform_set_rotation(JSContext *ctx, JSValueConst this_val, int argc, JSValueConst *argv) {
  transform *t = this_of<transform>(ctx, this_val, js_transform_id);
  if (!t) return JS_EXCEPTION;
  t->rotation = js2quat(ctx, arg(argc, argv, 0));
  transform_apply(t);
  return JS_UNDEFINED;
}

JSValue js_transform_get_parent(JSContext *ctx, JSValueConst this_val, int, JSValueConst *) {
  transform *t = this_of<transform>(ctx, this_val, js_transform_id);
  if (!t) return JS_EXCEPTION;
  // The pointer decides whether there is a parent; the value is then duplicated because the caller
  // receives a reference of its own.
  return t->parent ? JS_DupValue(ctx, t->parent_value) : JS_UNDEFINED;
}

// Assigning undefined detaches the transform. Null is not undefined and not a transform either, so
// it raises the "Parent must be another transform." error.
JSValue js_transform_set_parent(JSContext *ctx, JSValueConst this_val, int argc, JSValueConst *argv) {
  transform *t = this_of<transform>(ctx, this_val, js_transform_id);
  if (!t) return JS_EXCEPTION;
  JSValueConst v = arg(argc, argv, 0);
  transform *parent = nullptr;
  if (!JS_IsUndefined(v)) {
    parent = js2transform(ctx, v);
    if (!parent) return JS_ThrowReferenceError(ctx, "Parent must be another transform.");
  }
  // The refusals keep the hierarchy free of loops. If A is the parent of B, then A.parent = B ends
  // in PARENT_IS_DESCENDANT.
  switch (transform_set_parent(ctx, t, parent)) {
    case PARENT_IS_SELF:
      return JS_ThrowReferenceError(ctx, "A transform cannot be its own parent.");
    case PARENT_IS_DESCENDANT:
      return JS_ThrowReferenceError(ctx, "A transform cannot be the child of its own descendant.");
    case PARENT_SET:
      break;
  }
  return JS_UNDEFINED;
}

JSValue js_transform_get_change_hook(JSContext *ctx, JSValueConst this_val, int, JSValueConst *) {
  transform *t = this_of<transform>(ctx, this_val, js_transform_id);
  if (!t) return JS_EXCEPTION;
  return JS_DupValue(ctx, t->change_hook);
}

JSValue js_transform_set_change_hook(JSContext *ctx, JSValueConst this_val, int argc, JSValueConst *argv) {
  transform *t = this_of<transform>(ctx, this_val, js_transform_id);
  if (!t) return JS_EXCEPTION;
  JSValueConst v = arg(argc, argv, 0);
  // Undefined clears the hook; null is refused like any other value that is not a function.
  if (!JS_IsUndefined(v) && !JS_IsFunction(ctx, v)) return JS_ThrowReferenceError(ctx, "Hook must be a function.");
  // The new hook is referenced and stored before the old one is released. If the same function is
  // assigned again, releasing first could destroy it while it is still needed, and the release may
  // also free other objects while the field holds a dead value.
  JSValue old = t->change_hook;
  t->change_hook = JS_DupValue(ctx, v);
  JS_FreeValue(ctx, old);
  return JS_UNDEFINED;
}

// A missing argument resets its part to the default and does not leave it as it was, so trs() with
// no arguments restores zero position, QUAT1 rotation and unit scale. The three fields are written
// before the single transform_apply.
JSValue js_transform_trs(JSContext *ctx, JSValueConst this_val, int argc, JSValueConst *argv) {
  transform *t = this_of<transform>(ctx, this_val, js_transform_id);
  if (!t) return JS_EXCEPTION;
  JSValueConst pos = arg(argc, argv, 0), rotation = arg(argc, argv, 1), scale = arg(argc, argv, 2);
  t->pos = JS_IsUndefined(pos) ? v3zero : js2vec3(ctx, pos);
  t->rotation = JS_IsUndefined(rotation) ? QUAT1 : js2quat(ctx, rotation);
  t->scale = JS_IsUndefined(scale) ? v3one : js2vec3(ctx, scale);
  transform_apply(t);
  return JS_UNDEFINED;
}

// Angular velocity in radians per second.
JSValue js_transform_phys2d(JSContext *ctx, JSValueConst this_val, int argc, JSValueConst *argv) {
  transform *t = this_of<transform>(ctx, this_val, js_transform_id);
  if (!t) return JS_EXCEPTION;
  // Advances one time step. With velocity (100, 0), an angular velocity of pi and dt 0.5, the
  // transform moves 50 along x and turns by pi / 2, a quarter turn. The products are formed in
  // double and then narrowed to float.
  HMM_Vec2 velocity = js2vec2(ctx, arg(argc, argv, 0));
  double angular = js2number(ctx, arg(argc, argv, 1));
  double dt = js2number(ctx, arg(argc, argv, 2));
  transform_move(t, static_cast<float>(velocity.X * dt), static_cast<float>(velocity.Y * dt), 0);
  t->rotation = HMM_MulQ(t->rotation, angle2rotation(static_cast<float>(angular * dt)));
  // Needed after the move as well, because the rotation was written directly into the field.
  transform_apply(t);
  return JS_UNDEFINED;
}

JSValue js_transform_move(JSContext *ctx, JSValueConst this_val, int argc, JSValueConst *argv) {
  transform *t = this_of<transform>(ctx, this_val, js_transform_id);
  if (!t) return JS_EXCEPTION;
  HMM_Vec3 d = js2vec3(ctx, arg(argc, argv, 0));
  // transform_move gets the offset and no transform_apply follows, since no field is written here.
  transform_move(t, d.X, d.Y, d.Z);
  return JS_UNDEFINED;
}

// The angle is in turns.
JSValue js_transform_rotate(JSContext *ctx, JSValueConst this_val, int argc, JSValueConst *argv) {
  transform *t = this_of<transform>(ctx, this_val, js_transform_id);
  if (!t) return JS_EXCEPTION;
  HMM_Vec3 axis = js2vec3(ctx, arg(argc, argv, 0));
  // js2angle turns the script's unit into the one transform_rotate takes, so 0.25 means a quarter
  // turn. phys2d does not go through it and takes radians.
  transform_rotate(t, axis, static_cast<float>(js2angle(ctx, arg(argc, argv, 1))));
  return JS_UNDEFINED;
}

JSValue js_transform_angle(JSContext *ctx, JSValueConst this_val, int argc, JSValueConst *argv) {
  transform *t = this_of<transform>(ctx, this_val, js_transform_id);
  if (!t) return JS_EXCEPTION;
  // angle2js converts back to the script's unit, so the result can be compared with the angles
  // given to rotate.
  return angle2js(ctx, transform_angle(t, js2vec3(ctx, arg(argc, argv, 0))));
}

JSValue js_transform_lookat(JSContext *ctx, JSValueConst this_val, int argc, JSValueConst *argv) {
  transform *t = this_of<transform>(ctx, this_val, js_transform_id);
  if (!t) return JS_EXCEPTION;
  transform_lookat(t, js2vec3(ctx, arg(argc, argv, 0)));
  return JS_UNDEFINED;
}

JSValue js_transform_direction(JSContext *ctx, JSValueConst this_val, int argc, JSValueConst *argv) {
  transform *t = this_of<transform>(ctx, this_val, js_transform_id);
  if (!t) return JS_EXCEPTION;
  // Returns a new vector and leaves the transform as it is.
  return vec2js(ctx, transform_direction(t, js2vec3(ctx, arg(argc, argv, 0))));
}

JSValue js_transform_unit(JSContext *ctx, JSValueConst this_val, int, JSValueConst *) {
  transform *t = this_of<transform>(ctx, this_val, js_transform_id);
  if (!t) return JS_EXCEPTION;
  transform_unit(t);
  return JS_UNDEFINED;
}

JSValue js_transform_rect(JSContext *ctx, JSValueConst this_val, int argc, JSValueConst *argv) {
  transform *t = this_of<transform>(ctx, this_val, js_transform_id);
  if (!t) return JS_EXCEPTION;
  transform_set_rect(t, js2rect(ctx, arg(argc, argv, 0)));
  return JS_UNDEFINED;
}

JSValue js_transform_array(JSContext *ctx, JSValueConst this_val, int, JSValueConst *) {
  transform *t = this_of<transform>(ctx, this_val, js_transform_id);
  if (!t) return JS_EXCEPTION;
  HMM_Mat4 m = transform2mat(t);
  JSValue arr = JS_NewArray(ctx);
  // Flattens the matrix column by column, as HandmadeMath stores it: k = 13 reads Elements[3][1],
  // column 3 and row 1, the place of the y translation.
  for (uint32_t k = 0; k < 16; k++) JS_SetPropertyUint32(ctx, arr, k, number2js(ctx, m.Elements[k / 4][k % 4]));
  return arr;
}

JSValue js_transform_torect(JSContext *ctx, JSValueConst this_val, int, JSValueConst *) {
  transform *t = this_of<transform>(ctx, this_val, js_transform_id);
  if (!t) return JS_EXCEPTION;
  return rect2js(ctx, transform2rect(t));
}

// The array is a snapshot: changing it does not alter the hierarchy, which goes through the parent
// property. Every child is duplicated because JS_SetPropertyUint32 consumes the reference it is
// given.
JSValue js_transform_children(JSContext *ctx, JSValueConst this_val, int, JSValueConst *) {
  transform *t = this_of<transform>(ctx, this_val, js_transform_id);
  if (!t) return JS_EXCEPTION;
  JSValue arr = JS_NewArray(ctx);
  for (size_t i = 0; i < t->children_values.size(); i++)
    JS_SetPropertyUint32(ctx, arr, static_cast<uint32_t>(i), JS_DupValue(ctx, t->children_values[i]));
  return arr;
}

// The five properties have both a getter and a setter, so scripts assign to them directly; the
// rest are plain methods with their argument counts.
const js_member_entry TRANSFORM_MEMBERS[] = {
    js_getset("pos", js_transform_get_pos, js_transform_set_pos),
    js_getset("scale", js_transform_get_scale, js_transform_set_scale),
    js_getset("rotation", js_transform_get_rotation, js_transform_set_rotation),
    js_getset("parent", js_transform_get_parent, js_transform_set_parent),
    js_getset("change_hook", js_transform_get_change_hook, js_transform_set_change_hook),
    js_method("trs", 3, js_transform_trs),
    js_method("phys2d", 3, js_transform_phys2d),
    js_method("move", 1, js_transform_move),
    js_method("rotate", 2, js_transform_rotate),
    js_method("angle", 1, js_transform_angle),
    js_method("lookat", 1, js_transform_lookat),
    js_method("direction", 1, js_transform_direction),
    js_method("unit", 0, js_transform_unit),
    js_method("rect", 1, js_transform_rect),
    js_method("array", 0, js_transform_array),
    js_method("torect", 0, js_transform_torect),
    js_method("children", 0, js_transform_children),
};

}  // namespace

// Its accessors are enumerable as well as configurable.
const native_class transform_class = {"transform", &js_transform_id, js_transform_finalizer, js_transform_mark,
                                      {TRANSFORM_MEMBERS, std::size(TRANSFORM_MEMBERS)},
                                      JS_PROP_ENUMERABLE | JS_PROP_CONFIGURABLE};

const js_function_entry os_transform_functions[] = {
    {"make_transform", 0, js_os_make_transform},
    {"clean_transforms", 0, js_os_clean_transforms},
};
// The count is taken here, where the array's full type is known; code that sees just an unsized
// extern declaration cannot apply sizeof to it.
const size_t os_transform_function_count = sizeof os_transform_functions / sizeof os_transform_functions[0];
