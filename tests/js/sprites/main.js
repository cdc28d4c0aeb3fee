// The sprite and particle scripts: lcdsprite's copies and turns, the sprite
// component drawn where its transform puts it and culled by the camera, and
// the emitter's rate, deaths, reuse and growth.
var io = use_embed("io");
io.mount(io.realdir("main.js") + "/../lib", "/lib");
var check = use("lib/check.js");
check.deadline(60);

var graphics = use("graphics");
var lcdsprite = use("lcdsprite");
var camera = use("ext/camera");

var hero = graphics.fake_image("hero", 16, 8);
var big = graphics.fake_image("big", 32, 16);

function near(a, b) {
  return a.length === b.length && a.every((v, i) => Math.abs(v - b[i]) < 1e-4);
}

// The four corners of each command's quads, in corner order.
function corners(commands) {
  return commands.map(c => Array.from(c.mesh.pos).slice(c.first_index / 6 * 8, c.first_index / 6 * 8 + 8));
}

function native_of(w) {
  var key = Object.getOwnPropertySymbols(w).find(k => Object.getPrototypeOf(w[k]) === vantrel.c_types.sprite);
  return w[key];
}

// ---- lcdsprite -------------------------------------------------------------

check.eq(lcdsprite.queue(), [], "no sprites made yet: an empty queue");
var w = lcdsprite.create(hero, {pos: [100, 100], rotation: 0.5});
check.eq([w.rotation, native_of(w).rotation], [0.5, Math.fround(Math.PI)], "rotation 0.5 turns is a native pi");
check.eq([w.pos, w.scale, w.center, w.color, w.skew, w.layer], [[100, 100], [1, 1], [0, 0], [1, 1, 1, 1], [0, 0], 0],
  "settings the info leaves out come from the defaults");
check.ok(near(corners(lcdsprite.queue())[0], [100, 100, 84, 100, 100, 92, 84, 92]), "half a turn: the quad turned about its pos");
w.rotation = 0.25;
check.eq(native_of(w).rotation, Math.fround(Math.PI / 2), "setting 0.25 sets a native pi / 2");
check.ok(near(corners(lcdsprite.queue())[0], [100, 100, 100, 116, 92, 100, 92, 116]),
  "and recomputes the affine: the queue's corners a quarter turn round");

w.move([1, 0]);
check.eq(w.pos, [101, 100], "move keeps the script copy of pos current");
w.moveto([5, 6]);
check.eq([w.pos, native_of(w).pos], [[5, 6], [5, 6]], "moveto sets pos");
var got = w.pos;
got[0] = 99;
check.eq(w.pos, [5, 6], "pos reads back a copy");
w.scale = [2, 1];
w.rotation = 0;
check.ok(near(corners(lcdsprite.queue())[0], [5, 6, 37, 6, 5, 14, 37, 14]), "scale sets the native scale");
w.layer = 3.7;
check.eq(w.layer, 3, "layer reads the native sprite's");

var plain = lcdsprite.create(big);
check.eq([plain.pos, plain.rotation, plain.scale, plain.color], [[0, 0], 0, [1, 1], [1, 1, 1, 1]],
  "create without info uses the defaults");
check.ok(plain.image === big, "its image is the texture of its path");
check.eq(lcdsprite.values().length, 2, "values lists the sprites made");
var seen = 0;
lcdsprite.forEach(() => seen++);
check.eq(seen, 2, "forEach visits each");
check.eq(lcdsprite.geometry().vertices, 8, "geometry: a mesh of four vertices a sprite");

// ---- the sprite component --------------------------------------------------

vantrel.camera = camera.make();
this.transform = os.make_transform();
var s = this.spawn("sprite");
check.ok(s.transform.parent === this.transform, "a sprite's transform hangs from its overling's");
s.path = "big";
check.eq([s.path, s.image === big, s.transform.scale], ["big", true, [32, 16, 1]],
  "path takes the image and scales the transform to its pixel size");
os.clean_transforms();
check.eq(s.dimensions(), [32, 16], "dimensions: the world rect's size");
check.eq(s.boundingbox(), {x: 0, y: 0, width: 32, height: 16}, "the bounding box is the world rect");
check.ok(Object.isFrozen(s.boundingbox()), "and frozen");
var q = s.to_queue();
check.eq([q.length, q[0].image === big], [1, true], "to_queue: the sprite in view");
check.eq(corners(q)[0], [0, 0, 32, 0, 0, 16, 32, 16], "drawn over its world rect");

s.setanchor("mm");
check.eq(s.pos, [-16, -8, 0], "setanchor mm on 32 x 16 puts pos at [-16, -8]");
check.eq(s.anchor, [-0.5, -0.5], "and keeps the anchor");
this.transform.pos = [100, 50, 0];
os.clean_transforms();
check.eq(corners(s.to_queue())[0], [84, 42, 116, 42, 84, 58, 116, 58], "moving the overling moves the sprite");
s.setanchor("??");
check.eq(s.anchor, [0, 0], "an unknown anchor code is ll");

vantrel.camera.transform.pos = [5000, 5000, 0];
check.eq(s.to_queue(), [], "to_queue with nothing in view gives []");
vantrel.camera.transform.pos = [0, 0, 0];

s.color = [1, 0, 0, 1];
s.layer = 2;
check.eq([s.color, s.layer], [[1, 0, 0, 1], 2], "color and layer are the native sprite's");

s.path = "nowhere";
check.eq(s.path, "big", "a path without an image is refused and the old one kept");

var tree = s.tree;
var before = tree.size;
s.kill();
check.eq([tree.size, s._sprite, s.transform.parent], [before - 1, undefined, undefined],
  "a killed sprite leaves the tree and its transform its parent");

// Animations: frames change the drawn image; a loop wraps, a single play
// stops back on its first frame.
var a = graphics.fake_image("a", 16, 8), b = graphics.fake_image("b", 16, 8), c = graphics.fake_image("c", 16, 8);
graphics.fake_texture("walk", {frames: [{image: a, time: 0.02}, {image: b, time: 0.02}, {image: c, time: 0.02}], loop: true});
graphics.fake_texture("set", {idle: {frames: []}, run: {frames: [{image: c, time: 0.02}, {image: a, time: 0.02}]}});
var walker = this.spawn("sprite");
walker.path = "walk";
check.ok(walker.image === a, "an animation shows its first frame at once");
var runner = this.spawn("sprite");
runner.path = "set";
check.ok(runner.image === c, "an animation set plays its first animation that has frames");
var once = this.spawn("sprite");
once.path = "walk";
var wraps = 0;
once.play(0, false, true, () => wraps++);
check.ok(once.image === c, "reversed, it starts on the last frame");
var none = 0;
once.play("missing", true, false, () => none++);
check.eq(none, 1, "an unknown animation calls fn at once");
os.clean_transforms();

var walker_images = new Set();
var frames_drawn = true;
var self = this;
function watch() {
  walker_images.add(walker.image);
  if (!walker.to_queue().some(cmd => cmd.image === walker.image)) frames_drawn = false;
}
for (var i = 1; i <= 20; i++) $_.delay(watch, i * 0.01);

$_.delay(function () {
  check.eq(walker_images.size, 3, "a playing animation shows each of its frames");
  check.ok(frames_drawn, "the native sprite draws the frame the animation shows");
  check.eq(wraps, 1, "a single reversed play wraps once");
  check.ok(once.image === c, "and stops on its first frame, the last");
  emitter_checks.call(self);
  check.done();
}, 0.4);

// ---- the emitter -----------------------------------------------------------

function emitter_checks() {
  var emitter = use("emitter");
  this.transform.pos = [3, 4, 0];
  var e = this.spawn("emitter");
  check.ok(e.transform === this.transform, "an emitter's transform is its overling's");
  e.on = true;
  e.pps = 10;
  e.step(0.55);
  check.eq(e.particles.length, 5, "pps 10 over 0.55 s spawns 5");
  check.eq(e.particles.map(p => p.transform.pos), [[3, 4, 0], [3, 4, 0], [3, 4, 0], [3, 4, 0], [3, 4, 0]],
    "new particles start at the emitter");
  e.on = false;

  var died = [];
  e.die_hook = p => died.push(p);
  e.life = 2;
  for (var p of e.particles) {
    p.life = 2;
    p.body.velocity = [10, 0];
  }
  e.step(0.5);
  check.eq(e.particles[0].transform.pos, [8, 4, 0], "particles move by their velocity");
  e.step(1);
  check.eq([e.particles.length, e.dead.length, died.length], [0, 5, 5], "deaths move particles to dead");

  var pooled = new Set(e.dead);
  e.burst(2);
  check.eq([e.particles.length, e.dead.length], [2, 3], "burst reuses dead particles, which leave dead");
  check.ok(e.particles.every(p => pooled.has(p)), "the same particles");
  check.eq(e.particles.map(p => [p.transform.pos, p.time]), [[[3, 4, 0], 0], [[3, 4, 0], 0]],
    "reused particles start at the emitter, afresh");
  e.burst(4);
  check.eq([e.particles.length, e.dead.length], [6, 0], "a burst past the pool makes new particles");

  // A death in the middle of the list skips none of the others.
  var first = e.particles[1];
  e.kill_hook = p => p === first;
  e.step(0.25);
  check.eq([e.particles.length, e.particles.every(p => p.time === 0.25)], [5, true], "a kill during step skips no other particle");
  e.kill_hook = undefined;

  var g = this.spawn("emitter");
  g.scale = 2;
  g.grow_for = 1;
  g.shrink_for = 1;
  g.life = 4;
  g.burst(1);
  g.step(0.5);
  check.eq(g.particles[0].transform.scale, [1, 1, 1], "growing: half of grow_for is half the scale");
  g.step(1);
  check.eq(g.particles[0].transform.scale, [2, 2, 2], "grown: the full scale");
  g.step(2);
  check.eq(g.particles[0].transform.scale, [1, 1, 1], "shrinking over the last shrink_for seconds");

  check.ok(e.spawn === this.spawn, "an emitter object's spawn is the object tree's");
  var made = emitter.spawn.call(e);
  check.ok(e.particles.includes(made), "the emitter's own spawn is reached through the module");

  // One update a frame steps each emitter once; the update register's calls
  // on the objects do not step them again.
  var h1 = this.spawn("emitter"), h2 = this.spawn("emitter");
  for (var h of [h1, h2]) {
    h.on = true;
    h.pps = 10;
  }
  vantrel.update(0.55);
  check.eq([h1.particles.length, h2.particles.length], [0, 0], "the update register steps no emitter");
  emitter.update(0.55);
  check.eq([h1.particles.length, h2.particles.length], [5, 5], "emitter.update steps every emitter once");
  h1.step = function () { throw new Error("broken emitter"); };
  emitter.update(0.55);
  check.ok(h2.particles.length > 5, "an emitter that throws does not stop the others");
  h2.kill();
  check.ok(!emitter.emitters.has(h2), "a killed emitter leaves the set");
}
