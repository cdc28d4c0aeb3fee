// The immediate drawing module against a back end that records its calls:
// the exact bands, strips and points of each rasteriser, the fills that
// replace outlines too thick for their shape, and the refusals.
var io = use_embed("io");
io.mount(io.realdir("main.js") + "/../lib", "/lib");
var check = use("lib/check.js");
check.deadline(60);

var render = use("render");
var graphics = use("graphics");
var draw = use("draw2d");

var RED = [1, 0, 0, 1];

// The drawing calls of one draw, settings and pipeline left out.
function drawn(fn) {
  render.take();
  fn();
  return render.take().filter(c => c[0] !== "settings" && c[0] !== "pipeline");
}

function strips(fn) {
  return drawn(fn).filter(c => c[0] === "rects").flatMap(c => c[1]);
}

function xywh(list) {
  return list.map(r => [r.x, r.y, r.width, r.height]);
}

// ---- settings and pipeline first ------------------------------------------

render.take();
draw.line([[0, 0], [5, 5]], {color: RED}, "pipe");
var calls = render.take();
check.eq(calls.map(c => c[0]), ["settings", "pipeline", "line"], "a drawing call passes settings and pipeline first");
check.eq([calls[0][1].color, calls[0][1].thickness, calls[1][1]], [RED, 1, "pipe"],
  "its options merged over the line default, and the pipeline as given");

render.take();
draw.rectangle({x: 0, y: 0, width: 4, height: 4});
check.eq(render.take()[0][1].color, [1, 1, 1, 1], "without options the default's white");

// ---- rectangles ------------------------------------------------------------

var rect5x20 = {x: 1, y: 2, width: 5, height: 20};
check.eq(drawn(() => draw.rectangle(rect5x20, {thickness: 3})), [["rectangle", rect5x20]],
  "thickness 3 on 5 x 20 draws one filled rect (2 x 3 >= 5)");
check.eq(drawn(() => draw.rectangle(rect5x20, {thickness: 0})), [["rectangle", rect5x20]], "thickness 0 fills");
check.eq(drawn(() => draw.rectangle(rect5x20, {thickness: 0.9})), [["rectangle", rect5x20]],
  "a thickness below 1 is truncated to 0 and fills");

check.eq(drawn(() => draw.rectangle({x: 0, y: 0, width: 10, height: 8}, {thickness: 2})).map(c => [c[0], xywh(c[1])]),
  [["rects", [[0, 0, 10, 2], [0, 6, 10, 2], [0, 2, 2, 4], [8, 2, 2, 4]]]], "a plain outline: four bands in one call");

var box10 = {x: 0, y: 0, width: 10, height: 10};
var rounded_fill = [
  [[3, 0, 4, 10]],
  [[0, 3, 3, 4], [7, 3, 3, 4]],
  [[0, 3, 7, 1], [3, 3, 7, 1], [0, 6, 7, 1], [3, 6, 7, 1],
    [1, 2, 5, 1], [4, 2, 5, 1], [1, 7, 5, 1], [4, 7, 5, 1],
    [1, 1, 5, 1], [4, 1, 5, 1], [1, 8, 5, 1], [4, 8, 5, 1]]
];
check.eq(drawn(() => draw.rectangle(box10, {thickness: 0, radius: 3})).map(c => xywh(c[1])), rounded_fill,
  "a filled rounded rect: middle column, side columns, then the corner strips");
check.eq(drawn(() => draw.rectangle(box10, {thickness: 1, radius: 3})).map(c => xywh(c[1])), [
  [[3, 0, 4, 1], [3, 9, 4, 1], [0, 3, 1, 4], [9, 3, 1, 4]],
  [[0, 3, 1, 1], [9, 3, 1, 1], [0, 6, 1, 1], [9, 6, 1, 1],
    [1, 2, 1, 1], [8, 2, 1, 1], [1, 7, 1, 1], [8, 7, 1, 1],
    [1, 1, 3, 1], [6, 1, 3, 1], [1, 8, 3, 1], [6, 8, 3, 1]]
], "a rounded outline: the straight bands, then the corner strips between the two radii");
check.eq(drawn(() => draw.rectangle(box10, {thickness: 0, radius: 40})).map(c => xywh(c[1])),
  drawn(() => draw.rectangle(box10, {thickness: 0, radius: 5})).map(c => xywh(c[1])),
  "the radius is at most half the rect");

var box12 = {x: 3, y: 4, width: 12, height: 12};
check.eq(drawn(() => draw.rectangle(box12, {thickness: 4, radius: 4})),
  drawn(() => draw.rectangle(box12, {thickness: 0, radius: 4})), "a rounded outline with radius 4 and thickness 4 fills");
check.eq(drawn(() => draw.rectangle(box12, {thickness: 6, radius: 2})),
  drawn(() => draw.rectangle(box12, {thickness: 0, radius: 2})), "a rounded outline as thick as half the rect fills");

// ---- circles and ellipses --------------------------------------------------

check.eq(xywh(strips(() => draw.circle([10, 10], 2, {thickness: 0}))),
  [[10, 8, 1, 1], [9, 9, 3, 1], [8, 10, 5, 1], [9, 11, 3, 1], [10, 12, 1, 1]],
  "a radius-2 fill at (10, 10): rows 8 to 12 of widths 1, 3, 5, 3, 1");
check.eq(xywh(strips(() => draw.circle([10, 10], 2))),
  [[10, 8, 1, 1], [9, 9, 1, 1], [11, 9, 1, 1], [8, 10, 1, 1], [12, 10, 1, 1], [9, 11, 1, 1], [11, 11, 1, 1],
    [10, 12, 1, 1]], "the default thickness 1 on radius 2 leaves an inner radius of 1: a ring of strips");
check.eq(xywh(strips(() => draw.ellipse([0, 0], [4, 2], {thickness: 0}))),
  [[0, -2, 1, 1], [-3, -1, 7, 1], [-4, 0, 9, 1], [-3, 1, 7, 1], [0, 2, 1, 1]],
  "[4, 2] with thickness 0 is a full fill: thickness 4 leaves no hole");

// The right half of a radius-6 disc: every row from its centre column to its
// edge, since 0.75 to 0.25 wraps through angle 0.
var half = [];
for (var dy = -6; dy <= 6; dy++) half.push([0, dy, Math.floor(6 * Math.sqrt(1 - dy * dy / 36)) + 1, 1]);
check.eq(xywh(strips(() => draw.circle([0, 0], 6, {thickness: 0, start: 0.75, end: 0.25}))), half,
  "start 0.75 and end 0.25 give the right half");
var upper = strips(() => draw.circle([0, 0], 6, {thickness: 0, start: 0, end: 0.5}));
check.ok(upper.length > 0 && upper.every(r => r.y >= 0), "start 0 and end 0.5 keep the rows at and above the centre");
check.eq(xywh(strips(() => draw.circle([0, 0], 6, {thickness: 0, start: 1.75, end: 2.25}))), half,
  "arc ends are reduced to one turn");
check.eq(xywh(strips(() => draw.circle([0, 0], 6, {thickness: 0, start: -0.25, end: 0.25}))), half,
  "a negative start is a turn less than a whole one");

// A full turn takes its rows whole; an arc a hair short of a turn walks
// every pixel. For these sizes both must give the same strips.
var same = true;
for (var r of [1, 2, 3, 7, 12.5, 30]) {
  for (var t of [0, 1, 2, 5]) {
    for (var start of [0, 0.5]) {
      var full = strips(() => draw.ellipse([3.25, -7], [r, r * 0.75], {thickness: t, start: start, end: start + 1}));
      var walked = strips(() => draw.ellipse([3.25, -7], [r, r * 0.75], {thickness: t, start: start, end: start + 1 - 2e-9}));
      if (JSON.stringify(full) !== JSON.stringify(walked)) {
        same = false;
        console.print(`rows differ: radius ${r}, thickness ${t}, start ${start}\n`);
      }
    }
  }
}
check.ok(same, "the strips of a full turn are those of the pixel walk");

check.eq(drawn(() => draw.circle([0, 0], 1)).map(c => [c[0], c[1]]), [
  ["point", [[0, 1], [0, 1], [0, -1], [0, -1]]],
  ["point", [[1, 0], [-1, 0], [1, 0], [-1, 0]]]
], "radius 1 with thickness 1 has no hole: the midpoint outline, one point call per step");
var outline = drawn(() => draw.ellipse([0, 0], [1, 3], {start: 0, end: 0.25}));
check.ok(outline.length > 0 && outline.every(c => c[0] === "point" && c[1].every(p => p[0] >= 0 && p[1] >= 0)),
  "the midpoint outline plots only the points within the arc");
check.eq(drawn(() => draw.ellipse([0, 0], [0, 5])), [], "a zero radius draws nothing");

// A back end with an ellipse of its own draws it.
render.ellipse = function (...args) { render.calls.push(["ellipse", ...args]); };
var own = drawn(() => draw.circle([1, 2], 3, {color: RED}));
check.eq(own.map(c => [c[0], c[1], c[2], c[3].color]), [["ellipse", [1, 2], [3, 3], RED]],
  "a back end's own ellipse is handed the circle");
delete render.ellipse;

// ---- points, lines, crosses and arrows -------------------------------------

check.eq(drawn(() => draw.point([3, 4])), [["point", [[3, 4]]]], "a point is one point call");
render.without("point");
check.throws(() => draw.point([3, 4]), "Backend cannot draw points.", "a back end without point cannot draw one");
render.restore("point");

check.eq(drawn(() => draw.cross([10, 20], 5)), [["line", [[10, 25], [10, 15]]], ["line", [[15, 20], [5, 20]]]],
  "a cross: a vertical then a horizontal line");

var arrow = drawn(() => draw.arrow([0, 0], [10, 0]));
var wing = [10 - 4 * Math.cos(Math.PI / 18), 4 * Math.sin(Math.PI / 18)];
function near(p, q) { return Math.abs(p[0] - q[0]) < 1e-4 && Math.abs(p[1] - q[1]) < 1e-4; }
check.eq(arrow.map(c => c[0]), ["line", "line", "line"], "an arrow: the shaft and two wings");
check.ok(near(arrow[1][1][0], [wing[0], -wing[1]]) && near(arrow[2][1][0], [wing[0], wing[1]]) &&
  near(arrow[1][1][1], [10, 0]) && near(arrow[2][1][1], [10, 0]),
  "the wings go back from the tip at 10 degrees either side, 4 long");

// ---- images, nine-slices, sprites and text ----------------------------------

var hero = graphics.fake_image("hero", 16, 8);
check.throws(() => draw.image(undefined), "Need an image to render.", "image without an image");
check.throws(() => draw.slice9(undefined), "Need an image to render.", "slice9 without an image");

var img = drawn(() => draw.image("hero", [5, 6]))[0];
check.eq([img[0], img[1] === hero, img[2], img[3], img[4], img[5], img[6].tile_x, img[6].color],
  ["image", true, {x: 5, y: 6, width: 16, height: 8}, 0, [0, 0], [0, 0], false, [1, 1, 1, 1]],
  "image by path: the rect sized as the texture, the defaults of rotation, anchor, shear and info");
img = drawn(() => draw.image(hero, {x: 1, y: 2, width: 3, height: 4}, 0.25, [0.5, 0.5], [0, 0], {color: RED}))[0];
check.eq([img[2], img[3], img[4], img[6].color, img[6].flip_y], [{x: 1, y: 2, width: 3, height: 4}, 0.25, [0.5, 0.5], RED, false],
  "image with a sized rect, a rotation, an anchor and a colour merged over the image default");

var nine = drawn(() => draw.slice9(hero, {x: 0, y: 0, width: 40, height: 30}, 4, {color: RED, tile_top: false}, "p"))[0];
check.eq([nine[0], nine[2], nine[3], nine[4], nine[5]],
  ["slice9", {x: 0, y: 0, width: 40, height: 30}, 4,
    {tile_top: false, tile_bottom: true, tile_left: true, tile_right: true, tile_center_x: true, tile_center_y: true, color: RED},
    "p"], "slice9 merges its info over the nine-slice default");

var batch = drawn(() => draw.images(hero, [{x: 0, y: 0, width: 32, height: 8}, {x: 100, y: 0}]));
check.eq(batch.map(c => [c[0], c[1].type, c[1].image === hero, c[1].first_index, c[1].num_indices]),
  [["queue", "geometry", true, 0, 12]], "images: one sprite per rect, queued as one command");
var pos = Array.from(batch[0][1].mesh.pos);
var quads = [pos.slice(0, 8), pos.slice(8, 16)].map(q => JSON.stringify(q)).sort();
check.eq(quads, [[0, 0, 32, 0, 0, 8, 32, 8], [100, 0, 116, 0, 100, 8, 116, 8]].map(q => JSON.stringify(q)).sort(),
  "each sprite at its rect's corner, scaled from the image's 16 x 8 pixels to the rect's size");

var piece = {texture: {width: 32, height: 16}, rect: {x: 0, y: 0, width: 0.5, height: 0.5},
  rect_px: {x: 0, y: 0, width: 16, height: 8}, width: 32, height: 16};
var one = drawn(() => draw.images(piece, [[4, 4]]))[0][1];
check.eq(Array.from(one.mesh.pos), [4, 4, 20, 4, 4, 12, 20, 12], "a rect without a size draws a piece of a texture at its pixel size");

var text = drawn(() => draw.text("hi", {x: 4, y: 5}, "fonts/dos.ttf", 12, RED, 0, "p"))[0];
var font = graphics.get_font("fonts/dos.ttf");
check.eq([text[0], text[1].type, text[1].image === font, text[1].texture === font.texture, text[1].pipeline,
  text[1].first_index, text[1].num_indices, text[1].mesh.text, text[1].mesh.color],
["queue", "geometry", true, true, "p", 0, 12, "hi", RED], "text: a geometry command of its mesh, textured by the font");
text = drawn(() => draw.text("abc", {x: 0, y: 0}))[0];
check.ok(text[1].image === graphics.get_font("fonts/c64.ttf", 8), "the system font is c64 at size 8");

check.done();
