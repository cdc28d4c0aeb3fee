#include "render.h"

namespace {

// A perspective view is flipped vertically against an orthographic one.
HMM_Mat4 projection(const camera_view &c) {
  if (c.ortho) {
    float left = -(c.anchor.X * c.size.X);
    float bottom = -(c.anchor.Y * c.size.Y);
    return HMM_Orthographic_RH_NO(left, left + c.size.X, bottom, bottom + c.size.Y, -1.0f, 1.0f);
  }
  HMM_Mat4 p = HMM_Perspective_RH_NO(c.fov, c.size.X / c.size.Y, c.near_z, c.far_z);
  for (float &e : p.Elements[1]) e = -e;
  return p;
}

HMM_Mat4 view(const camera_view &c) {
  HMM_Mat4 inverse_rotation = HMM_TransposeM4(HMM_QToM4(c.rotation));
  HMM_Mat4 inverse_translation = HMM_Translate({-c.pos.X, -c.pos.Y, -c.pos.Z});
  return HMM_MulM4(inverse_rotation, inverse_translation);
}

template <typename T>
void fill_pattern(T *out, size_t quads) {
  for (size_t q = 0; q < quads; q++) {
    T b = static_cast<T>(4 * q);
    T *i = out + 6 * q;
    i[0] = b;
    i[1] = static_cast<T>(b + 2);
    i[2] = static_cast<T>(b + 1);
    i[3] = static_cast<T>(b + 2);
    i[4] = static_cast<T>(b + 3);
    i[5] = static_cast<T>(b + 1);
  }
}

}  // namespace

TransformBuffer camera_block(const camera_view &c, float time) {
  TransformBuffer t{};
  HMM_Mat4 p = projection(c);
  HMM_Mat4 v = view(c);
  t.world_to_projection = HMM_MulM4(p, v);
  t.projection_to_world = HMM_InvGeneralM4(t.world_to_projection);
  t.world_to_view = v;
  t.view_to_projection = p;
  t.camera_pos_world = c.pos;
  t.viewport_min_z = c.near_z;
  t.camera_dir_world = HMM_NormV3(HMM_QVRot(vFWD, c.rotation));
  t.viewport_max_z = c.far_z;
  t.viewport_size = {0.5f, 0.5f};
  t.viewport_offset = {0, 0};
  t.render_size = c.size;
  t.time = time;
  return t;
}

TransformBuffer hud_block(HMM_Vec2 size, float time) {
  TransformBuffer t{};
  HMM_Mat4 h = HMM_Orthographic_RH_NO(0, size.X, 0, size.Y, -1.0f, 1.0f);
  t.world_to_projection = h;
  t.projection_to_world = HMM_InvGeneralM4(h);
  t.view_to_projection = h;
  t.viewport_min_z = -1.0f;
  t.viewport_max_z = 1.0f;
  t.viewport_size = {1, 1};
  t.render_size = size;
  t.time = time;
  return t;
}

void fill_quad_indices(uint16_t *out, size_t quads) { fill_pattern(out, quads); }
void fill_quad_indices(uint32_t *out, size_t quads) { fill_pattern(out, quads); }
