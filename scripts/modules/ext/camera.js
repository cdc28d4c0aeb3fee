// Camera objects: what the camera uniform block reads (size, transform,
// fov, ortho, anchor), and how a camera's picture is fitted into the
// window and window points mapped back into it.
var camera = {};

var proto = {};

// The picture's rect within a rect of another aspect.
function fit(r, aspect, presentation) {
  var dest = r.width / r.height;
  if (presentation === "overscan") {
    if (aspect > dest) {
      var wide = r.height * aspect;
      return {x: r.x - (wide - r.width) / 2, y: r.y, width: wide, height: r.height};
    }
    var tall = r.width / aspect;
    return {x: r.x, y: r.y - (tall - r.height) / 2, width: r.width, height: tall};
  }
  if (presentation === undefined || presentation === "letterbox") {
    if (aspect > dest) {
      var height = r.width / aspect;
      return {x: r.x, y: r.y + (r.height - height) / 2, width: r.width, height: height};
    }
    var width = r.height * aspect;
    return {x: r.x + (r.width - width) / 2, y: r.y, width: width, height: r.height};
  }
  return r;
}

proto.draw_rect = function draw_rect(size) {
  var vp = this.viewport;
  var r = {
    x: vp.x * size[0],
    y: (1 - vp.y - vp.height) * size[1],
    width: vp.width * size[0],
    height: vp.height * size[1]
  };
  return fit(r, this.size[0] / this.size[1], this.presentation);
};
proto.draw_rect[vantrel.DOC] = `Where the camera's picture goes in a window of a size: its viewport (y flipped), fitted to the picture's aspect.
presentation "letterbox" (or none) fits the whole picture in with bars; "overscan" fills the viewport, cutting the picture's overhang; "stretch" (or any other name) takes the viewport as it is.
:param size: The window's [width, height] in pixels.
:return: The rect {x, y, width, height} in window pixels.`;

proto.screen2camera = function screen2camera(pos) {
  var r = this.draw_rect(vantrel.window.size);
  return [(pos[0] - r.x) / r.width, 1 - (pos[1] - r.y) / r.height];
};
proto.screen2camera[vantrel.DOC] = `Map a window point into the picture.
:param pos: [x, y] in window pixels, y down.
:return: [u, v]: 0 to 1 across the picture, v up.`;

proto.screen2hud = function screen2hud(pos) {
  var uv = this.screen2camera(pos);
  return [uv[0] * this.size[0], uv[1] * this.size[1]];
};
proto.screen2hud[vantrel.DOC] = `Map a window point into HUD units: the picture's size, from its lower-left corner, y up.
:param pos: [x, y] in window pixels.
:return: [x, y].`;

proto.screen2world = function screen2world(pos) {
  var hud = this.screen2hud(pos);
  var at = this.transform.pos;
  return [hud[0] + at[0] - this.size[0] / 2, hud[1] + at[1] - this.size[1] / 2];
};
proto.screen2world[vantrel.DOC] = `Map a window point into the world the camera sees, centred on the camera's position.
:param pos: [x, y] in window pixels.
:return: [x, y] in world units.`;

camera[vantrel.DOC] = `Cameras: make one, set its size (the picture in world units), move its transform, and hand it to the renderer.`;

camera.make = function make(config) {
  var c = Object.create(proto);
  c.transform = os.make_transform();
  c.transform.unit();
  c.zoom = 1;
  c.size = [640, 360];
  c.mode = "keep";
  c.viewport = {x: 0, y: 0, width: 1, height: 1};
  c.fov = Math.PI / 4;
  c.type = "ortho";
  c.ortho = true;
  c.aspect = 16 / 9;
  c.anchor = [0.5, 0.5];
  if (config) Object.assign(c, config);
  return c;
};
camera.make[vantrel.DOC] = `Make a camera: an orthographic picture of 640 x 360 world units centred on its transform's position (anchor [0.5, 0.5]), shown over the whole window (viewport in fractions of it, y from the top) and letterboxed.
fov is the vertical field of view in radians for a perspective camera (ortho false).
:param config: Fields set over those (size, viewport, presentation, ...).
:return: The camera.`;

return camera;
