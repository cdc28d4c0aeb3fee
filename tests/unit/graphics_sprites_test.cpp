// The sprite class and the sprite functions from script: records, queues,
// meshes and culling, with their lifetimes.
#include <gtest/gtest.h>
#include <string>
#include "jsffi/graphics/sprites.h"
#include "support/actor_context.h"

namespace {

const js_function_entry SPRITE_FUNCTIONS[] = {
    {"make_sprite", 1, js_make_sprite},
    {"make_sprite_queue", 4, js_make_sprite_queue},
    {"make_sprite_mesh", 2, js_make_sprite_mesh},
    {"cull_sprites", 2, js_cull_sprites},
};

// A covers its whole texture and is 16 x 8 pixels; B is 4 x 4. corners() reads the first command's
// mesh and rounds to thousandths, which hides the small float errors that rotation leaves.
struct SpriteScript : ::testing::Test {
  actor_context ac;
  SpriteScript() {
    ac.set_global_functions("g", SPRITE_FUNCTIONS);
    // Image handles as the graphics scripts make them: a uv rect and a pixel rect.
    ac.run("var A = {rect: {x: 0, y: 0, width: 1, height: 1}, rect_px: {x: 0, y: 0, width: 16, height: 8}};"
           "var B = {rect: {x: 0, y: 0, width: 0.5, height: 0.5}, rect_px: {x: 0, y: 0, width: 4, height: 4}};"
           "function corners(cmds) { return Array.from(cmds[0].mesh.pos).map(function (x) { return Math.round(x * 1000) / 1000; }).join(','); }");
  }
  std::string run(const std::string &src) { return ac.run(src.c_str()); }
};

struct script_case {
  const char *code;
  const char *expected;
};

// The constructor takes rotation in turns, while the property reads in radians: 0.25 gives a
// quarter turn, 1.5708 as a 32-bit float. Layers are cut towards zero, NaN becomes 0 and 1e20
// stops at the largest 32-bit integer. A colour of three parts gets alpha 1, and pos builds a new
// array on each read. The cases run in order, since l is reused.
TEST_F(SpriteScript, RecordsAndTheirMembers) {
  run("var s = g.make_sprite({pos: [1, 2], center: [0, 0], skew: [0, 0], scale: [1, 1], rotation: 0.25, layer: 3.9,"
      " color: [1, 0, 0]});");
  const script_case cases[] = {
      {"s.rotation", "1.5707963705062866"},
      {"s.layer", "3"},
      {"JSON.stringify(s.color)", "[1,0,0,1]"},
      {"s.pos !== s.pos && JSON.stringify(s.pos)", "[1,2]"},
      {"Object.getPrototypeOf(s) === vantrel.c_types.sprite", "true"},
      {"JSON.stringify(g.make_sprite({}).scale)", "[0,0]"},
      {"JSON.stringify(g.make_sprite({}).color)", "[1,1,1,1]"},
      {"var m = g.make_sprite({pos: [1, 2]}); m.move([3, 4]); JSON.stringify(m.pos)", "[4,6]"},
      {"var l = g.make_sprite({}); l.layer = -7.9; l.layer", "-7"},
      {"l.layer = NaN; l.layer", "0"},
      {"l.layer = 1e20; l.layer", "2147483647"},
      {"vantrel.c_types.sprite.move.call({}, [1, 1])", "TypeError: sprite object expected"},
      {"Object.getOwnPropertyDescriptor(vantrel.c_types.sprite, 'pos').get.call(5)", "TypeError: sprite object expected"},
  };
  for (const script_case &c : cases) EXPECT_EQ(run(c.code), c.expected) << c.code;
}

TEST_F(SpriteScript, TheAffineFollowsSetAffineOnly) {
  // A quarter turn counter-clockwise: the quad's x axis points up.
  run("var s = g.make_sprite({pos: [0, 0], scale: [1, 1], rotation: 0.25}); s.set_image(A);");
  // Unturned, the corners are (0, 0), (16, 0), (0, 8), (16, 8). The quarter turn sends (x, y) to
  // (-y, x), so (16, 0) becomes (0, 16).
  EXPECT_EQ(run("corners(g.make_sprite_queue([s]))"), "0,0,0,16,-8,0,-8,16");
  // The property takes radians, so this is a half turn, not pi turns.
  run("s.rotation = Math.PI;");
  EXPECT_EQ(run("corners(g.make_sprite_queue([s]))"), "0,0,0,16,-8,0,-8,16") << "unchanged until set_affine";
  // Recomputes the stored matrix from the current fields; until then queues keep using the old
  // one.
  run("s.set_affine();");
  EXPECT_EQ(run("corners(g.make_sprite_queue([s]))"), "0,0,-16,0,0,-8,-16,-8");
  // Skew adds half of y to x, so the upper edge moves right by 1.
  run("var k = g.make_sprite({scale: [1, 1], skew: [0.5, 0]}); k.set_image({rect_px: {width: 1, height: 2}});");
  EXPECT_EQ(run("corners(g.make_sprite_queue([k]))"), "0,0,1,0,1,2,2,2") << "(0, 2) maps to (1, 2)";
}

TEST_F(SpriteScript, QueueCornersUvsAndBatches) {
  // Scale makes the 16 x 8 image 32 x 8. Centred on (100, 100), it runs from 84 to 116 and from 96
  // to 104.
  EXPECT_EQ(run("var s = g.make_sprite({pos: [100, 100], center: [0.5, 0.5], scale: [2, 1]}); s.set_image(A);"
                "var q = g.make_sprite_queue([s], undefined, 'pipe'); corners(q)"),
            "84,96,116,96,84,104,116,104");
  EXPECT_EQ(run("Array.from(q[0].mesh.uv).join(',')"), "0,1,1,1,0,0,1,0") << "v runs against y";
  EXPECT_EQ(run("[q[0].type, q[0].pipeline, q[0].image === A, q[0].mesh.vertices, q[0].mesh.num_indices].join()"),
            "geometry,pipe,true,4,6");
  run("function at(y, img) { var t = g.make_sprite({pos: [0, y], scale: [1, 1]}); t.set_image(img); return t; }"
      "function runs(cmds) { return cmds.map(function (c) { return [c.first_index, c.num_indices, c === c && c.image === A ? 'A' : 'B'].join(' '); }).join(', '); }");
  // Sprites on one layer are drawn from high y to low, and neighbours with the same image share a
  // command. Here B falls between the two A sprites, so nothing merges.
  EXPECT_EQ(run("runs(g.make_sprite_queue([at(30, A), at(20, B), at(10, A)]))"), "0 6 A, 6 6 B, 12 6 A");
  // Sorting brings the two A sprites together: one command with 12 indices, then B, although B
  // came first in the list.
  EXPECT_EQ(run("runs(g.make_sprite_queue([at(10, B), at(30, A), at(20, A)]))"), "0 12 A, 12 6 B");
  EXPECT_EQ(run("g.make_sprite_queue([])"), "ReferenceError: Expected an array of sprites with length > 0.");
  EXPECT_EQ(run("g.make_sprite_queue(undefined)"), "ReferenceError: Expected an array of sprites with length > 0.");
  // A plain element's rotation is not read; its image property is used as it is.
  EXPECT_EQ(run("corners(g.make_sprite_queue([{pos: [0, 0], scale: [1, 1], rotation: 0.25, image: A}]))"),
            "0,0,16,0,0,8,16,8");
  // No image at all: the unit rect, one run whose image is undefined.
  EXPECT_EQ(run("var n = g.make_sprite_queue([{scale: [3, 3]}, {scale: [1, 1]}]); [n.length, n[0].image, corners(n)].join()"),
            "1,,0,0,3,0,0,3,3,3,0,0,1,0,0,1,1,1");
}

// Each record is 24 four-byte slots, 96 bytes, with the layer in slot 18. The 200-byte buffer
// holds two records and 8 spare bytes, which don't count as a third.
TEST_F(SpriteScript, PackedRecordsAreSortedInPlaceAndTheirImageBytesNeverRead) {
  // Two records, layers 5 and 1, with bytes in the image field that would be
  // an object tag and a wild pointer.
  run("var buf = new ArrayBuffer(200); var f = new Float32Array(buf), i = new Int32Array(buf);"
      "i[18] = 5; f[6] = 1; f[7] = 1; i[24 + 18] = 1; f[24 + 6] = 1; f[24 + 7] = 1;"
      "i[14] = 0x41414141; i[15] = 0x41414141; i[16] = -1; i[17] = 0;");
  // Both quads fall into one run, and its image is undefined whatever the image bytes hold.
  EXPECT_EQ(run("var p = g.make_sprite_queue(buf); [p.length, p[0].image, p[0].num_indices].join()"), "1,,12");
  EXPECT_EQ(run("[i[18], i[24 + 18]].join()"), "1,5") << "sorted in the caller's buffer";
}

// An element without a rect gets the unit square, and a transform scales and moves it. A mesh
// passed as second argument lends its arrays when they are big enough: the result is a new object,
// but the old mesh's data is overwritten. If they don't fit, new arrays are made, here 2 sprites *
// 4 corners * 2 floats = 16. The index array may be longer than needed, so num_indices is the
// count to use.
TEST_F(SpriteScript, SpriteMeshes) {
  const script_case cases[] = {
      {"var e = g.make_sprite_mesh([]); [e.vertices, e.count, e.num_indices].join()", "0,0,0"},
      {"var u = g.make_sprite_mesh([{}]); Array.from(u.pos).join()", "0,0,1,0,0,1,1,1"},
      {"Array.from(u.uv).join()", "0,1,1,1,0,0,1,0"},
      {"[u.vertices, u.count, u.num_indices, u.indices.length >= 6].join()", "4,6,6,true"},
      {"var r = g.make_sprite_mesh([{rect: {x: 1, y: 2, width: 3, height: 4}, color: [0, 1, 0, 1]}]);"
       "Array.from(r.pos).join() + ' ' + Array.from(r.color).slice(0, 4).join()",
       "1,2,4,2,1,6,4,6 0,1,0,1"},
      {"var t = os.make_transform(); t.pos = [10, 20, 0]; t.scale = [2, 3, 1]; os.clean_transforms();"
       "Array.from(g.make_sprite_mesh([{transform: t}]).pos).join()",
       "10,20,12,20,10,23,12,23"},
      {"var big = g.make_sprite_mesh([{}, {}]); var again = g.make_sprite_mesh([{rect: {x: 5, y: 5, width: 1, height: 1}}], big);"
       "[again !== big, again.pos === big.pos, again.uv === big.uv, again.color === big.color, big.pos[0]].join()",
       "true,true,true,true,5"},
      {"var small = g.make_sprite_mesh([{}]); small.uv = new Float32Array(2);"
       "var fresh = g.make_sprite_mesh([{}, {}], small); [fresh.pos === small.pos, fresh.color === small.color, fresh.pos.length].join()",
       "false,false,16"},
  };
  for (const script_case &c : cases) EXPECT_EQ(run(c.code), c.expected) << c.code;
}

TEST_F(SpriteScript, CullingKeepsOrderAndIdentity) {
  // The centred 200 x 100 camera sees x from -100 to 100 and y from -50 to 50. The unit rect at
  // -101 ends exactly on the left edge and stays, the one at 100.5 starts beyond the right edge
  // and goes. An entry without a transform is dropped.
  run("var cam = os.make_transform(); os.clean_transforms();"
      "var camera = {size: [200, 100], transform: cam, ortho: true, anchor: [0.5, 0.5]};"
      "function at(x, y) { var t = os.make_transform(); t.pos = [x, y, 0]; return {transform: t, name: x + ':' + y}; }"
      "var list = [at(0, 0), at(500, 0), at(-100, -50), at(99, 49), at(100.5, 0), at(100, 0), at(-101, 0), {name: 'none'}]; os.clean_transforms();");
  EXPECT_EQ(run("var kept = g.cull_sprites(list, camera); kept.map(function (e) { return e.name; }).join()"),
            "0:0,-100:-50,99:49,100:0,-101:0") << "rects touching the view's edges are kept";
  // The result holds the caller's own objects, not copies.
  EXPECT_EQ(run("kept[0] === list[0]"), "true");
}

TEST_F(SpriteScript, ImagesHeldOnlyBySpritesLiveAndCyclesAreCollected) {
  run("var s = g.make_sprite({}); (function () { s.set_image({tag: 5}); })();");
  // The script dropped its last reference to the image when the function returned, so the sprite's
  // own reference has to keep it alive.
  JS_RunGC(ac.rt);
  EXPECT_EQ(run("g.make_sprite_queue([s])[0].image.tag"), "5");
  // Clearing the image must also release that reference.
  run("s.set_image(undefined);");
  EXPECT_EQ(run("g.make_sprite_queue([s])[0].image"), "undefined");
  // Sprites and images that refer to each other; freeing the runtime with
  // them uncollected would fail the engine's leak assertion.
  run("(function () { for (var i = 0; i < 50; i++) { var img = {}; var sp = g.make_sprite({}); sp.set_image(img); img.sprite = sp; } })();");
  // Reference counts alone can't free these fifty pairs. The collector can, provided the sprite
  // class reports the image it holds.
  JS_RunGC(ac.rt);
}

}  // namespace
