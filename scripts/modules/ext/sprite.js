// The sprite component: an in-actor object that shows an image or an
// animation where its transform puts it. Every sprite of the actor is kept
// in one R-tree by its world rect, which the transform's change hook keeps
// current, so a frame queues only the sprites the camera sees.
var graphics = use("graphics");

var TREE_ENTRY = Symbol("in tree");
var IMAGE = Symbol("image");
var STOP_ANIM = Symbol("stop animation");

var tree = graphics.make_rtree();

var ANCHORS = {
  ll: [0, 0], lm: [-0.5, 0], lr: [-1, 0],
  ml: [0, -0.5], mm: [-0.5, -0.5], mr: [-1, -0.5],
  ul: [0, -1], um: [-0.5, -1], ur: [-1, -1]
};
var ANCHOR_KEYS = {kp9: "ll", kp8: "lm", kp7: "lr", kp6: "ml", kp5: "mm", kp4: "mr", kp1: "ul", kp2: "um", kp3: "ur"};

var sprite = {
  anim_speed: 1,
  anchor: [0, 0],
  tree: tree
};

Object.mixin(sprite, use("transform"));

// The pixel size of the piece of its texture an image shows. A handle's
// surface gives it without loading the texture, so sprites can be set up
// before the window opens; otherwise reading the texture loads it, which
// sets the piece.
function pixel_size(image) {
  if (!image) return undefined;
  var surface = image.cpu;
  if (surface && image.rect)
    return [Math.round(image.rect.width * surface.width), Math.round(image.rect.height * surface.height)];
  var texture = image.texture;
  var px = image.rect_px;
  if (px) return [px.width, px.height];
  return texture ? [texture.width, texture.height] : undefined;
}

// The native sprite drawn over its world rect: from the rect's corner,
// scaled from the image's pixels to the rect's size.
function place(obj) {
  var s = obj._sprite;
  var r = s.rect;
  if (!r) return;
  var px = pixel_size(obj.image);
  s.pos = [r.x, r.y];
  s.scale = px ? [r.width / px[0], r.height / px[1]] : [1, 1];
  s.set_affine();
}

Object.defineProperties(sprite, {
  image: {
    get() { return this[IMAGE]; },
    set(img) {
      this[IMAGE] = img;
      if (!this._sprite) return;
      this._sprite.set_image(img);
      place(this);
    },
    enumerable: true
  },
  color: {
    get() { return this._sprite.color; },
    set(c) { this._sprite.color = c; },
    enumerable: true
  },
  layer: {
    get() { return this._sprite.layer; },
    set(l) { this._sprite.layer = l; },
    enumerable: true
  },
  path: {
    get() { return this._p; },
    set(p) {
      var found;
      try {
        found = graphics.texture(p);
      } catch (e) {
        found = undefined;
      }
      if (!found) {
        console.warn(`Could not find image ${p}.`);
        return;
      }
      this._p = p;
      this.stop();
      if (graphics.is_image(found)) {
        this.animset = undefined;
        this.image = found;
      } else if (found.frames) {
        this.anim = found;
        this.image = found.frames[0].image;
        this.animset = [found];
        this.play(0);
      } else {
        this.animset = found;
        var first = Object.keys(found).find(k => found[k] && found[k].frames && found[k].frames.length);
        if (first !== undefined) this.play(first);
      }
      var px = pixel_size(this.image);
      if (px) this.transform.scale = [px[0], px[1], 1];
      this._sprite.set_image(this.image);
    },
    enumerable: true
  }
});

sprite[vantrel.DOC] = `The sprite component: spawn it under an object to show an image or animation at the object's place.
Set path to an image or animation; the transform (parented to the overling's) places it, and its world rect is the drawn rect.
The actor's sprites live in one R-tree (sprite.tree); to_queue gives the draw commands of those the camera sees.`;

sprite.play = function play(name, loop = true, reverse = false, fn) {
  var set = this.animset;
  var anim = set ? set[name] : undefined;
  if (!anim || !anim.frames || anim.frames.length === 0) {
    if (fn) fn();
    return;
  }
  this.stop();
  this.anim = anim;
  var frames = anim.frames;
  var last = frames.length - 1;
  var at = reverse ? last : 0;
  var self = this;
  this.image = frames[at].image;
  if (last === 0) return;
  // One frame on; the delay until the next, or undefined when it ends.
  function advance() {
    var wrapped = false;
    if (reverse) {
      at -= 1;
      if (at < 0) {
        at = last;
        wrapped = true;
      }
    } else {
      at += 1;
      if (at > last) {
        at = 0;
        wrapped = true;
      }
    }
    self.image = frames[at].image;
    if (wrapped) {
      if (fn) fn();
      if (!loop) return undefined;
    }
    return frames[at].time / self.anim_speed;
  }
  function step() {
    self[STOP_ANIM] = undefined;
    var next = advance();
    if (next !== undefined && self[STOP_ANIM] === undefined) self[STOP_ANIM] = self.delay(step, next);
  }
  this[STOP_ANIM] = this.delay(step, frames[at].time / this.anim_speed);
};
sprite.play[vantrel.DOC] = `Play an animation of the sprite's set, from its first frame (its last when reversed).
:param name: The animation's name in the set (0 for a lone animation).
:param loop: Whether it starts over after its last frame; without loop it stops there, back on the first.
:param reverse: Whether it runs from the last frame to the first.
:param fn: Called each time the animation wraps, and at once when there is no such animation.
:return: undefined. Each frame shows for its time divided by anim_speed.`;

sprite.stop = function stop() {
  if (this[STOP_ANIM]) this[STOP_ANIM]();
  this[STOP_ANIM] = undefined;
};
sprite.stop[vantrel.DOC] = `Stop the running animation on the frame it shows.
:return: undefined.`;

sprite.garbage = function garbage() {
  this.stop();
  var s = this._sprite;
  if (s && s[TREE_ENTRY]) {
    tree.delete(s);
    s[TREE_ENTRY] = false;
  }
  var t = this.transform;
  if (t) {
    t.parent = undefined;
    for (var child of t.children()) child.parent = undefined;
    delete t.sprite;
  }
  delete this._sprite;
};
sprite.garbage[vantrel.DOC] = `Called when the object is killed: stops the animation, takes the sprite out of the tree and detaches its transform.
:return: undefined.`;

sprite.pick = function pick() {
  return this;
};
sprite.pick[vantrel.DOC] = `The object itself, for picking.
:return: The sprite object.`;

sprite.boundingbox = function boundingbox() {
  return Object.freeze({...this._sprite.rect});
};
sprite.boundingbox[vantrel.DOC] = `The world rect the sprite was last placed at.
:return: A frozen rect {x, y, width, height}.`;

sprite.dimensions = function dimensions() {
  var r = this.transform.torect();
  return [r.width, r.height];
};
sprite.dimensions[vantrel.DOC] = `The drawn size: the size of the transform's world rect, as of the last clean of the transforms.
:return: [width, height].`;

sprite.setanchor = function setanchor(code) {
  this.anchor = ANCHORS[code] || [0, 0];
  this.pos = this.dimensions().scale(this.anchor);
};
sprite.setanchor[vantrel.DOC] = `Put the sprite's anchor at a corner, an edge's middle or its centre of the overling's place, moving it by that fraction of its size.
:param code: "ll", "lm", "lr", "ml", "mm", "mr", "ul", "um" or "ur": lower, middle or upper, then left, middle or right; anything else is "ll".
:return: undefined.`;

sprite.inputs = {};
for (var key of Object.keys(ANCHOR_KEYS)) {
  sprite.inputs[key] = (function (code) {
    var fn = function () { this.setanchor(code); };
    fn.doc = `anchor the sprite at "${code}"`;
    return fn;
  })(ANCHOR_KEYS[key]);
}

sprite.t_hook = function t_hook() {
  var obj = this.sprite;
  if (!obj || !obj._sprite) return;
  var s = obj._sprite;
  if (s[TREE_ENTRY]) tree.delete(s);
  s.rect = this.torect();
  place(obj);
  tree.add(s);
  s[TREE_ENTRY] = true;
};
sprite.t_hook[vantrel.DOC] = `The transform's change hook (this is the transform): moves the sprite to the transform's world rect and re-files it in the tree.
:return: undefined.`;

sprite.to_queue = function to_queue(ysort) {
  var camera = vantrel.camera;
  var pos = camera.transform.pos;
  var size = camera.size;
  var found = tree.query({x: pos[0] - size[0] / 2, y: pos[1] - size[1] / 2, width: size[0], height: size[1]});
  if (found.length === 0) return [];
  return graphics.make_sprite_queue(found, camera, undefined, 1);
};
sprite.to_queue[vantrel.DOC] = `The draw commands of the actor's sprites within vantrel.camera's view, centred on the camera's position.
:param ysort: Not used: the queue sorts by layer, then y, then image.
:return: An array of geometry commands; empty when no sprite is in view.`;

return sprite;

---

var graphics = use("graphics");
this.transform = os.make_transform();
if (this.overling && this.overling.transform) this.transform.parent = this.overling.transform;
this.transform.change_hook = $.t_hook;
this._sprite = graphics.make_sprite({scale: [1, 1], color: [1, 1, 1, 1]});
this.transform.sprite = this;
