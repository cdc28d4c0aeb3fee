// Geometry runs in double: differences of float points then neither overflow
// nor underflow when squared, so every distinct pair has a usable direction.
#include "polyline/polyline.h"
#include <cmath>
#include <new>

namespace {

struct vec {
  double x, y;
};

vec operator+(vec a, vec b) { return {a.x + b.x, a.y + b.y}; }
vec operator-(vec a, vec b) { return {a.x - b.x, a.y - b.y}; }
vec operator*(vec a, double k) { return {a.x * k, a.y * k}; }

vec point_at(const float *xy, size_t i) { return {xy[2 * i], xy[2 * i + 1]}; }

bool same_point(const float *xy, size_t a, size_t b) {
  return xy[2 * a] == xy[2 * b] && xy[2 * a + 1] == xy[2 * b + 1];
}

// The points that make the spine: the first, then each one that differs from
// the point before it, all before end.
struct spine {
  size_t end;       // later points repeat the last one or, closed, the first
  size_t distinct;  // how many points make the spine
  size_t last;      // index of the spine's last point
};

spine scan_spine(const float *xy, size_t count, bool closed) {
  spine s{count, count > 0 ? 1u : 0u, 0};
  size_t before_last = 0;
  for (size_t j = 1; j < count; j++) {
    if (same_point(xy, j, j - 1)) continue;
    s.distinct++;
    before_last = s.last;
    s.last = j;
  }
  // A closed spine that repeats its first point at the end would close with a
  // segment of length 0.
  if (closed && s.distinct > 1 && same_point(xy, s.last, 0)) {
    s.end = s.last;
    s.distinct--;
    s.last = before_last;
  }
  return s;
}

size_t next_distinct(const float *xy, size_t i, size_t end) {
  size_t j = i + 1;
  while (j < end && same_point(xy, j, j - 1)) j++;
  return j;
}

polyline_counts counts_of(size_t distinct, bool closed) {
  if (distinct < 2) return {0, 0, 0, 0};
  uint64_t pairs = distinct + (closed ? 1 : 0);
  uint64_t segments = closed ? distinct : distinct - 1;
  return {uint32_t(2 * pairs), uint32_t(2 * segments), uint32_t(6 * segments), 0};
}

double segment_length(vec a, vec b) {
  vec d = b - a;
  return std::sqrt(d.x * d.x + d.y * d.y);
}

vec left_normal(vec d) { return {-d.y, d.x}; }

double miter_limit_of(double given) {
  if (!(given > 0)) return polyline_default_miter_limit;
  if (given < 1) return 1;
  return given > polyline_max_miter_limit ? polyline_max_miter_limit : given;
}

// Offset from the point to its left vertex where a segment of direction d_in
// meets one of direction d_out. The miter's length over half the thickness is
// 2 / |m| for m the sum of the unit normals; past the limit it is cut to the
// limit, and a full reversal (m = 0) points along d_in.
vec miter_offset(vec d_in, vec d_out, double half, double limit) {
  vec m = left_normal(d_in) + left_normal(d_out);
  double mm = m.x * m.x + m.y * m.y;
  if (mm * limit * limit >= 4) return m * (2 * half / mm);
  if (mm > 0) return m * (limit * half / std::sqrt(mm));
  return d_in * (limit * half);
}

struct u_rule {
  polyline_u_mode mode;
  double length;    // the spine's length, for normalised distance
  double segments;  // for segment fraction
};

double u_at(const u_rule &rule, size_t index, double distance) {
  switch (rule.mode) {
    case POLYLINE_U_NORMALISED_DISTANCE: return distance / rule.length;
    case POLYLINE_U_DISTANCE: return distance;
    case POLYLINE_U_SEGMENT_INDEX: return double(index);
    case POLYLINE_U_SEGMENT_FRACTION: return double(index) / rule.segments;
  }
  return 0;
}

// Summed in the same order as extrude_spine walks, so the last normalised u is 1.
double spine_length(const float *xy, const spine &s, bool closed) {
  double length = 0;
  for (size_t i = 0, j; (j = next_distinct(xy, i, s.end)) < s.end; i = j)
    length += segment_length(point_at(xy, i), point_at(xy, j));
  if (closed) length += segment_length(point_at(xy, s.last), point_at(xy, 0));
  return length;
}

void write_pair(const polyline_buffers &out, size_t pair, vec p, vec offset, float u) {
  float *pos = out.positions + 4 * pair;
  float *uv = out.texcoords + 4 * pair;
  pos[0] = float(p.x + offset.x);
  pos[1] = float(p.y + offset.y);
  pos[2] = float(p.x - offset.x);
  pos[3] = float(p.y - offset.y);
  uv[0] = u;
  uv[1] = 1;
  uv[2] = u;
  uv[3] = -1;
}

void extrude_spine(const float *xy, const spine &s, const polyline_options &options, const u_rule &rule,
                   const polyline_buffers &out) {
  double half = options.thickness / 2;
  double limit = miter_limit_of(options.miter_limit);
  bool closed = options.closed;
  vec first = point_at(xy, 0), p = first, d_in{0, 0}, first_offset{0, 0};
  if (closed) {
    vec last = point_at(xy, s.last);
    d_in = (first - last) * (1 / segment_length(last, first));
  }
  double distance = 0;
  size_t i = 0;
  for (size_t k = 0; k < s.distinct; k++) {
    bool has_next = k + 1 < s.distinct, has_in = k > 0 || closed, has_out = has_next || closed;
    size_t j = has_next ? next_distinct(xy, i, s.end) : i;
    vec q = has_next ? point_at(xy, j) : first;
    double length = has_out ? segment_length(p, q) : 0;
    vec d_out = has_out ? (q - p) * (1 / length) : d_in;
    // Open ends are cut square across their segment.
    vec offset = has_in && has_out ? miter_offset(d_in, d_out, half, limit) : left_normal(has_in ? d_in : d_out) * half;
    if (k == 0) first_offset = offset;
    write_pair(out, k, p, offset, float(u_at(rule, k, distance)));
    distance += length;
    d_in = d_out;
    p = q;
    i = j;
  }
  // The seam: the first pair again, with u at the end of the closing segment.
  if (closed) write_pair(out, s.distinct, first, first_offset, float(u_at(rule, s.distinct, distance)));
}

// Two counter-clockwise triangles per segment between pairs s and s + 1.
void write_indices(uint32_t *indices, uint32_t segments) {
  for (uint32_t s = 0; s < segments; s++) {
    uint32_t a = 2 * s, b = a + 1, c = a + 2, d = a + 3;
    uint32_t *t = indices + 6 * s;
    t[0] = a;
    t[1] = b;
    t[2] = c;
    t[3] = c;
    t[4] = b;
    t[5] = d;
  }
}

polyline_status check_input(size_t count, const polyline_options &options) {
  if (count > polyline_max_points) return POLYLINE_TOO_MANY_POINTS;
  if (options.u_mode < POLYLINE_U_NORMALISED_DISTANCE || options.u_mode > POLYLINE_U_SEGMENT_FRACTION)
    return POLYLINE_BAD_U_MODE;
  return POLYLINE_OK;
}

}  // namespace

const char *polyline_status_text(polyline_status status) {
  switch (status) {
    case POLYLINE_OK: return "ok";
    case POLYLINE_TOO_MANY_POINTS: return "a line has at most 65535 points";
    case POLYLINE_BAD_U_MODE: return "u mode must be 0, 1, 2 or 3";
    case POLYLINE_BUFFER_TOO_SMALL: return "line buffers too small";
    case POLYLINE_OUT_OF_MEMORY: return "out of memory";
  }
  return "unknown polyline error";
}

polyline_status polyline_count(const float *xy, size_t count, const polyline_options &options,
                               polyline_counts *counts) {
  *counts = {0, 0, 0, 0};
  polyline_status status = check_input(count, options);
  if (status != POLYLINE_OK) return status;
  *counts = counts_of(scan_spine(xy, count, options.closed).distinct, options.closed);
  return POLYLINE_OK;
}

polyline_status polyline_extrude(const float *xy, size_t count, const polyline_options &options,
                                 const polyline_buffers &out, polyline_counts *counts) {
  *counts = {0, 0, 0, 0};
  polyline_status status = check_input(count, options);
  if (status != POLYLINE_OK) return status;
  spine s = scan_spine(xy, count, options.closed);
  polyline_counts c = counts_of(s.distinct, options.closed);
  if (c.vertices == 0) return POLYLINE_OK;
  if (out.vertex_capacity < c.vertices || out.index_capacity < c.indices) return POLYLINE_BUFFER_TOO_SMALL;
  u_rule rule{options.u_mode, 1, double(c.triangles / 2)};
  if (options.u_mode == POLYLINE_U_NORMALISED_DISTANCE) rule.length = spine_length(xy, s, options.closed);
  extrude_spine(xy, s, options, rule, out);
  write_indices(out.indices, c.triangles / 2);
  *counts = c;
  return POLYLINE_OK;
}

polyline_status polyline_build(const float *xy, size_t count, const polyline_options &options,
                               polyline_mesh *mesh) {
  *mesh = polyline_mesh{};
  polyline_counts c;
  polyline_status status = polyline_count(xy, count, options, &c);
  if (status != POLYLINE_OK) return status;
  try {
    mesh->positions.resize(2 * size_t(c.vertices));
    mesh->texcoords.resize(2 * size_t(c.vertices));
    mesh->indices.resize(c.indices);
  } catch (const std::bad_alloc &) {
    *mesh = polyline_mesh{};
    return POLYLINE_OUT_OF_MEMORY;
  }
  polyline_buffers out{mesh->positions.data(), mesh->texcoords.data(), mesh->indices.data(), c.vertices, c.indices};
  return polyline_extrude(xy, count, options, out, &mesh->counts);
}
