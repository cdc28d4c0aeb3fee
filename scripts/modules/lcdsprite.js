// A thin layer over the native sprite class that keeps a script copy of each
// setting and works in turns, where the native rotation is radians.
var graphics = use("graphics");

var lcdsprite = {};

var TAU = 2 * Math.PI;

var DEFAULTS = Object.freeze({
  pos: Object.freeze([0, 0]),
  rotation: 0,
  scale: Object.freeze([1, 1]),
  center: Object.freeze([0, 0]),
  color: Object.freeze([1, 1, 1, 1]),
  skew: Object.freeze([0, 0]),
  layer: 0
});

var SPRITE = Symbol("sprite");
var COPY = Symbol("copy");

var sprites = [];

function copy(v) {
  return Array.isArray(v) ? v.slice() : v;
}

// A setting kept as a copy and set on the native sprite.
function kept(name, affine) {
  return {
    get() { return copy(this[COPY][name]); },
    set(v) {
      this[COPY][name] = copy(v);
      this[SPRITE][name] = v;
      if (affine) this[SPRITE].set_affine();
    },
    enumerable: true
  };
}

var wrapper = Object.defineProperties({}, {
  pos: kept("pos", false),
  center: kept("center", false),
  color: kept("color", false),
  scale: kept("scale", true),
  skew: kept("skew", true),
  rotation: {
    get() { return this[COPY].rotation; },
    set(turns) {
      this[COPY].rotation = turns;
      this[SPRITE].rotation = turns * TAU;
      this[SPRITE].set_affine();
    },
    enumerable: true
  },
  layer: {
    get() { return this[SPRITE].layer; },
    set(v) { this[SPRITE].layer = v; },
    enumerable: true
  },
  image: {
    get() { return this[COPY].image; },
    set(img) {
      this[COPY].image = img;
      this[SPRITE].set_image(img);
    },
    enumerable: true
  }
});

wrapper.move = function move(delta) {
  this[SPRITE].move(delta);
  this[COPY].pos = this[SPRITE].pos;
};
wrapper.move[vantrel.DOC] = `Move the sprite by a delta.
:param delta: [dx, dy].
:return: undefined.`;

wrapper.moveto = function moveto(p) {
  this.pos = p;
};
wrapper.moveto[vantrel.DOC] = `Move the sprite to a position.
:param p: [x, y].
:return: undefined.`;

lcdsprite[vantrel.DOC] = `Sprites as script objects: pos, center, color, scale, skew, rotation (turns), layer and image read back as set, over a native sprite that the queue and mesh builders draw.`;

lcdsprite.create = function create(image, info) {
  var settings = info === undefined || info === null ? Object.create(DEFAULTS) : Object.setPrototypeOf(info, DEFAULTS);
  var w = Object.create(wrapper);
  w[SPRITE] = graphics.make_sprite(settings);
  w[COPY] = {
    pos: copy(settings.pos), rotation: settings.rotation, scale: copy(settings.scale),
    skew: copy(settings.skew), center: copy(settings.center), color: copy(settings.color), image: undefined
  };
  w.image = graphics.texture(image);
  sprites.push(w);
  return w;
};
lcdsprite.create[vantrel.DOC] = `Make a sprite of an image.
:param image: An image handle, or the path of one.
:param info: Its settings {pos, rotation (turns), scale, center, color, skew, layer}; the object's prototype becomes the defaults (at the origin, unturned, scale 1, white, layer 0), and without one the defaults are used.
:return: The sprite, also kept in the module's list.`;

lcdsprite.forEach = function forEach(fn) {
  sprites.forEach(fn);
};
lcdsprite.forEach[vantrel.DOC] = `Call a function with each sprite made, in the order made.
:param fn: The function.
:return: undefined.`;

lcdsprite.values = function values() {
  return sprites.slice();
};
lcdsprite.values[vantrel.DOC] = `The sprites made, in the order made.
:return: A new array.`;

lcdsprite.geometry = function geometry() {
  return graphics.make_sprite_mesh(sprites);
};
lcdsprite.geometry[vantrel.DOC] = `A quad mesh of the sprites made (graphics.make_sprite_mesh).
:return: The mesh.`;

lcdsprite.queue = function queue() {
  if (sprites.length === 0) return [];
  return graphics.make_sprite_queue(sprites.map(w => w[SPRITE]));
};
lcdsprite.queue[vantrel.DOC] = `The draw commands of the sprites made (graphics.make_sprite_queue of their native sprites), sorted by layer, y and image.
:return: An array of geometry commands; empty when no sprite was made.`;

return lcdsprite;
