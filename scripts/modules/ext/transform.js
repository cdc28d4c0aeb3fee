// Position, angle and scale of an object through its `transform` node.
// Angles are turns about -z (clockwise), the way `rotate` turns.
var transform_mixin = {
  get pos() {
    if (!this.transform) return undefined;
    return this.transform.pos;
  },
  set pos(x) {
    this.transform.pos = x;
  },
  // The node's angle is about +z; 0 - a keeps a zero angle from reading -0.
  get angle() {
    return 0 - this.transform.angle([1, 0, 0]);
  },
  // Sets the rotation itself: assigning the node's angle would hide its
  // angle method.
  set angle(x) {
    var half = x * Math.PI;
    this.transform.rotation = [0, 0, -Math.sin(half), Math.cos(half)];
  },
  get scale() {
    return this.transform.scale;
  },
  set scale(x) {
    this.transform.scale = x;
  },
  move(vec) {
    this.pos = this.pos.add(vec);
  },
  rotate(x) {
    this.transform.rotate([0, 0, -1], x);
  },
  grow(vec) {
    if (typeof vec === "number") vec = [vec, vec];
    var scale = this.transform.scale;
    for (var i = 0; i < scale.length && i < vec.length; i++) scale[i] *= vec[i];
    this.transform.scale = scale;
  },
};

return transform_mixin;
