// The font class and the text functions from script: baking from an
// ArrayBuffer, the class's members, text meshes and their refusals.
#include <gtest/gtest.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "jsffi/graphics/fonts.h"
#include "support/actor_context.h"
#include "support/font_fixture.h"

namespace {

// Script name, declared argument count and native function; the fixture puts them on the global
// object g.
const js_function_entry FONT_FUNCTIONS[] = {
    {"make_font", 2, js_make_font},
    {"make_text_buffer", 6, js_make_text_buffer},
};

// Each test gets a new script context with the functions on g, two font files as ArrayBuffers, and
// f, the fixture font at height 12. The functions and FIXTURE must be set before the script that
// makes f runs.
struct FontScript : ::testing::Test {
  actor_context ac;
  FontScript() {
    ac.set_global_functions("g", FONT_FUNCTIONS);
    std::vector<uint8_t> bytes = fixture_font_bytes();
    ac.set_global("FIXTURE", JS_NewArrayBufferCopy(ac.ctx, bytes.data(), bytes.size()));
    // Depends on this font being installed. If it is not, the stream yields nothing and DEJAVU is
    // an empty buffer.
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    std::vector<uint8_t> dejavu((std::istreambuf_iterator<char>(in)), {});
    ac.set_global("DEJAVU", JS_NewArrayBufferCopy(ac.ctx, dejavu.data(), dejavu.size()));
    // quad() returns the four corners of quad q as x,y pairs, hence 8 numbers for each quad.
    run("var f = g.make_font(FIXTURE, 12);"
        "function quad(mesh, q) { return Array.from(mesh.pos.subarray(8 * q, 8 * q + 8)).join(); }");
  }
  std::string run(const std::string &src) { return ac.run(src.c_str()); }
};

// A script and the text of its result, or of the exception it throws. The cases of a test run in
// order in one context, so a variable made by one is there for the next.
struct script_case {
  const char *code;
  const char *expected;
};

TEST_F(FontScript, FontObjectsAndTheirMembers) {
  // A new line adds height plus linegap, 12 + 3 = 15. 'aaa' at 6 a letter wraps at width 10 into
  // three lines, so 12 + 15 + 15 = 42 high. With linegap 10 two lines take 12 + 22 = 34. Heights
  // lose their fraction: 16.7 gives 16.
  const script_case cases[] = {
      {"Object.getPrototypeOf(f) === vantrel.c_types.font", "true"},
      {"Object.getOwnPropertyNames(vantrel.c_types.font).join()", "linegap,height,ascent,descent,text_size"},
      {"[f.height, f.ascent, f.descent, f.linegap].join()", "12,9,-3,3"},
      {"g.make_font(FIXTURE, 16.7).height", "16"},
      {"var h = g.make_font(FIXTURE, 12); h.linegap = 10; h.linegap", "10"},
      {"Object.keys(f).join()", "surface"},
      {"Object.getPrototypeOf(f.surface) === vantrel.c_types.SDL_Surface", "true"},
      {"JSON.stringify(f.text_size('ab', 2))", "[22,12]"},
      {"JSON.stringify(f.text_size('aaa', 0, 10))", "[6,42]"},
      {"JSON.stringify(f.text_size(''))", "[0,12]"},
      {"JSON.stringify(f.text_size('a\\na'))", "[6,27]"},
      {"var k = g.make_font(FIXTURE, 12); k.linegap = 10; JSON.stringify(k.text_size('a\\na'))", "[6,34]"},
  };
  for (const script_case &c : cases) EXPECT_EQ(run(c.code), c.expected) << c.code;
}

TEST_F(FontScript, RefusalsAndWrongReceivers) {
  // Only an ArrayBuffer will do, not a typed array over one. A height of 0.9 is cut to 0 and
  // refused like 0, and 400 is refused for a font that works at 48. The accessors are taken from
  // their descriptors so that they can be called on a wrong receiver, which must throw a
  // TypeError.
  const script_case cases[] = {
      {"g.make_font('bytes', 12)", "ReferenceError: could not get array buffer data"},
      {"g.make_font(new Uint8Array(FIXTURE), 12)", "ReferenceError: could not get array buffer data"},
      {"g.make_font(undefined, 12)", "ReferenceError: could not get array buffer data"},
      {"g.make_font(new ArrayBuffer(4096), 12)", "ReferenceError: could not create font"},
      {"g.make_font(FIXTURE.slice(0, 100), 12)", "ReferenceError: could not create font"},
      {"g.make_font(FIXTURE, 0)", "ReferenceError: could not create font"},
      {"g.make_font(FIXTURE, 0.9)", "ReferenceError: could not create font"},
      {"g.make_font(FIXTURE, NaN)", "ReferenceError: could not create font"},
      {"g.make_font(FIXTURE, 1e12)", "ReferenceError: could not create font"},
      {"g.make_font(DEJAVU, 400)", "ReferenceError: could not create font"},
      {"g.make_font(DEJAVU, 48).height", "48"},
      {"g.make_font(FIXTURE)", "ReferenceError: could not create font"},
      {"Object.getOwnPropertyDescriptor(vantrel.c_types.font, 'height').get.call({})",
       "TypeError: font object expected"},
      {"Object.getOwnPropertyDescriptor(vantrel.c_types.font, 'linegap').set.call(f.surface, 3)",
       "TypeError: font object expected"},
      {"vantrel.c_types.font.text_size.call(5, 'a')", "TypeError: font object expected"},
      {"g.make_text_buffer('a', {x: 0, y: 0}, 0, [1, 1, 1, 1], 0, {})", "TypeError: font object expected"},
      {"g.make_text_buffer('a', {x: 0, y: 0}, 0, [1, 1, 1, 1], 0)", "TypeError: font object expected"},
  };
  for (const script_case &c : cases) EXPECT_EQ(run(c.code), c.expected) << c.code;
}

TEST_F(FontScript, TextMeshes) {
  // The space moves the pen but makes no quad, so 'a b' has 2 quads: 8 vertices and 12 indices.
  run("var m = g.make_text_buffer('a b', {x: 10, y: 20}, 99, [1, 0, 0, 1], 0, f);");
  // Lines go down in y: from 100 the second starts at 85, and b reaches 3 below it, so 82. Indices
  // repeat 0,2,1,2,3,1 with 4 added per quad. The accented letter is two bytes in UTF-8, and each
  // makes a quad of no size without moving the pen, so 'a' is quad 2 and still starts at x 5.
  const script_case cases[] = {
      {"[m.vertices, m.num_indices].join()", "8,12"},
      {"quad(m, 0)", "10,20,16,20,10,26,16,26"},
      {"quad(m, 1)", "22,17,28,17,22,32,28,32"},
      {"Array.from(m.uv.subarray(0, 8)).map(v => v * 1024).join()", "6,8,12,8,6,2,12,2"},
      {"Array.from(m.color.subarray(0, 4)).join()", "1,0,0,1"},
      {"Array.from(m.indices.subarray(0, 12)).join()", "0,2,1,2,3,1,4,6,5,6,7,5"},
      {"var n = g.make_text_buffer('a\\nb', {x: 5, y: 100}, 0, [1, 1, 1, 1], 0, f); quad(n, 1)",
       "8,82,14,82,8,97,14,97"},
      {"var w = g.make_text_buffer('aaa', {x: 0, y: 0}, 0, [1, 1, 1, 1], 10, f);"
       "[0, 1, 2].map(q => w.pos[8 * q] + '/' + w.pos[8 * q + 1]).join()",
       "0/0,0/-15,0/-30"},
      {"var u = g.make_text_buffer('\\u00e9a', {x: 5, y: 7}, 0, [1, 1, 1, 1], 0, f);"
       "[u.vertices, quad(u, 0), quad(u, 2)].join(' ')",
       "12 5,7,5,7,5,7,5,7 5,7,11,7,5,13,11,13"},
      {"var e = g.make_text_buffer('', {x: 0, y: 0}, 0, [1, 1, 1, 1], 0, f); [e.vertices, e.num_indices].join()",
       "0,0"},
  };
  for (const script_case &c : cases) EXPECT_EQ(run(c.code), c.expected) << c.code;
}

TEST_F(FontScript, LongTextsUseWideIndicesAndHaveACap) {
  // 20000 quads have 80000 vertices, more than the 65536 that 16-bit indices can reach.
  run("var long = g.make_text_buffer('a'.repeat(20000), {x: 0, y: 0}, 0, [1, 1, 1, 1], 0, f);");
  // The last quad starts at vertex 19999 x 4 = 79996 and at x 19999 x 6 = 119994. The cap counts
  // quads and not characters: one letter over 4194304 is refused, while as many spaces make an
  // empty mesh.
  const script_case cases[] = {
      {"[long.vertices, long.num_indices].join()", "80000,120000"},
      {"long.indices instanceof Uint32Array", "true"},
      {"Array.from(long.indices.subarray(6 * 19999, 6 * 20000)).join()", "79996,79998,79997,79998,79999,79997"},
      {"quad(long, 19999)", "119994,0,120000,0,119994,6,120000,6"},
      {"g.make_text_buffer('a'.repeat(4194305), {x: 0, y: 0}, 0, [1, 1, 1, 1], 0, f)",
       "RangeError: a mesh holds at most 4194304 quads"},
      {"g.make_text_buffer(' '.repeat(4194305), {x: 0, y: 0}, 0, [1, 1, 1, 1], 0, f).vertices", "0"},
  };
  for (const script_case &c : cases) EXPECT_EQ(run(c.code), c.expected) << c.code;
}

}  // namespace
