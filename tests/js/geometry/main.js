// The geometry module's mesh builders through scripts: tiles and nine-slice
// panels, their orientation, their empty and refused cases, and a random run
// of calls that must only ever give meshes or the module's own refusal.
var io = use_embed("io");
io.mount(io.realdir("main.js") + "/../lib", "/lib");
var check = use("lib/check.js");
check.deadline(120);

var geometry = use("geometry");
var TOO_MANY = "a mesh holds at most 4194304 quads";

function rect(x, y, width, height) { return {x: x, y: y, width: width, height: height}; }

// Each quad as [x, y, width, height, u0, v0, u3, v3] (corners 0 and 3).
function quads(mesh) {
  var out = [];
  for (var q = 0; q < mesh.vertices / 4; q++) {
    var p = mesh.pos, u = mesh.uv, a = 8 * q;
    out.push([p[a], p[a + 1], p[a + 6] - p[a], p[a + 7] - p[a + 1], u[a], u[a + 1], u[a + 6], u[a + 7]]
      .map(function (v) { return Math.round(v * 1e6) / 1e6; }));
  }
  return out;
}

var keys = Object.keys(use_embed("geometry"));
check.eq(keys.length, 11, "the native module has eleven functions");
check.eq(keys.slice(-2), ["tile", "slice9"], "the mesh builders come last");

// ---- tile

var tex = {width: 64, height: 32}, piece = rect(0, 0, 0.25, 0.5);
var t = geometry.tile(tex, piece, rect(0, 0, 40, 20), {repeat_x: true, repeat_y: true});
check.eq(quads(t), [
  [0, 0, 16, 16, 0, 0.5, 0.25, 0], [16, 0, 16, 16, 0, 0.5, 0.25, 0], [32, 0, 8, 16, 0, 0.5, 0.125, 0],
  [0, 16, 16, 4, 0, 0.5, 0.25, 0.375], [16, 16, 16, 4, 0, 0.5, 0.25, 0.375], [32, 16, 8, 4, 0, 0.5, 0.125, 0.375],
], "six tiles, upright: lower corners show the piece's bottom row");
check.eq([t.vertices, t.num_indices, t.indices.index], [24, 36, true], "the mesh's counts and shared indices");
check.eq(quads(geometry.tile(tex, piece, rect(0, 0, 40, 20))), [[0, 0, 40, 20, 0, 0.5, 0.25, 0]],
  "without repeats one stretched quad");
check.eq(quads(geometry.tile(tex, rect(0.5, 0.25, 0.5, 0.25), rect(5, 5, 10, 10), {repeat_y: true})),
  [[5, 5, 10, 8, 0.5, 0.5, 1, 0.25], [5, 13, 10, 2, 0.5, 0.5, 1, 0.4375]],
  "a piece off the origin is mirrored within itself");
check.eq(geometry.tile(tex, piece, rect(0, 0, 0, 20), {repeat_x: true}).vertices, 0, "a destination of width 0");
check.eq(geometry.tile(tex, rect(0, 0, 0, 1), rect(0, 0, 40, 20)).vertices, 0, "a piece of width 0");
check.throws(function () {
  geometry.tile(tex, rect(0, 0, 1e-6, 1e-6), rect(0, 0, 1e6, 1e6), {repeat_x: true, repeat_y: true});
}, TOO_MANY, "billions of tiles are refused before any is made");

// ---- slice9

var z = geometry.slice9(tex, rect(10, 20, 30, 40), {l: 0, r: 0, t: 0, b: 0});
check.eq(quads(z), [[10, 20, 0, 0, 0, 1, 0, 1], [10, 60, 0, 0, 0, 0, 0, 0], [40, 20, 0, 0, 1, 1, 1, 1],
  [40, 60, 0, 0, 1, 0, 1, 0], [10, 20, 30, 40, 0, 1, 1, 0]], "no margins: four empty corners and the centre");
var panel = quads(geometry.slice9({width: 100, height: 50}, rect(0, 0, 200, 100), {l: 10, r: 20, t: 5, b: 15}));
check.eq(panel.slice(0, 2), [[0, 0, 10, 15, 0, 1, 0.1, 0.7], [0, 95, 10, 5, 0, 0.1, 0.1, 0]],
  "the corner at the bottom takes the image's bottom 15 rows, the one at the top its top 5");
check.eq(panel[8], [10, 15, 170, 80, 0.1, 0.7, 0.8, 0.1], "the centre between the margins");
var tiled = geometry.slice9({width: 100, height: 50}, rect(0, 0, 200, 100), {l: 10, r: 20, t: 5, b: 15},
  {tile_top: true, tile_center_x: true, tile_center_y: true});
check.eq(tiled.vertices / 4, 4 + 1 + 1 + 1 + 3 + 9, "the top edge and the centre repeat");
check.throws(function () {
  geometry.slice9(tex, rect(0, 0, 1e7, 1e7), {l: 1, r: 1, t: 1, b: 1}, {tile_center_x: true, tile_center_y: true});
}, TOO_MANY, "a centre of billions of tiles is refused");

// ---- a random run

(function () {
  var seed = 7;
  function rnd() { seed = (seed * 1103515245 + 12345) % 2147483648; return seed / 2147483648; }
  function pick(list) { return list[Math.floor(rnd() * list.length)]; }
  // Sizes from the empty and the absurd to the ordinary; the smallest pieces
  // over the largest rects ask for far more quads than a mesh holds.
  var SIZES = [0, NaN, -5, 16, 64, 200], PIECES = [0, NaN, 0.01, 0.1, 0.25, 1], SPANS = [0, NaN, -10, 10, 50, 1e9];
  var unexpected = [], made = 0, refused = 0;
  for (var i = 0; i < 1000; i++) {
    var texture = {width: pick(SIZES), height: pick(SIZES)};
    var opts = {repeat_x: rnd() < 0.5, repeat_y: rnd() < 0.5, tile_top: rnd() < 0.5, tile_bottom: rnd() < 0.5,
      tile_left: rnd() < 0.5, tile_right: rnd() < 0.5, tile_center_x: rnd() < 0.5, tile_center_y: rnd() < 0.5};
    try {
      var m = rnd() < 0.5
        ? geometry.tile(texture, rect(rnd(), rnd(), pick(PIECES), pick(PIECES)), rect(0, 0, pick(SPANS), pick(SPANS)), opts)
        : geometry.slice9(texture, rect(0, 0, pick(SPANS), pick(SPANS)),
          {l: pick(SIZES) / 8, r: pick(SIZES) / 8, t: pick(SIZES) / 8, b: pick(SIZES) / 8}, opts);
      if (m.pos.length !== 2 * m.vertices || m.num_indices !== 6 * m.vertices / 4) unexpected.push("counts");
      made++;
    } catch (e) {
      if (String(e && e.message) === TOO_MANY) refused++;
      else unexpected.push(String(e && e.message));
    }
  }
  check.eq(unexpected.slice(0, 3), [], "random calls give meshes or the refusal of too many quads");
  check.ok(made > 500 && refused > 0, "random calls make meshes, and some ask for too many quads");
})();

check.done();
