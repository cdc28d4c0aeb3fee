/*
 * Fills a TransformBuffer for a camera or a HUD and uses its matrices on the CPU to carry points
 * between world and pixel coordinates. The block has to be built first, because the mapping
 * functions read both world matrices and render_size from it. Flags made by drawable_vertices are
 * the input by which drawable_triangles drops triangles. No state is kept between calls.
 */
#include "render.h"
#include <cmath>
#include <cstring>

namespace {

// A perspective view is flipped vertically against an orthographic one.
HMM_Mat4 projection(const camera_view &c) {
  if (c.ortho) {
    // The anchor is a fraction of the view's size: 0.5 with a width of 320 gives left -160 and
    // right 160, which centres the camera's position.
    float left = -(c.anchor.X * c.size.X);
    float bottom = -(c.anchor.Y * c.size.Y);
    return HMM_Orthographic_RH_NO(left, left + c.size.X, bottom, bottom + c.size.Y, -1.0f, 1.0f);
  }
  HMM_Mat4 p = HMM_Perspective_RH_NO(c.fov, c.size.X / c.size.Y, c.near_z, c.far_z);
  // Elements is indexed by column, so this negates the y column and leaves the depth and w terms
  // alone.
  for (float &e : p.Elements[1]) e = -e;
  return p;
}

HMM_Mat4 view(const camera_view &c) {
  // A rotation's transpose is its inverse. The translation is the right-hand factor, so points
  // move relative to the camera before they are turned.
  HMM_Mat4 inverse_rotation = HMM_TransposeM4(HMM_QToM4(c.rotation));
  HMM_Mat4 inverse_translation = HMM_Translate({-c.pos.X, -c.pos.Y, -c.pos.Z});
  return HMM_MulM4(inverse_rotation, inverse_translation);
}

template <typename T>
void fill_pattern(T *out, size_t quads) {
  for (size_t q = 0; q < quads; q++) {
    // Quad 1 gets 4, 6, 5 and 6, 7, 5: two triangles sharing the edge between its second and third
    // vertices. 16-bit output has room for 16384 quads, the last vertex being 65535.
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

float float_at(const uint8_t *p) {
  float f;
  // Copied rather than cast, since a stride may leave the bytes unaligned for a float.
  memcpy(&f, p, sizeof f);
  return f;
}

HMM_Vec2 vec2_at(const uint8_t *p) { return {float_at(p), float_at(p + sizeof(float))}; }

// False for NaN and the infinities too.
bool within(float v, float limit) { return std::fabs(v) <= limit; }

// world_to_projection's rows for clip x, y and w of a point at z = 0, in
// the matrix product's order of additions; the z column's term (0, or NaN
// for a column that is not finite) is formed once.
struct screen_map {
  float row[3][4];
  HMM_Vec2 size;
};

screen_map map_of(const TransformBuffer &t) {
  const auto &e = t.world_to_projection.Elements;
  screen_map m;
  const int rows[3] = {0, 1, 3};
  for (int i = 0; i < 3; i++) {
    int r = rows[i];
    m.row[i][0] = e[0][r];
    m.row[i][1] = e[1][r];
    m.row[i][2] = e[2][r] * 0.0f;
    m.row[i][3] = e[3][r];
  }
  m.size = t.render_size;
  return m;
}

float clip_of(const float *row, float x, float y) { return row[0] * x + row[1] * y + row[2] + row[3]; }

HMM_Vec2 to_pixels(const screen_map &m, float nx, float ny) {
  // Pixel y grows downwards while clip y grows upwards, so ny = 1 maps to 0 and ny = -1 to the
  // full height.
  return {(nx * 0.5f + 0.5f) * m.size.X, (1.0f - (ny * 0.5f + 0.5f)) * m.size.Y};
}

HMM_Vec2 map_point(const screen_map &m, HMM_Vec2 p) {
  // A w of 0 makes the quotients infinite or NaN, which drawable later refuses.
  float w = clip_of(m.row[2], p.X, p.Y);
  return to_pixels(m, clip_of(m.row[0], p.X, p.Y) / w, clip_of(m.row[1], p.X, p.Y) / w);
}

// An orthographic view's w is 1 everywhere, so the division changes nothing.
bool w_is_one(const screen_map &m) {
  const float *w = m.row[2];
  // The comparison is exact, and a NaN z term fails it, so such a matrix takes the dividing path.
  return w[0] == 0 && w[1] == 0 && w[2] == 0 && w[3] == 1;
}

// Here i counts indices, not bytes, and a size other than 4 or 2 is read as single bytes.
uint32_t index_at(const void *indices, int size, size_t i) {
  if (size == 4) return static_cast<const uint32_t *>(indices)[i];
  if (size == 2) return static_cast<const uint16_t *>(indices)[i];
  return static_cast<const uint8_t *>(indices)[i];
}

}  // namespace

TransformBuffer camera_block(const camera_view &c, float time) {
  TransformBuffer t{};
  HMM_Mat4 p = projection(c);
  HMM_Mat4 v = view(c);
  // The view is the right-hand factor, so it applies before the projection.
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

// With no view step, one matrix serves as both world_to_projection and view_to_projection. The
// origin is at the bottom left: in an 800 by 600 HUD, world (0, 0) lands on pixel (0, 600).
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

HMM_Vec2 world_to_screen(const TransformBuffer &t, HMM_Vec2 world) { return map_point(map_of(t), world); }

SDL_FRect world_rect_to_screen(const TransformBuffer &t, SDL_FRect world) {
  HMM_Vec2 a = world_to_screen(t, {world.x, world.y});
  HMM_Vec2 b = world_to_screen(t, {world.x + world.w, world.y + world.h});
  // The y flip swaps top and bottom, so the corners are sorted again. fmin can hide a NaN corner,
  // but the width or height stays NaN and drawable still refuses the rectangle.
  return {std::fmin(a.X, b.X), std::fmin(a.Y, b.Y), std::fabs(b.X - a.X), std::fabs(b.Y - a.Y)};
}

HMM_Vec2 screen_to_world(const TransformBuffer &t, HMM_Vec2 screen) {
  // Undoes to_pixels: in an 800 by 600 view, pixel (400, 150) becomes nx 0 and ny 0.5. The point
  // is then unprojected at clip depth 0, and the division by W is needed for perspective views.
  float nx = screen.X / t.render_size.X * 2.0f - 1.0f;
  float ny = (1.0f - screen.Y / t.render_size.Y) * 2.0f - 1.0f;
  HMM_Vec4 w = HMM_MulM4V4(t.projection_to_world, {nx, ny, 0, 1});
  return {w.X / w.W, w.Y / w.W};
}

bool drawable(HMM_Vec2 screen) { return within(screen.X, SCREEN_LIMIT) && within(screen.Y, SCREEN_LIMIT); }

bool drawable(SDL_FRect r) {
  // Limiting the size as well as the origin keeps the far edge within twice SCREEN_LIMIT.
  return within(r.x, SCREEN_LIMIT) && within(r.y, SCREEN_LIMIT) && within(r.w, SCREEN_LIMIT) &&
         within(r.h, SCREEN_LIMIT);
}

bool drawable_uv(HMM_Vec2 uv) { return within(uv.X, UV_LIMIT) && within(uv.Y, UV_LIMIT); }

void positions_to_screen(const TransformBuffer &t, const uint8_t *src, size_t stride, size_t count, float *out) {
  // The matrix rows and the affine test are worked out once for the whole batch; out needs room
  // for 2 * count floats.
  screen_map m = map_of(t);
  bool affine = w_is_one(m);
  for (size_t i = 0; i < count; i++) {
    HMM_Vec2 p = vec2_at(src + i * stride);
    HMM_Vec2 s = affine ? to_pixels(m, clip_of(m.row[0], p.X, p.Y), clip_of(m.row[1], p.X, p.Y)) : map_point(m, p);
    out[2 * i] = s.X;
    out[2 * i + 1] = s.Y;
  }
}

std::vector<uint8_t> drawable_vertices(const float *xy, const uint8_t *uv, size_t uv_stride, const uint8_t *colors,
                                       size_t color_stride, size_t vertices) {
  std::vector<uint8_t> ok(vertices);
  for (size_t i = 0; i < vertices; i++) {
    // Both operands are bool, so & gives the same answer as && without a branch per vertex.
    bool good = within(xy[2 * i], SCREEN_LIMIT) & within(xy[2 * i + 1], SCREEN_LIMIT);
    if (uv) {
      HMM_Vec2 u = vec2_at(uv + i * uv_stride);
      good &= within(u.X, UV_LIMIT) & within(u.Y, UV_LIMIT);
    }
    if (colors) {
      float c[4];
      memcpy(c, colors + i * color_stride, sizeof c);
      // Colours are refused only for NaN; infinities pass, unlike in positions and texture
      // coordinates.
      good &= !(std::isnan(c[0]) | std::isnan(c[1]) | std::isnan(c[2]) | std::isnan(c[3]));
    }
    ok[i] = good;
  }
  return ok;
}

bool index_span(const void *indices, int index_size, size_t count, size_t vertices, size_t *first, size_t *span) {
  if (count == 0) return false;
  uint32_t lo = UINT32_MAX, hi = 0;
  for (size_t i = 0; i < count; i++) {
    uint32_t v = index_at(indices, index_size, i);
    lo = v < lo ? v : lo;
    hi = v > hi ? v : hi;
  }
  // Checked before the outputs are written, so they stay untouched on false. Indices 7, 5, 9 with
  // 10 vertices give first 5 and span 5; with 9 vertices the call fails.
  if (hi >= vertices) return false;
  *first = lo;
  *span = size_t(hi) - lo + 1;
  return true;
}

std::vector<int32_t> drawable_triangles(const std::vector<uint8_t> &ok, const void *indices, int index_size,
                                        size_t count, size_t base) {
  // Null indices stand for the sequence 0, 1, 2 and so on.
  auto index = [&](size_t i) { return indices ? index_at(indices, index_size, i) : static_cast<uint32_t>(i); };
  // The first two tests keep ok[v - base] inside the vector; an index outside it counts as
  // drawable. With base 5 and flags 1, 0, 1, 1, triangle 5, 7, 8 is kept as 0, 2, 3 and triangle
  // 5, 6, 7 is dropped.
  auto vertex_ok = [&](uint32_t v) { return v < base || v - base >= ok.size() || ok[v - base]; };
  auto rebased = [&](uint32_t v) { return static_cast<int32_t>(v - base); };
  std::vector<int32_t> out;
  out.reserve(count);
  size_t whole = count - count % 3;
  for (size_t i = 0; i < whole; i += 3) {
    uint32_t a = index(i), b = index(i + 1), c = index(i + 2);
    if (vertex_ok(a) && vertex_ok(b) && vertex_ok(c)) out.insert(out.end(), {rebased(a), rebased(b), rebased(c)});
  }
  // One or two indices left over after the last whole triangle are passed on unfiltered.
  for (size_t i = whole; i < count; i++) out.push_back(rebased(index(i)));
  return out;
}

std::vector<int32_t> widen_indices(const void *indices, int index_size, size_t count, size_t base) {
  std::vector<int32_t> out(count);
  // Indices 5, 7, 6 with base 5 become 0, 2, 1. A base no larger than the smallest index, such as
  // index_span's first, keeps the results from going negative.
  for (size_t i = 0; i < count; i++) out[i] = static_cast<int32_t>(index_at(indices, index_size, i) - base);
  return out;
}
