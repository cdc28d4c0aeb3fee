// Rect tests and constructions on SDL float rects, the polyline insertion
// search, and tiled and nine-slice quads.
#include "geometry.h"
#include <algorithm>
#include <cmath>
#include <limits>

SDL_FRect rect_intersection(SDL_FRect a, SDL_FRect b) {
  float x = std::fmax(a.x, b.x);
  float y = std::fmax(a.y, b.y);
  if (a.w < 0 || a.h < 0 || b.w < 0 || b.h < 0) return {x, y, 0, 0};
  return {x, y, std::fmin(a.x + a.w, b.x + b.w) - x, std::fmin(a.y + a.h, b.y + b.h) - y};
}

SDL_FRect rect_expand(SDL_FRect a, SDL_FRect b) {
  float x = std::fmin(a.x, b.x);
  float y = std::fmin(a.y, b.y);
  return {x, y, std::fmax(a.x + a.w, b.x + b.w) - x, std::fmax(a.y + a.h, b.y + b.h) - y};
}

bool rect_inside(SDL_FRect inner, SDL_FRect outer) {
  return inner.x >= outer.x && inner.x + inner.w <= outer.x + outer.w && inner.y >= outer.y &&
         inner.y + inner.h <= outer.y + outer.h;
}

bool rect_point_inside(SDL_FRect r, HMM_Vec2 p) {
  return r.x <= p.X && p.X <= r.x + r.w && r.y <= p.Y && p.Y <= r.y + r.h;
}

bool vec_between(HMM_Vec2 q, HMM_Vec2 a, HMM_Vec2 b) {
  HMM_Vec2 d = HMM_NormV2(HMM_SubV2(b, a));
  return HMM_DotV2(d, HMM_SubV2(q, a)) > 0 && HMM_DotV2(HMM_MulV2F(d, -1), HMM_SubV2(q, b)) > 0;
}

namespace {

// Distance from q to the line through a and b. The cross-product form gives
// the slope formula's value and also holds for vertical segments; a segment
// of no length measures the distance to its point.
float line_distance(HMM_Vec2 q, HMM_Vec2 a, HMM_Vec2 b) {
  HMM_Vec2 d = HMM_SubV2(b, a);
  float len = HMM_LenV2(d);
  if (len == 0) return HMM_DistV2(q, a);
  HMM_Vec2 e = HMM_SubV2(q, a);
  return std::fabs(d.X * e.Y - d.Y * e.X) / len;
}

// q lies behind the end point p when looking from p away from its neighbour.
bool behind(HMM_Vec2 q, HMM_Vec2 p, HMM_Vec2 neighbour) {
  return HMM_DotV2(HMM_NormV2(HMM_SubV2(neighbour, p)), HMM_SubV2(q, p)) < 0;
}

}  // namespace

int point2segindex(const std::vector<HMM_Vec2> &points, HMM_Vec2 q, float max) {
  int n = static_cast<int>(points.size());
  // No segment: nowhere to insert (and -1 would pass for n - 1 below).
  if (n < 2) return -1;
  float best = max < 0 ? std::numeric_limits<float>::infinity() : max;
  int result = -1;
  for (int i = 0; i + 1 < n; i++) {
    float dist = line_distance(q, points[i], points[i + 1]);
    if (best < dist) continue;
    if (vec_between(q, points[i], points[i + 1])) {
      result = i + 1;
      best = dist;
    } else if (i == 0 && max > HMM_DistV2(q, points[0])) {
      result = 0;
      best = dist;
    } else if (i == n - 2 && max > HMM_DistV2(q, points[n - 1])) {
      result = n;
      best = dist;
    }
  }
  if (result == 1 && behind(q, points[0], points[1])) result = max <= HMM_DistV2(q, points[0]) ? -1 : 0;
  if (result == n - 1 && behind(q, points[n - 1], points[n - 2])) return max <= HMM_DistV2(q, points[n - 1]) ? -1 : n;
  return result;
}

namespace {

// A white quad with u0, v0 at corner 0 and u1, v1 at corner 3.
void push_quad(vertex_list *list, SDL_FRect dst, float u0, float u1, float v0, float v1) {
  const float corners[4][4] = {{dst.x, dst.y, u0, v0},
                               {dst.x + dst.w, dst.y, u1, v0},
                               {dst.x, dst.y + dst.h, u0, v1},
                               {dst.x + dst.w, dst.y + dst.h, u1, v1}};
  for (const float *c : corners) list->push_back({{c[0], c[1]}, {c[2], c[3]}, {1, 1, 1, 1}});
}

// add_quad with each vertex's v mirrored: flip_v - v.
void add_mirrored_quad(vertex_list *list, SDL_FRect uv, SDL_FRect dst, float flip_v) {
  push_quad(list, dst, uv.x, uv.x + uv.w, flip_v - uv.y, flip_v - (uv.y + uv.h));
}

}  // namespace

void add_quad(vertex_list *list, SDL_FRect uv, SDL_FRect dst) {
  push_quad(list, dst, uv.x, uv.x + uv.w, uv.y, uv.y + uv.h);
}

namespace {

// How one region splits into tiles; counts stay doubles until they are known
// to be small.
struct region_plan {
  double nx, ny;              // whole tiles along each axis
  float rx, ry;               // the partial tile's size, 0 for none
  float tw, th;               // a whole tile's size
  SDL_FRect full, column, row, corner;  // the uv rects
};

bool plan_region(bool repeat_x, bool repeat_y, SDL_FRect uv, SDL_FRect dst, HMM_Vec2 size, region_plan *p) {
  float pw = uv.w * size.X, ph = uv.h * size.Y;
  if (!(pw > 0) || !(ph > 0) || !(dst.w > 0) || !(dst.h > 0)) return false;
  double qx = double(dst.w) / pw, qy = double(dst.h) / ph;
  p->nx = repeat_x ? std::trunc(qx) : 1;
  p->ny = repeat_y ? std::trunc(qy) : 1;
  double fx = repeat_x && std::isfinite(qx) ? qx - p->nx : 0;
  double fy = repeat_y && std::isfinite(qy) ? qy - p->ny : 0;
  p->rx = float(fx * pw);
  p->ry = float(fy * ph);
  p->tw = repeat_x ? pw : dst.w;
  p->th = repeat_y ? ph : dst.h;
  p->full = uv;
  p->column = {uv.x, uv.y, p->rx / size.X, uv.h};
  p->row = {uv.x, uv.y, uv.w, p->ry / size.Y};
  p->corner = {uv.x, uv.y, p->rx / size.X, p->ry / size.Y};
  return true;
}

uint64_t plan_quads(const region_plan &p) {
  double per_row = p.nx + (p.rx > 0 ? 1 : 0);
  double rows = p.ny + (p.ry > 0 ? 1 : 0);
  double n = per_row * rows;
  return n <= double(max_mesh_quads) ? uint64_t(n) : max_mesh_quads + 1;
}

// One row of tiles of height h at y: whole ones with uv, then the partial
// one with partial_uv.
void tile_row(vertex_list *list, const region_plan &p, float x0, float y, float h, SDL_FRect uv,
              SDL_FRect partial_uv, float flip_v) {
  auto nx = uint64_t(p.nx);
  for (uint64_t i = 0; i < nx; i++) add_mirrored_quad(list, uv, {float(x0 + double(i) * p.tw), y, p.tw, h}, flip_v);
  if (p.rx > 0) add_mirrored_quad(list, partial_uv, {float(x0 + double(nx) * p.tw), y, p.rx, h}, flip_v);
}

struct slice9_piece {
  SDL_FRect dst, uv;
  bool repeat_x, repeat_y;
};

// The corners first, then the edges and the centre, in the texture's
// fractions with v running with y (mirrored when appended).
void slice9_pieces(HMM_Vec2 size, SDL_FRect d, slice9_margins m, slice9_repeats rep, slice9_piece out[9]) {
  float uL = m.l / size.X, uR = m.r / size.X, uT = m.t / size.Y, uB = m.b / size.Y;
  float mid_w = d.w - m.l - m.r, mid_h = d.h - m.t - m.b;
  float right = d.x + d.w - m.r, top = d.y + d.h - m.t;
  float mid_u = 1 - uL - uR, mid_v = 1 - uT - uB;
  out[0] = {{d.x, d.y, m.l, m.b}, {0, 0, uL, uB}, false, false};
  out[1] = {{d.x, top, m.l, m.t}, {0, 1 - uT, uL, uT}, false, false};
  out[2] = {{right, d.y, m.r, m.b}, {1 - uR, 0, uR, uB}, false, false};
  out[3] = {{right, top, m.r, m.t}, {1 - uR, 1 - uT, uR, uT}, false, false};
  out[4] = {{d.x, d.y + m.b, m.l, mid_h}, {0, uB, uL, mid_v}, rep.left, rep.left};
  out[5] = {{right, d.y + m.b, m.r, mid_h}, {1 - uR, uB, uR, mid_v}, rep.right, rep.right};
  out[6] = {{d.x + m.l, d.y, mid_w, m.b}, {uL, 0, mid_u, uB}, rep.bottom, rep.bottom};
  out[7] = {{d.x + m.l, top, mid_w, m.t}, {uL, 1 - uT, mid_u, uT}, rep.top, rep.top};
  out[8] = {{d.x + m.l, d.y + m.b, mid_w, mid_h}, {uL, uB, mid_u, mid_v}, rep.center_x, rep.center_y};
}

// The whole texture is the mirror's source: v' = 2 x 0 + 1 - v.
constexpr float WHOLE_TEXTURE_FLIP = 1;

}  // namespace

uint64_t tile_region_quads(bool repeat_x, bool repeat_y, SDL_FRect uv, SDL_FRect dst, HMM_Vec2 texture_size) {
  region_plan p;
  return plan_region(repeat_x, repeat_y, uv, dst, texture_size, &p) ? plan_quads(p) : 0;
}

void tile_region(vertex_list *list, bool repeat_x, bool repeat_y, SDL_FRect uv, SDL_FRect dst,
                 HMM_Vec2 texture_size, float flip_v) {
  region_plan p;
  if (!plan_region(repeat_x, repeat_y, uv, dst, texture_size, &p) || plan_quads(p) > max_mesh_quads) return;
  auto ny = uint64_t(p.ny);
  for (uint64_t j = 0; j < ny; j++)
    tile_row(list, p, dst.x, float(dst.y + double(j) * p.th), p.th, p.full, p.column, flip_v);
  if (p.ry > 0) tile_row(list, p, dst.x, float(dst.y + double(ny) * p.th), p.ry, p.row, p.corner, flip_v);
}

uint64_t slice9_quads(HMM_Vec2 texture_size, SDL_FRect dst, slice9_margins m, slice9_repeats rep) {
  slice9_piece pieces[9];
  slice9_pieces(texture_size, dst, m, rep, pieces);
  uint64_t n = 4;
  for (int i = 4; i < 9; i++)
    n += tile_region_quads(pieces[i].repeat_x, pieces[i].repeat_y, pieces[i].uv, pieces[i].dst, texture_size);
  return std::min(n, max_mesh_quads + 1);
}

void slice9(vertex_list *list, HMM_Vec2 texture_size, SDL_FRect dst, slice9_margins m, slice9_repeats rep) {
  if (slice9_quads(texture_size, dst, m, rep) > max_mesh_quads) return;
  slice9_piece pieces[9];
  slice9_pieces(texture_size, dst, m, rep, pieces);
  for (int i = 0; i < 4; i++) add_mirrored_quad(list, pieces[i].uv, pieces[i].dst, WHOLE_TEXTURE_FLIP);
  for (int i = 4; i < 9; i++)
    tile_region(list, pieces[i].repeat_x, pieces[i].repeat_y, pieces[i].uv, pieces[i].dst, texture_size,
                WHOLE_TEXTURE_FLIP);
}
