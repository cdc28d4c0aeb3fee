/*
 * Checks how a spine of x, y points and a thickness become a mesh of triangles. Most tests go
 * through build, which calls polyline_build and expects success, and then compare counts,
 * positions, texture coordinates and indices with tables of cases. Each distinct spine point
 * yields a pair of vertices, left then right of the direction of travel, and a closed spine
 * repeats its first pair at the end as a seam. Two triangles join each pair to the next. The
 * remaining tests cover refused input and the variant that writes to buffers owned by the caller.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>
#include "polyline/polyline.h"

namespace {

using points = std::vector<float>;  // x, y pairs

// A miter_limit of 0 asks for the default, which the reversal cases below show to be 4 times half
// the thickness.
polyline_options line_options(double thickness, polyline_u_mode mode = POLYLINE_U_DISTANCE, bool closed = false,
                              double miter_limit = 0) {
  polyline_options o;
  o.thickness = thickness;
  o.u_mode = mode;
  o.closed = closed;
  o.miter_limit = miter_limit;
  return o;
}

// Uses EXPECT because ASSERT needs a function returning void. A failed build is recorded and the
// mesh is still returned, so callers check sizes before indexing into it.
polyline_mesh build(const points &p, const polyline_options &o) {
  polyline_mesh mesh;
  EXPECT_EQ(polyline_build(p.data(), p.size() / 2, o, &mesh), POLYLINE_OK);
  return mesh;
}

// Both arrays hold two floats a vertex. Vertex 2k is the left one of pair k and 2k + 1 the right
// one.
float x_of(const polyline_mesh &m, size_t vertex) { return m.positions[2 * vertex]; }
float y_of(const polyline_mesh &m, size_t vertex) { return m.positions[2 * vertex + 1]; }
float u_of(const polyline_mesh &m, size_t vertex) { return m.texcoords[2 * vertex]; }

// A failed ASSERT leaves this helper, not the test that called it.
void expect_all_finite(const polyline_mesh &m) {
  for (float f : m.positions) ASSERT_TRUE(std::isfinite(f));
  for (float f : m.texcoords) ASSERT_TRUE(std::isfinite(f));
}

// Points alternating up and down, n of them.
points zigzag(size_t n) {
  points p;
  // x grows with each point, so no two neighbours are equal and n points count as n. Whole floats
  // are exact far beyond the 65536 used here.
  for (size_t i = 0; i < n; i++) {
    p.push_back(float(i));
    p.push_back(i % 2 ? 1.0f : 0.0f);
  }
  return p;
}

// With n points left after duplicates are dropped, an open spine has 2n vertices and 2(n - 1)
// triangles, a closed one 2n + 2 and 2n. The closed square gives five points, four of them
// distinct, and so 10 and 8. Fewer than two distinct points give an empty mesh, closed or not.
struct count_case {
  const char *name;
  points spine;
  bool closed;
  uint32_t vertices, triangles;
};

const count_case count_cases[] = {
    {"two points", {0, 0, 4, 0}, false, 4, 2},
    {"three points", {0, 0, 4, 0, 4, 4}, false, 6, 4},
    {"six points", {0, 0, 1, 0, 2, 1, 3, 0, 4, 1, 5, 5}, false, 12, 10},
    {"closed triangle: a seam pair more", {0, 0, 4, 0, 4, 4}, true, 8, 6},
    {"closed square repeating its first point", {0, 0, 1, 0, 1, 1, 0, 1, 0, 0}, true, 10, 8},
    {"open spine ending on its first point", {0, 0, 1, 0, 1, 1, 0, 0}, false, 8, 6},
    {"closed over two points", {0, 0, 3, 0}, true, 6, 4},
    {"duplicates count once", {0, 0, 0, 0, 2, 0, 2, 0, 2, 0, 3, 1}, false, 6, 4},
    {"negative zero equals zero", {0, 0, -0.0f, -0.0f, 1, 0}, false, 4, 2},
    {"no points", {}, false, 0, 0},
    {"one point", {1, 2}, false, 0, 0},
    {"one point closed", {1, 2}, true, 0, 0},
    {"one point repeated", {1, 2, 1, 2, 1, 2}, false, 0, 0},
    {"one point repeated, closed", {1, 2, 1, 2}, true, 0, 0},
};

TEST(polyline, counts_and_array_sizes) {
  for (const count_case &c : count_cases) {
    SCOPED_TRACE(c.name);
    polyline_options o = line_options(2, POLYLINE_U_DISTANCE, c.closed);
    polyline_counts counts;
    // Counting needs no buffers, so a caller can size them from its result. The mesh built below
    // must agree with it.
    ASSERT_EQ(polyline_count(c.spine.data(), c.spine.size() / 2, o, &counts), POLYLINE_OK);
    EXPECT_EQ(counts.vertices, c.vertices);
    EXPECT_EQ(counts.triangles, c.triangles);
    EXPECT_EQ(counts.indices, 3 * c.triangles);
    EXPECT_EQ(counts.first_index, 0u);
    polyline_mesh m = build(c.spine, o);
    EXPECT_EQ(m.counts.vertices, c.vertices);
    EXPECT_EQ(m.counts.indices, 3 * c.triangles);
    EXPECT_EQ(m.positions.size(), 2 * size_t(c.vertices));
    EXPECT_EQ(m.texcoords.size(), 2 * size_t(c.vertices));
    EXPECT_EQ(m.indices.size(), 3 * size_t(c.triangles));
    expect_all_finite(m);
  }
}

TEST(polyline, two_point_line) {
  polyline_mesh m = build({0, 0, 10, 0}, line_options(2));
  EXPECT_EQ(m.counts.vertices, 4u);
  EXPECT_EQ(m.counts.indices, 6u);
  EXPECT_EQ(m.counts.first_index, 0u);
  EXPECT_EQ(m.indices, (std::vector<uint32_t>{0, 1, 2, 2, 1, 3}));
  EXPECT_EQ(m.positions, (std::vector<float>{0, 1, 0, -1, 10, 1, 10, -1}));
  // Equal to the positions in this case alone: the line runs along x from 0, so the distance is x,
  // and half the thickness is 1, so y matches the side value of 1 or -1.
  EXPECT_EQ(m.texcoords, (std::vector<float>{0, 1, 0, -1, 10, 1, 10, -1}));
}

points sine_wave() {
  points p;
  for (int i = 0; i < 12; i++) {
    p.push_back(float(10 * i));
    // Rises by at most a few units for each ten along x, so the bends stay gentle beside a
    // thickness of 1 and no triangle is turned over.
    p.push_back(float(8 * std::sin(i * 0.5)));
  }
  return p;
}

// A negative turn walks the circle clockwise. The end point is not repeated; closing the spine
// adds the last segment.
points circle(int n, double turn) {
  points p;
  for (int i = 0; i < n; i++) {
    p.push_back(float(20 * std::cos(turn * i / n)));
    p.push_back(float(20 * std::sin(turn * i / n)));
  }
  return p;
}

struct winding_case {
  const char *name;
  points spine;
  bool closed;
};

const winding_case winding_cases[] = {
    {"open, bending both ways", sine_wave(), false},
    {"closed, turning left", circle(12, 2 * std::numbers::pi), true},
    {"closed, turning right", circle(12, -2 * std::numbers::pi), true},
};

// Triangles between pairs k and k + 1, each counter-clockwise (y up), the
// last one reaching the last vertex.
TEST(polyline, triangles_join_pairs_counter_clockwise) {
  for (const winding_case &c : winding_cases) {
    SCOPED_TRACE(c.name);
    polyline_mesh m = build(c.spine, line_options(1, POLYLINE_U_DISTANCE, c.closed));
    // Six indices a segment, with one segment more when closed: the 12 points give 66 open and 72
    // closed.
    ASSERT_EQ(m.indices.size(), 6 * (c.spine.size() / 2 - (c.closed ? 0 : 1)));
    for (size_t t = 0; t < m.indices.size(); t += 3) {
      // This c is a vertex index and hides the case of the same name until the end of the inner
      // loop.
      uint32_t a = m.indices[t], b = m.indices[t + 1], c = m.indices[t + 2];
      ASSERT_LT(std::max({a, b, c}), m.counts.vertices);
      // Each segment takes six indices, so t / 6 is its first pair, and a remainder of 3 marks its
      // second triangle.
      uint32_t pair = uint32_t(t / 6);
      bool second = t % 6 != 0;
      // Follows from the pattern 0, 1, 2 and 2, 1, 3 shifted by 2 for each pair: for pair 5 the
      // triangles span vertices 10 to 12 and 11 to 13.
      EXPECT_EQ(std::min({a, b, c}), 2 * pair + (second ? 1 : 0));
      EXPECT_EQ(std::max({a, b, c}), 2 * pair + (second ? 3 : 2));
      // The cross product of two edges, twice the signed area; it is positive when a, b, c run
      // counter-clockwise with y up.
      double area = (x_of(m, b) - x_of(m, a)) * (y_of(m, c) - y_of(m, a)) -
                    (y_of(m, b) - y_of(m, a)) * (x_of(m, c) - x_of(m, a));
      EXPECT_GT(area, 0) << "triangle " << t / 3;
    }
    EXPECT_EQ(m.indices.back(), m.counts.vertices - 1);
  }
}

// The open spine is 7 long, so its second point lies at 3 / 7, and closing makes it 12 and the
// point 3 / 12 = 0.25. By segments the same point is 1 of 2 when open and 1 of 3 when closed.
struct u_case {
  polyline_u_mode mode;
  bool closed;
  float first, second, last;  // u at the first, second and last pairs
};

// Spine (0,0) (3,0) (3,4): segments of 3 and 4; closing adds 5.
const u_case u_cases[] = {
    {POLYLINE_U_NORMALISED_DISTANCE, false, 0, 3.0f / 7, 1},
    {POLYLINE_U_DISTANCE, false, 0, 3, 7},
    {POLYLINE_U_SEGMENT_INDEX, false, 0, 1, 2},
    {POLYLINE_U_SEGMENT_FRACTION, false, 0, 0.5f, 1},
    {POLYLINE_U_NORMALISED_DISTANCE, true, 0, 0.25f, 1},
    {POLYLINE_U_DISTANCE, true, 0, 3, 12},
    {POLYLINE_U_SEGMENT_INDEX, true, 0, 1, 3},
    {POLYLINE_U_SEGMENT_FRACTION, true, 0, 1.0f / 3, 1},
};

TEST(polyline, u_in_each_mode) {
  for (const u_case &c : u_cases) {
    SCOPED_TRACE(std::to_string(c.mode) + (c.closed ? " closed" : " open"));
    polyline_mesh m = build({0, 0, 3, 0, 3, 4}, line_options(2, c.mode, c.closed));
    uint32_t v = m.counts.vertices;
    ASSERT_EQ(v, c.closed ? 8u : 6u);
    // The ends are compared exactly, since a normalised u has to reach 0 and 1 without rounding
    // error; the inner pair may differ by rounding.
    EXPECT_EQ(u_of(m, 0), c.first);
    EXPECT_EQ(u_of(m, 1), c.first);
    EXPECT_FLOAT_EQ(u_of(m, 2), c.second);
    EXPECT_FLOAT_EQ(u_of(m, 3), c.second);
    EXPECT_EQ(u_of(m, v - 2), c.last);
    EXPECT_EQ(u_of(m, v - 1), c.last);
    for (uint32_t i = 0; i < v; i++) EXPECT_EQ(m.texcoords[2 * i + 1], i % 2 ? -1.0f : 1.0f);
  }
}

TEST(polyline, unknown_u_mode_is_refused) {
  points spine = {0, 0, 1, 0};
  // The modes run from 0 to 3, so -1 and 4 are the nearest values outside them.
  for (int mode : {-1, 4, 1000}) {
    polyline_options o = line_options(1, polyline_u_mode(mode));
    polyline_counts counts;
    EXPECT_EQ(polyline_count(spine.data(), 2, o, &counts), POLYLINE_BAD_U_MODE);
    polyline_mesh m;
    EXPECT_EQ(polyline_build(spine.data(), 2, o, &m), POLYLINE_BAD_U_MODE);
    // A refused build must leave the mesh empty, not partly filled.
    EXPECT_TRUE(m.positions.empty());
    EXPECT_EQ(m.counts.vertices, 0u);
  }
}

// Expected positions are flat x, y values, the left vertex of each pair before the right one.
struct position_case {
  const char *name;
  points spine;
  double thickness;
  bool closed;
  std::vector<float> positions;
};

const float T = 0.41421356f;  // tan(22.5 degrees): a 45 degree turn's miter along the line

// A corner's vertices lie where the two offset edges cross. In the left turn at (10, 0) the left
// edges y = 1 and x = 9 meet at (9, 1), and the right edges y = -1 and x = 11 at (11, -1). With
// thickness 4 the edges lie 2 away, so the right turn gives (12, 2) and (8, -2).
const position_case position_cases[] = {
    {"straight line", {0, 0, 10, 0, 20, 0}, 2, false, {0, 1, 0, -1, 10, 1, 10, -1, 20, 1, 20, -1}},
    {"upward line: left is -x", {0, 0, 0, 5}, 2, false, {-1, 0, 1, 0, -1, 5, 1, 5}},
    {"right-angle left turn", {0, 0, 10, 0, 10, 10}, 2, false, {0, 1, 0, -1, 9, 1, 11, -1, 9, 10, 11, 10}},
    {"right-angle right turn, thickness 4", {0, 0, 10, 0, 10, -10}, 4, false,
     {0, 2, 0, -2, 12, 2, 8, -2, 12, -10, 8, -10}},
    {"45 degree turn", {0, 0, 10, 0, 20, 10}, 2, false,
     {0, 1, 0, -1, 10 - T, 1, 10 + T, -1, 20 - 0.70710678f, 10 + 0.70710678f, 20 + 0.70710678f, 10 - 0.70710678f}},
    {"closed square: miters at every corner, the seam repeating the first pair", {0, 0, 10, 0, 10, 10, 0, 10}, 2, true,
     {1, 1, -1, -1, 9, 1, 11, -1, 9, 9, 11, 11, 1, 9, -1, 11, 1, 1, -1, -1}},
};

TEST(polyline, exact_positions) {
  for (const position_case &c : position_cases) {
    SCOPED_TRACE(c.name);
    polyline_mesh m = build(c.spine, line_options(c.thickness, POLYLINE_U_DISTANCE, c.closed));
    ASSERT_EQ(m.positions.size(), c.positions.size());
    for (size_t i = 0; i < c.positions.size(); i++) EXPECT_NEAR(m.positions[i], c.positions[i], 1e-5) << "float " << i;
  }
}

TEST(polyline, closed_seam) {
  points square = {0, 0, 10, 0, 10, 10, 0, 10};
  polyline_mesh m = build(square, line_options(2, POLYLINE_U_DISTANCE, true));
  ASSERT_EQ(m.counts.vertices, 10u);
  ASSERT_EQ(m.counts.triangles, 8u);
  // Floats 16 to 19 are vertices 8 and 9, the seam pair, lying exactly on the first pair.
  for (int c = 0; c < 4; c++) EXPECT_EQ(m.positions[16 + c], m.positions[c]);
  EXPECT_EQ(u_of(m, 0), 0);
  // The perimeter, 4 * 10. The first corner needs both u = 0 and u = 40, which is why the seam
  // cannot share the first pair's vertices.
  EXPECT_EQ(u_of(m, 8), 40);
  EXPECT_EQ(u_of(m, 9), 40);
  // The last segment runs from the fourth pair into the seam pair.
  EXPECT_EQ(std::vector<uint32_t>(m.indices.end() - 6, m.indices.end()), (std::vector<uint32_t>{6, 7, 8, 8, 7, 9}));
  // Repeating the first point at the end changes nothing.
  points repeated = square;
  repeated.insert(repeated.end(), {0, 0});
  polyline_mesh r = build(repeated, line_options(2, POLYLINE_U_DISTANCE, true));
  EXPECT_EQ(r.positions, m.positions);
  EXPECT_EQ(r.texcoords, m.texcoords);
  EXPECT_EQ(r.indices, m.indices);
}

// Both spines must give identical meshes, compared without tolerance.
struct duplicate_case {
  const char *name;
  points with_duplicates, without;
  bool closed;
};

const duplicate_case duplicate_cases[] = {
    {"inner", {0, 0, 5, 0, 5, 0, 5, 0, 5, 5}, {0, 0, 5, 0, 5, 5}, false},
    {"at both ends", {0, 0, 0, 0, 5, 0, 5, 5, 5, 5}, {0, 0, 5, 0, 5, 5}, false},
    {"closed, at the start and the end", {0, 0, 0, 0, 5, 0, 5, 5, 5, 5, 0, 0, 0, 0}, {0, 0, 5, 0, 5, 5}, true},
    {"closed, inner", {0, 0, 5, 0, 5, 0, 5, 5}, {0, 0, 5, 0, 5, 5}, true},
};

TEST(polyline, consecutive_duplicates_are_skipped) {
  for (const duplicate_case &c : duplicate_cases) {
    SCOPED_TRACE(c.name);
    // All four modes are tried because a duplicate counted as a segment would shift u in the modes
    // based on segments, even though it adds no distance.
    for (int mode = 0; mode < 4; mode++) {
      polyline_options o = line_options(1.5, polyline_u_mode(mode), c.closed);
      polyline_mesh a = build(c.with_duplicates, o), b = build(c.without, o);
      expect_all_finite(a);
      EXPECT_EQ(a.positions, b.positions);
      EXPECT_EQ(a.texcoords, b.texcoords);
      EXPECT_EQ(a.indices, b.indices);
    }
  }
}

// The miter at the turning point grows without bound as the turn nears 180 degrees, so the limit
// decides its length. Half the thickness is 1, which makes the offset equal to the limit in
// effect: 4 for 0 or NaN, 2 for 2, 1 for anything below 1 such as 0.25, and the library's maximum
// for infinity.
struct reversal_case {
  const char *name;
  points spine;
  double miter_limit;
  double max_offset;  // longest distance from the turning point (10, 0) to its vertices
};

// Thickness 2, so half the thickness is 1.
const reversal_case reversal_cases[] = {
    {"exact reversal, default limit", {0, 0, 10, 0, 0, 0}, 0, 4},
    {"near reversal, default limit", {0, 0, 10, 0, 0, 1e-4f}, 0, 4},
    {"near reversal the other way", {0, 0, 10, 0, 0, -1e-6f}, 0, 4},
    {"near reversal, limit 2", {0, 0, 10, 0, 0, 1e-4f}, 2, 2},
    {"exact reversal, infinite limit", {0, 0, 10, 0, 0, 0}, INFINITY, polyline_max_miter_limit},
    {"exact reversal, NaN limit", {0, 0, 10, 0, 0, 0}, NAN, 4},
    {"exact reversal, limit below 1", {0, 0, 10, 0, 0, 0}, 0.25, 1},
};

TEST(polyline, reversal_stays_finite_and_bounded) {
  for (const reversal_case &c : reversal_cases) {
    SCOPED_TRACE(c.name);
    polyline_mesh m = build(c.spine, line_options(2, POLYLINE_U_DISTANCE, false, c.miter_limit));
    ASSERT_EQ(m.counts.vertices, 6u);
    expect_all_finite(m);
    // Vertices 2 and 3 are the pair made for the middle point.
    for (size_t v : {2, 3}) {
      double d = std::hypot(x_of(m, v) - 10.0, y_of(m, v));
      // The tolerance is relative, as the expected offsets run from 1 up to the library's maximum.
      EXPECT_NEAR(d, c.max_offset, 1e-3 * c.max_offset) << "vertex " << v;
    }
  }
}

TEST(polyline, exact_reversal_points_along_the_incoming_segment) {
  polyline_mesh m = build({0, 0, 10, 0, 0, 0}, line_options(2));
  // Floats 4 to 7 are the middle pair. An exact reversal has no bisector to choose a side, so the
  // left vertex goes on along +x to 10 + 4 and the right one back to 10 - 4.
  EXPECT_EQ(std::vector<float>(m.positions.begin() + 4, m.positions.begin() + 8), (std::vector<float>{14, 0, 6, 0}));
}

struct limit_case {
  double miter_limit;
  double offset;  // distance from the corner of a right-angle turn to its vertices
};

// The full miter of a right angle is 1 / cos(45 degrees), about 1.414 times half the thickness,
// here 1. A limit of 1.5 leaves it whole, 1.2 cuts it to 1.2, and 0.5 counts as 1. The values 0,
// -3, NaN and infinity do not cut it.
const limit_case limit_cases[] = {
    {0, std::sqrt(2.0)},     {-3, std::sqrt(2.0)}, {NAN, std::sqrt(2.0)}, {1.5, std::sqrt(2.0)},
    {1.2, 1.2},              {0.5, 1},             {INFINITY, std::sqrt(2.0)},
};

TEST(polyline, miter_limit_cuts_long_miters) {
  for (const limit_case &c : limit_cases) {
    SCOPED_TRACE(c.miter_limit);
    polyline_mesh m = build({0, 0, 10, 0, 10, 10}, line_options(2, POLYLINE_U_DISTANCE, false, c.miter_limit));
    // Cut or not, the miter stays on the corner's bisector.
    float k = float(c.offset / std::sqrt(2.0));
    EXPECT_NEAR(x_of(m, 2), 10 - k, 1e-5);
    EXPECT_NEAR(y_of(m, 2), k, 1e-5);
    EXPECT_NEAR(x_of(m, 3), 10 + k, 1e-5);
    EXPECT_NEAR(y_of(m, 3), -k, 1e-5);
  }
}

TEST(polyline, more_than_65535_points_are_refused) {
  points too_many = zigzag(65536);
  polyline_options o = line_options(1);
  polyline_counts counts;
  EXPECT_EQ(polyline_count(too_many.data(), 65536, o, &counts), POLYLINE_TOO_MANY_POINTS);
  // counts has no initial values here, so the refused call itself has to clear it.
  EXPECT_EQ(counts.vertices, 0u);
  polyline_mesh m;
  EXPECT_EQ(polyline_build(too_many.data(), 65536, o, &m), POLYLINE_TOO_MANY_POINTS);
  EXPECT_TRUE(m.positions.empty() && m.texcoords.empty() && m.indices.empty());
  EXPECT_EQ(m.counts.vertices, 0u);
  // The count alone is refused, before any point is read.
  EXPECT_EQ(polyline_count(nullptr, size_t(1) << 40, o, &counts), POLYLINE_TOO_MANY_POINTS);
  EXPECT_NE(std::string(polyline_status_text(POLYLINE_TOO_MANY_POINTS)).find("65535"), std::string::npos);
}

TEST(polyline, the_largest_spine) {
  points most = zigzag(65535);
  for (bool closed : {false, true}) {
    SCOPED_TRACE(closed ? "closed" : "open");
    polyline_mesh m = build(most, line_options(1, POLYLINE_U_SEGMENT_INDEX, closed));
    // Closing adds the seam pair, giving 131072 vertices. The highest index is then 131071, beyond
    // 16 bits, so indices must stay 32 bits wide.
    uint32_t pairs = closed ? 65536 : 65535;
    ASSERT_EQ(m.counts.vertices, 2 * pairs);
    ASSERT_EQ(m.counts.indices, 6 * (pairs - 1));
    EXPECT_EQ(m.indices.back(), 2 * pairs - 1);
    // Whole numbers of this size are exact in a float, so the segment index can be compared
    // without tolerance.
    EXPECT_EQ(u_of(m, 2 * pairs - 1), float(pairs - 1));
    expect_all_finite(m);
  }
}

TEST(polyline, extrude_checks_buffer_sizes) {
  points spine = {0, 0, 1, 0, 2, 1};
  polyline_options o = line_options(1);
  // Three points make 6 vertices of two floats each and 4 triangles, so each array needs exactly
  // 12 elements.
  std::vector<float> pos(12), uv(12);
  std::vector<uint32_t> idx(12);
  polyline_counts counts;
  // The last two fields are capacities, in vertices and in indices rather than in floats: 5 is one
  // vertex short, and 11 below is one index short.
  polyline_buffers small_vertices{pos.data(), uv.data(), idx.data(), 5, 12};
  EXPECT_EQ(polyline_extrude(spine.data(), 3, o, small_vertices, &counts), POLYLINE_BUFFER_TOO_SMALL);
  polyline_buffers small_indices{pos.data(), uv.data(), idx.data(), 6, 11};
  EXPECT_EQ(polyline_extrude(spine.data(), 3, o, small_indices, &counts), POLYLINE_BUFFER_TOO_SMALL);
  EXPECT_EQ(counts.vertices, 0u);
  // Sizes are checked before anything is written, so both refused calls leave the zeros in place.
  EXPECT_EQ(pos, std::vector<float>(12));
  polyline_buffers exact{pos.data(), uv.data(), idx.data(), 6, 12};
  ASSERT_EQ(polyline_extrude(spine.data(), 3, o, exact, &counts), POLYLINE_OK);
  EXPECT_EQ(counts.vertices, 6u);
  EXPECT_EQ(counts.indices, 12u);
  EXPECT_EQ(pos, build(spine, o).positions);
}

TEST(polyline, empty_mesh_needs_no_buffers) {
  points one = {3, 3, 3, 3};
  // Filled with 9 so that the zeros expected below must have been written by the call.
  polyline_counts counts{9, 9, 9, 9};
  // Two equal points leave one distinct point and nothing to draw, so null arrays with no capacity
  // are enough.
  polyline_buffers none{nullptr, nullptr, nullptr, 0, 0};
  EXPECT_EQ(polyline_extrude(one.data(), 2, line_options(1), none, &counts), POLYLINE_OK);
  EXPECT_EQ(counts.vertices, 0u);
  EXPECT_EQ(counts.indices, 0u);
  EXPECT_EQ(counts.first_index, 0u);
}

}  // namespace
