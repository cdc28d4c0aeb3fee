// The graphics module's images and surfaces as a game's script meets them.
var io = use_embed("io");
io.mount(io.realdir("main.js") + "/../lib", "/lib");
io.mount(io.realdir("main.js") + "/../../fixtures/graphics", "/fixtures");
var check = use("lib/check.js");
check.deadline(60);
var graphics = use_embed("graphics");

function bytes_of(surface) { return Array.from(new Uint8Array(surface.pixels())); }

// A PNG written by the module and read back through the file system.
var out_dir = os.env("VANTREL_BUILD") + "/tests";
io.mount(out_dir, "/out");
var two = new Uint8Array([255, 0, 0, 255, 0, 0, 255, 128]).buffer;
graphics.save_png(out_dir + "/suite_2x1.png", 2, 1, two, 8);
var png = graphics.make_texture(io.slurpbytes("/out/suite_2x1.png"));
check.eq([png.width, png.height, png.pitch, png.format], [2, 1, 8, "rgba32"], "a 2 x 1 PNG");
check.eq(bytes_of(png), [255, 0, 0, 255, 0, 0, 255, 128], "its pixels as saved");

var one = graphics.make_gif(io.slurpbytes("/fixtures/one_frame.gif"));
check.eq(Object.keys(one), ["surface"], "a one-frame GIF has only its surface");
var three = graphics.make_gif(io.slurpbytes("/fixtures/three_frames.gif"));
check.eq(three.frames.map(f => f.time), [0.1, 0.1, 0.05], "three frames keep their times");
check.eq(three.frames.map(f => bytes_of(f.surface).slice(0, 3)), [[255, 0, 0], [0, 255, 0], [0, 0, 255]],
  "each frame its own pixels");

check.throws(() => graphics.make_aseprite(new ArrayBuffer(4)), "Invalid memory buffer or size too small.",
  "four bytes are no Aseprite document");
check.throws(() => graphics.surface_from_pixels({width: 1, height: 1, format: "rgba31", pitch: 4,
  buffer: new ArrayBuffer(4)}), "Invalid source.", "an unknown format name");

var hsl = [[0, 1, 0.5], [120, 1, 0.5], [240, 1, 0.25], [200, 0, 0.5]].map(a => graphics.hsl_to_rgb(...a));
check.eq(hsl, [[1, 0, 0, 1], [0, 1, 0, 1], [0, 0, 0.5, 1], [0.5, 0.5, 0.5, 1]], "four HSL colours");

var placed = graphics.rectpack(64, 64, [[32, 32], [32, 32], [64, 32]]);
check.eq(placed && placed.length, 3, "three rects fit in 64 x 64");
check.eq(graphics.rectpack(16, 16, [[32, 32]]), undefined, "a rect larger than the target does not");

var small = graphics.make_surface([3, 2]);
var b565 = small.convert("bgr565");
check.ok(b565.format === "bgr565" && b565.pitch >= 2 * b565.width, "convert to bgr565");

small.fill([0, 1, 0, 1]);
check.eq(bytes_of(small).slice(0, 4), [0, 255, 0, 255], "fill writes the colour in the surface's own order");
small.fill([2, -1, 0.5, 1]);
check.eq(bytes_of(small).slice(0, 4), [255, 0, 127, 255], "fill clamps each channel");

// Black then white, stretched over four pixels.
var edge = graphics.surface_from_pixels({width: 2, height: 1, format: "rgba32", pitch: 8,
  buffer: new Uint8Array([0, 0, 0, 255, 255, 255, 255, 255]).buffer});
function stretched(mode) {
  var wide = graphics.make_surface([4, 1]);
  wide.blit(undefined, edge, undefined, mode);
  return bytes_of(wide).filter((_, i) => i % 4 === 0);
}
check.eq(stretched(), [0, 0, 255, 255], "no scale mode blits as nearest");
check.eq(stretched("nearest"), stretched(), "nearest by name");
check.ok(stretched("linear").some(v => v > 0 && v < 255), "linear blends");
check.eq(stretched("cubic"), stretched("linear"), "any other name blits as linear");

check.done();
