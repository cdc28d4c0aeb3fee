// Line meshes from script: the mesh object, counts, u along the line in each
// mode, turns, closed lines, and the refusals.
#include <gtest/gtest.h>
#include <string>
#include "jsffi/graphics/lines.h"
#include "support/actor_context.h"

namespace {

// The 5 is the argument count, matching the call in line(): points, width, u mode, closed flag and
// colour.
const js_function_entry LINE_FUNCTIONS[] = {
    {"make_line_prim", 5, js_make_line_prim},
};

struct LineScript : ::testing::Test {
  actor_context ac;
  // The width is fixed at 2, so vertices lie 1 unit to either side of the spine. A missing mode
  // becomes 0, while a missing closed flag goes through as undefined. us() takes each vertex's u
  // and rounds it to four places, since Float32Array values don't print as short decimals.
  LineScript() {
    ac.set_global_functions("g", LINE_FUNCTIONS);
    run("function line(points, mode, closed) { return g.make_line_prim(points, 2, mode || 0, closed, [1, 0.5, 0, 1]); }"
        "function us(m) { var u = []; for (var i = 0; i < m.vertices; i++) u.push(Math.round(m.uv[2 * i] * 1e4) / 1e4);"
        "  return u.join(); }");
  }
  std::string run(const std::string &src) { return ac.run(src.c_str()); }
};

struct script_case {
  const char *code;
  const char *expected;
};

// Each point gives two vertices, the +1 side first, so (10, 0) becomes (10, 1) and (10, -1). The v
// coordinate is 1 on that side and -1 on the other. Strides are in bytes: 8 for two floats, 16 for
// four. The variable m stays global between runs, so the cases share one mesh.
TEST_F(LineScript, TheTwoPointLine) {
  run("var m = line([[0, 0], [10, 0]]);");
  const script_case cases[] = {
      {"Object.keys(m).join()", "pos,indices,uv,vertices,color,num_indices,first_index"},
      {"[m.vertices, m.num_indices, m.first_index].join()", "4,6,0"},
      {"m.indices instanceof Uint32Array && m.indices.index", "true"},
      {"m.pos instanceof Float32Array && m.pos.stride", "8"},
      {"Array.from(m.indices).join()", "0,1,2,2,1,3"},
      {"Array.from(m.pos).join()", "0,1,0,-1,10,1,10,-1"},
      {"Array.from(m.uv).join()", "0,1,0,-1,1,1,1,-1"},
      {"m.color.length === 16 && Array.from(m.color.subarray(12)).join()", "1,0.5,0,1"},
      {"m.color.stride + ',' + m.uv.stride", "16,8"},
  };
  for (const script_case &c : cases) EXPECT_EQ(run(c.code), c.expected) << c.code;
}

// The segments measure 3, 4, 6 and 4, 17 in total. Mode 0 divides the distance by the total (3 /
// 17 = 0.1765), mode 1 keeps the distance, mode 2 counts points and mode 3 divides that count by
// the last index (1 / 4 = 0.25). A closed line repeats its first point at the end: three points
// give 8 vertices, three segments 18 indices, and u ends at 4 + 3 + 5 = 12.
TEST_F(LineScript, CountsAndUAlongTheLine) {
  run("var pts = [[0, 0], [3, 0], [3, 4], [9, 4], [9, 0]];");
  const script_case cases[] = {
      {"var o = line(pts); [o.vertices, o.num_indices].join()", "10,24"},
      {"us(line(pts, 0))", "0,0,0.1765,0.1765,0.4118,0.4118,0.7647,0.7647,1,1"},
      {"us(line(pts, 1))", "0,0,3,3,7,7,13,13,17,17"},
      {"us(line(pts, 2))", "0,0,1,1,2,2,3,3,4,4"},
      {"us(line(pts, 3))", "0,0,0.25,0.25,0.5,0.5,0.75,0.75,1,1"},
      {"var c = line([[0, 0], [4, 0], [4, 3]], 1, true); [c.vertices, c.num_indices, us(c)].join(' ')",
       "8 18 0,0,4,4,7,7,12,12"},
      {"line([[0, 0], [4, 0]], 4)", "RangeError: u mode must be 0, 1, 2 or 3"},
  };
  for (const script_case &c : cases) EXPECT_EQ(run(c.code), c.expected) << c.code;
}

// A line that doubles back has no finite mitre, so the corner must stay finite, and within 50
// units for the nearly reversed case. Repeated points collapse, and fewer than two distinct points
// give an empty mesh instead of an error.
TEST_F(LineScript, DegenerateLinesAndTurns) {
  const script_case cases[] = {
      {"var r = line([[0, 0], [10, 0], [0, 0]]); r.vertices + ' ' + Array.from(r.pos).every(Number.isFinite)",
       "6 true"},
      {"var s = line([[0, 0], [10, 0], [0, 0.001]]); Array.from(s.pos).every(v => Number.isFinite(v) && Math.abs(v) < 50)",
       "true"},
      {"var e = line([[1, 1], [1, 1]]); [e.vertices, e.num_indices, e.pos.length, e.indices.length].join()", "0,0,0,0"},
      {"var e1 = line([[3, 4]]); [e1.vertices, e1.num_indices].join()", "0,0"},
      {"var e0 = line([]); [e0.vertices, e0.num_indices].join()", "0,0"},
      {"var e2 = line(undefined); [e2.vertices, e2.num_indices].join()", "0,0"},
  };
  for (const script_case &c : cases) EXPECT_EQ(run(c.code), c.expected) << c.code;
}

// 65535 points give 65535 * 2 = 131070 vertices and 65534 * 6 = 393204 indices. Neighbouring spine
// points differ, so none are merged out of the count. The last case has a length but no elements,
// and that length alone gets it refused.
TEST_F(LineScript, TheSpineLengthHasSixteenBits) {
  run("function spine(n) { var p = new Array(n); for (var i = 0; i < n; i++) p[i] = [i, i % 2]; return p; }");
  EXPECT_EQ(run("var big = line(spine(65535)); [big.vertices, big.num_indices].join()"), "131070,393204");
  EXPECT_EQ(run("line(spine(65536))"), "RangeError: a line has at most 65535 points");
  EXPECT_EQ(run("line({length: 1e9})"), "RangeError: a line has at most 65535 points");
}

}  // namespace
