// The drawing module and the sprite component through the real 2D back end
// under the display: a filled rect, a circle, a rounded rect and a sprite
// read back at their places. The camera is the window's, so world (x, y) is
// window pixel (250 + x, 250 - y).
var io = use_embed("io");
io.mount(io.realdir("main.js") + "/../lib", "/lib");
var check = use("lib/check.js");
check.deadline(60);

var render = use("render");
var graphics = use("graphics");
var draw = use("draw2d");

var RED = [1, 0, 0, 1], GREEN = [0, 1, 0, 1], BLUE = [0, 0, 1, 1];
var BACKGROUND = [62, 96, 113];

// A sprite set up before the window opens, its image not yet a texture.
var yellow = graphics.make_surface([16, 16]);
yellow.fill([1, 1, 0, 1]);
var image = graphics.from_surface("yellow", yellow);
this.transform = os.make_transform();
var s = this.spawn("sprite");
s.path = image;
check.eq(s.transform.scale, [16, 16, 1], "a sprite takes its image's size before the window opens");
s.transform.pos = [100, -150, 0];
s.transform.scale = [40, 20, 1];
os.clean_transforms();

render.initialize();

vantrel.draw = function () {
  draw.rectangle({x: -200, y: 100, width: 80, height: 60}, {color: RED, thickness: 0});
  draw.circle([100, 100], 40, {color: GREEN, thickness: 0});
  draw.rectangle({x: -200, y: -200, width: 120, height: 80}, {color: BLUE, thickness: 0, radius: 20});
  draw.rectangle({x: -40, y: -40, width: 80, height: 80}, {color: RED, thickness: 4});
  render.queue(s.to_queue());
};
vantrel.hud = function () {};
render.setup_draw();
render.setup_hud();

var frame = render.get_image().convert("rgba32");
var bytes = new Uint8Array(frame.pixels());
function at(x, y) {
  var i = y * frame.pitch + x * 4;
  return [bytes[i], bytes[i + 1], bytes[i + 2]];
}
var failed = false;
function pixel(x, y, want, name) {
  var rgb = want.length === 4 ? want.slice(0, 3).map(v => v * 255) : want;
  var got = at(x, y);
  var ok = got.every((v, i) => Math.abs(v - rgb[i]) <= 8);
  if (!ok) failed = true;
  check.eq(ok ? rgb : got, rgb, `${name} at (${x}, ${y})`);
}

var CASES = [
  [80, 120, RED, "inside the filled rect"], [51, 92, RED, "its top-left pixel"], [129, 149, RED, "its bottom-right pixel"],
  [131, 120, BACKGROUND, "right of the filled rect"],
  [350, 150, GREEN, "the circle's centre"], [389, 150, GREEN, "inside its right edge"], [350, 112, GREEN, "inside its top"],
  [385, 115, BACKGROUND, "outside it, near its bounding corner"],
  [110, 410, BLUE, "the rounded rect's centre"], [52, 410, BLUE, "inside its left edge"],
  [110, 372, BLUE, "inside its top edge"], [51, 371, BACKGROUND, "outside its rounded corner"],
  [212, 250, RED, "the outline's left band"], [250, 212, RED, "its top band"], [250, 250, BACKGROUND, "inside the outline"],
  [358, 392, [255, 255, 0], "the sprite"], [388, 398, [255, 255, 0], "the sprite's far corner, 40 x 20"],
  [393, 392, BACKGROUND, "right of the sprite"], [358, 378, BACKGROUND, "above the sprite"]
];
for (var c of CASES) pixel(c[0], c[1], c[2], c[3]);

// A failed frame is saved for a look.
if (failed) {
  var path = os.env("VANTREL_BUILD") + "/tests/pixels2d_failed.png";
  graphics.save_png(path, frame.width, frame.height, frame.pixels(), frame.pitch);
  console.print(`the frame is saved as ${path}\n`);
}
render.present();
check.done();
