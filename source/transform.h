// Transform hierarchy: nodes with a pose, parent links, cached local and
// world matrices and an optional change hook. Nodes are recomputed lazily, by
// a clean pass over their actor's dirty list. The engine's binding and the
// plug-in's share this code; each keeps its own script dialect.
#pragma once
#include <SDL3/SDL_rect.h>
#include <cstdint>
#include <vector>
#include "quickjs.h"
#include "transform_list.h"
#include "vecmath/vecmath.h"

struct transform {
  HMM_Vec3 pos = {0, 0, 0};
  HMM_Vec3 scale = {1, 1, 1};
  // Not normalised by the node.
  HMM_Quat rotation = {0, 0, 0, 1};
  // T(pos) x R(rotation) x S(scale), and the parent's world x local, as of
  // the last clean.
  HMM_Mat4 local = MAT1;
  HMM_Mat4 world = MAT1;
  int32_t dirty = 0;
  transform *parent = nullptr;
  std::vector<transform *> children;
  // The node's own object; no reference (the object owns the node).
  JSValue self = JS_UNDEFINED;
  // The parent's object and the children's objects, one reference each, the
  // children in the order of `children`.
  JSValue parent_value = JS_UNDEFINED;
  std::vector<JSValue> children_values;
  // A function, or no hook; one reference.
  JSValue change_hook = JS_UNDEFINED;
  // The dirty list of the actor that made the node.
  transform_list *dirties = nullptr;
};

// A new node at the identity pose, with no parent, hook or object.
transform *make_transform(transform_list *dirties);
// Releases the node's script values and its storage and takes it out of its
// dirty list. The node's parent and children are not touched: they hold
// references to it, so they die with it or have let it go already.
void transform_free(JSRuntime *rt, transform *t);

// Marks the node dirty: appended to its list without looking for it there.
void transform_apply(transform *t);
void transform_move(transform *t, float x, float y, float z);
// rotation = rotation x (rotation by radians about axis); a zero axis turns
// nothing. Marks dirty.
void transform_rotate(transform *t, HMM_Vec3 axis, float radians);
// Turns the node's forward (-z) towards the target, keeping +y up where it
// can. A target at the node's position leaves the rotation. Marks dirty.
void transform_lookat(transform *t, HMM_Vec3 target);
// Radians: selector x set, the rotation about z; else y set, about y; else z
// set, about x; else 0.
float transform_angle(const transform *t, HMM_Vec3 selector);
// pos (0,0,0), rotation identity, scale (1,1,1); marks dirty.
void transform_unit(transform *t);
// pos (x, y, 0), scale (w, h, 1), rotation identity; marks dirty.
void transform_set_rect(transform *t, SDL_FRect r);

enum transform_parent_result { PARENT_SET, PARENT_IS_SELF, PARENT_IS_DESCENDANT };
// Moves the node under parent (none: detaches it) and marks it dirty. The
// node is unchanged when the parent is the node itself or one of its
// descendants: the links would form a loop.
transform_parent_result transform_set_parent(JSContext *ctx, transform *t, transform *parent);

// Recomputes a dirty node and its whole subtree, then runs the hooks,
// children first. Hooks may change the tree; a hook's exception is reported
// and the clean goes on.
void transform_clean(JSContext *ctx, transform *t);
// Cleans every node of the list, including nodes hooks mark meanwhile, then
// empties the list.
void clean_all(JSContext *ctx, transform_list *dirties);

HMM_Mat4 transform2mat(const transform *t);
HMM_Mat4 transform2mat4_global(const transform *t);
// World translation x, y and the first two diagonal elements of `world`.
SDL_FRect transform2rect(const transform *t);
// The 2D model matrix: position, the rotation about z, scale x and y.
HMM_Mat3 transform2mat3(const transform *t);

HMM_Vec3 transform_direction(const transform *t, HMM_Vec3 v);
HMM_Vec3 trans_forward(const transform *t);
HMM_Vec3 trans_back(const transform *t);
HMM_Vec3 trans_up(const transform *t);
HMM_Vec3 trans_down(const transform *t);
HMM_Vec3 trans_right(const transform *t);
HMM_Vec3 trans_left(const transform *t);

// Points and directions through 3x3 (2D) and 4x4 matrices.
HMM_Vec2 mat_t_pos(HMM_Mat3 m, HMM_Vec2 p);
HMM_Vec2 mat_t_dir(HMM_Mat3 m, HMM_Vec2 d);
HMM_Vec3 mat3_t_pos(HMM_Mat4 m, HMM_Vec3 p);
HMM_Vec3 mat3_t_dir(HMM_Mat4 m, HMM_Vec3 d);
// The matrix's second and first columns (x, y), normalised; zero stays zero.
HMM_Vec2 mat_up(HMM_Mat3 m);
HMM_Vec2 mat_right(HMM_Mat3 m);
// Radians between two 2-vectors; 0 when either has no length.
float vec_angle(HMM_Vec2 a, HMM_Vec2 b);
// atan2(b.x, b.y) - atan2(a.x, a.y), radians.
float vec_dirangle(HMM_Vec2 a, HMM_Vec2 b);
// The rotation by radians about +z.
HMM_Quat angle2rotation(float radians);

struct transform_pose {
  HMM_Vec3 pos;
  HMM_Vec3 scale;
  HMM_Quat rotation;
};
// Translation, column lengths and the rotation of a TRS matrix.
transform_pose mat2transform(HMM_Mat4 m);
