#include "transform.h"
#include <cmath>
#include <new>
#include "host/exception.h"

namespace {

bool usable_length2(float len2) { return len2 > 0 && std::isfinite(len2); }

HMM_Vec2 norm_or_zero(HMM_Vec2 v) {
  float len2 = HMM_LenSqrV2(v);
  return usable_length2(len2) ? HMM_DivV2F(v, std::sqrt(len2)) : HMM_Vec2{0, 0};
}

void set_column(HMM_Mat4 &m, int c, HMM_Vec3 v) {
  m.Elements[c][0] = v.X;
  m.Elements[c][1] = v.Y;
  m.Elements[c][2] = v.Z;
}

// The rotation taking forward (-z) to the unit vector f with +y up; looking
// straight up or down, up is +z or -z, as pitching there would leave it.
HMM_Quat facing(HMM_Vec3 f) {
  HMM_Vec3 up = vUP;
  HMM_Vec3 side = HMM_Cross(f, up);
  if (HMM_LenSqrV3(side) < 1e-12f) {
    up = {0, 0, f.Y > 0 ? 1.0f : -1.0f};
    side = HMM_Cross(f, up);
  }
  HMM_Vec3 s = HMM_NormV3(side);
  HMM_Vec3 u = HMM_Cross(s, f);
  HMM_Mat4 m = MAT1;
  set_column(m, 0, s);
  set_column(m, 1, u);
  set_column(m, 2, HMM_MulV3F(f, -1));
  return HMM_M4ToQ_RH(m);
}

void remove_from_dirties(transform *t) {
  transform_list *list = t->dirties;
  if (!list) return;
  std::vector<transform *> &nodes = list->nodes;
  for (size_t i = nodes.size(); i-- > 0;) {
    if (nodes[i] != t) continue;
    if (list->passes > 0) {
      nodes[i] = nullptr;
    } else {
      nodes[i] = nodes.back();
      nodes.pop_back();
    }
  }
}

// A node without children has no descendants: attaching a new leaf, the
// usual case, costs nothing whatever the depth.
bool is_ancestor(const transform *ancestor, const transform *t) {
  if (ancestor->children.empty()) return false;
  for (const transform *p = t->parent; p; p = p->parent)
    if (p == ancestor) return true;
  return false;
}

void detach(JSContext *ctx, transform *t) {
  transform *p = t->parent;
  if (!p) return;
  size_t i = 0;
  while (i < p->children.size() && p->children[i] != t) i++;
  if (i == p->children.size()) return;
  JSValue child_value = p->children_values[i];
  p->children[i] = p->children.back();
  p->children.pop_back();
  p->children_values[i] = p->children_values.back();
  p->children_values.pop_back();
  JSValue parent_value = t->parent_value;
  t->parent = nullptr;
  t->parent_value = JS_UNDEFINED;
  // The link may have held the parent's last reference: let go once the
  // parent's lists are no longer touched.
  JS_FreeValue(ctx, child_value);
  JS_FreeValue(ctx, parent_value);
}

void update_matrices(transform *t) {
  t->dirty = 0;
  t->local = HMM_M4TRS(t->pos, t->rotation, t->scale);
  t->world = t->parent ? HMM_MulM4(t->parent->world, t->local) : t->local;
}

void run_change_hook(JSContext *ctx, transform *t) {
  if (!JS_IsFunction(ctx, t->change_hook)) return;
  // The hook may replace itself while it runs.
  JSValue hook = JS_DupValue(ctx, t->change_hook);
  uncaught_exception(ctx, JS_Call(ctx, hook, t->self, 0, nullptr));
  JS_FreeValue(ctx, hook);
}

// Every node on the stack holds a reference to its object, so a hook that
// detaches nodes cannot free one that is still being cleaned.
struct clean_frame {
  transform *node;
  size_t next_child;
};

void enter(JSContext *ctx, std::vector<clean_frame> &stack, transform *t) {
  JS_DupValue(ctx, t->self);
  update_matrices(t);
  stack.push_back({t, 0});
}

// Post-order on an explicit stack: scripts decide how deep trees go.
void clean_tree(JSContext *ctx, transform *root, std::vector<clean_frame> &stack) {
  if (!root->dirty) return;
  enter(ctx, stack, root);
  while (!stack.empty()) {
    clean_frame &top = stack.back();
    transform *t = top.node;
    // Hooks may add or remove children: the count is read at every step.
    if (top.next_child < t->children.size()) {
      transform *child = t->children[top.next_child++];
      enter(ctx, stack, child);
      continue;
    }
    stack.pop_back();
    run_change_hook(ctx, t);
    JS_FreeValue(ctx, t->self);
  }
}

}  // namespace

transform *make_transform(transform_list *dirties) {
  transform *t = new (std::nothrow) transform;
  if (t) t->dirties = dirties;
  return t;
}

void transform_free(JSRuntime *rt, transform *t) {
  if (!t) return;
  remove_from_dirties(t);
  JS_FreeValueRT(rt, t->change_hook);
  JS_FreeValueRT(rt, t->parent_value);
  for (JSValue v : t->children_values) JS_FreeValueRT(rt, v);
  delete t;
}

void transform_apply(transform *t) {
  t->dirty = 1;
  if (t->dirties) t->dirties->nodes.push_back(t);
}

void transform_move(transform *t, float x, float y, float z) {
  t->pos = HMM_AddV3(t->pos, {x, y, z});
  transform_apply(t);
}

void transform_rotate(transform *t, HMM_Vec3 axis, float radians) {
  if (usable_length2(HMM_LenSqrV3(axis))) t->rotation = HMM_MulQ(t->rotation, HMM_QFromAxisAngle_RH(axis, radians));
  transform_apply(t);
}

void transform_lookat(transform *t, HMM_Vec3 target) {
  HMM_Vec3 to = HMM_SubV3(target, t->pos);
  float len2 = HMM_LenSqrV3(to);
  if (usable_length2(len2)) t->rotation = facing(HMM_DivV3F(to, std::sqrt(len2)));
  transform_apply(t);
}

float transform_angle(const transform *t, HMM_Vec3 selector) {
  if (selector.X != 0) return HMM_Q_Roll(t->rotation);
  if (selector.Y != 0) return HMM_Q_Pitch(t->rotation);
  if (selector.Z != 0) return HMM_Q_Yaw(t->rotation);
  return 0;
}

void transform_unit(transform *t) {
  t->pos = v3zero;
  t->rotation = QUAT1;
  t->scale = v3one;
  transform_apply(t);
}

void transform_set_rect(transform *t, SDL_FRect r) {
  t->pos = {r.x, r.y, 0};
  t->scale = {r.w, r.h, 1};
  t->rotation = QUAT1;
  transform_apply(t);
}

transform_parent_result transform_set_parent(JSContext *ctx, transform *t, transform *parent) {
  if (parent == t) return PARENT_IS_SELF;
  if (parent && is_ancestor(t, parent)) return PARENT_IS_DESCENDANT;
  detach(ctx, t);
  if (parent) {
    t->parent = parent;
    t->parent_value = JS_DupValue(ctx, parent->self);
    parent->children.push_back(t);
    parent->children_values.push_back(JS_DupValue(ctx, t->self));
  }
  transform_apply(t);
  return PARENT_SET;
}

void transform_clean(JSContext *ctx, transform *t) {
  std::vector<clean_frame> stack;
  clean_tree(ctx, t, stack);
}

void clean_all(JSContext *ctx, transform_list *dirties) {
  std::vector<clean_frame> stack;
  dirties->passes++;
  for (size_t i = 0; i < dirties->nodes.size(); i++) {
    transform *t = dirties->nodes[i];
    if (t) clean_tree(ctx, t, stack);
  }
  // A pass that a hook started inside another leaves the list to the outer
  // one, which still walks what was marked since.
  if (--dirties->passes == 0) dirties->nodes.clear();
}

HMM_Mat4 transform2mat(const transform *t) { return t->local; }

HMM_Mat4 transform2mat4_global(const transform *t) { return t->world; }

SDL_FRect transform2rect(const transform *t) {
  const auto &e = t->world.Elements;
  return {e[3][0], e[3][1], e[0][0], e[1][1]};
}

HMM_Mat3 transform2mat3(const transform *t) {
  return HMM_M3TRS(t->pos.X, t->pos.Y, HMM_Q_Roll(t->rotation), t->scale.X, t->scale.Y);
}

HMM_Vec3 transform_direction(const transform *t, HMM_Vec3 v) { return HMM_QVRot(v, t->rotation); }
HMM_Vec3 trans_forward(const transform *t) { return transform_direction(t, vFWD); }
HMM_Vec3 trans_back(const transform *t) { return transform_direction(t, vBKWD); }
HMM_Vec3 trans_up(const transform *t) { return transform_direction(t, vUP); }
HMM_Vec3 trans_down(const transform *t) { return transform_direction(t, vDOWN); }
HMM_Vec3 trans_right(const transform *t) { return transform_direction(t, vRIGHT); }
HMM_Vec3 trans_left(const transform *t) { return transform_direction(t, vLEFT); }

HMM_Vec2 mat_t_pos(HMM_Mat3 m, HMM_Vec2 p) {
  HMM_Vec3 r = HMM_MulM3V3(m, {p.X, p.Y, 1});
  return {r.X, r.Y};
}

HMM_Vec2 mat_t_dir(HMM_Mat3 m, HMM_Vec2 d) {
  m.Elements[2][0] = 0;
  m.Elements[2][1] = 0;
  m.Elements[2][2] = 1;
  return mat_t_pos(m, d);
}

HMM_Vec3 mat3_t_pos(HMM_Mat4 m, HMM_Vec3 p) {
  HMM_Vec4 r = HMM_MulM4V4(m, {p.X, p.Y, p.Z, 1});
  return {r.X, r.Y, r.Z};
}

HMM_Vec3 mat3_t_dir(HMM_Mat4 m, HMM_Vec3 d) {
  m.Elements[3][0] = 0;
  m.Elements[3][1] = 0;
  m.Elements[3][2] = 0;
  m.Elements[3][3] = 1;
  return mat3_t_pos(m, d);
}

HMM_Vec2 mat_up(HMM_Mat3 m) { return norm_or_zero({m.Elements[1][0], m.Elements[1][1]}); }

HMM_Vec2 mat_right(HMM_Mat3 m) { return norm_or_zero({m.Elements[0][0], m.Elements[0][1]}); }

// A vector of no (or no finite) length leaves the angle NaN.
float vec_angle(HMM_Vec2 a, HMM_Vec2 b) {
  float angle = HMM_AngleV2(a, b);
  return std::isnan(angle) ? 0 : angle;
}

float vec_dirangle(HMM_Vec2 a, HMM_Vec2 b) { return std::atan2(b.X, b.Y) - std::atan2(a.X, a.Y); }

HMM_Quat angle2rotation(float radians) { return HMM_QFromAxisAngle_RH(vZ, radians); }

transform_pose mat2transform(HMM_Mat4 m) {
  transform_pose pose;
  const auto &e = m.Elements;
  pose.pos = {e[3][0], e[3][1], e[3][2]};
  float lengths[3];
  for (int c = 0; c < 3; c++) lengths[c] = HMM_LenV3({e[c][0], e[c][1], e[c][2]});
  pose.scale = {lengths[0], lengths[1], lengths[2]};
  // The rotation of the scaled columns is read from the unscaled ones.
  HMM_Mat4 r = m;
  for (int c = 0; c < 3; c++)
    if (lengths[c] > 0 && std::isfinite(lengths[c]))
      set_column(r, c, HMM_DivV3F({e[c][0], e[c][1], e[c][2]}, lengths[c]));
  pose.rotation = HMM_M4ToQ_RH(r);
  return pose;
}
