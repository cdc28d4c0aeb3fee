// Immediate 2D drawing through the render back end: points, lines, shapes,
// images, nine-slice panels and text, each drawn at once. Shapes the back
// end cannot draw are rasterised here into pixel-high strips and points.
var render = use("render");
var graphics = use("graphics");
var math = use("math");
var Color = use("color").Color;

var draw = {};

var TAU = 2 * Math.PI;

var ellipse_default = {color: Color.white, start: 0, end: 1, mode: "fill", thickness: 1};
var line_default = {color: Color.white, thickness: 1, cap: "butt"};
var rect_default = {thickness: 1, color: Color.white, radius: 0};
var image_default = {tile_x: false, tile_y: false, flip_x: false, flip_y: false, color: Color.white};
var slice9_default = {
  tile_top: true, tile_bottom: true, tile_left: true, tile_right: true,
  tile_center_x: true, tile_center_y: true, color: Color.white
};
var point_default = {color: Color.white};

draw[vantrel.DOC] = `Immediate-mode 2D drawing: every call draws at once through the render module's back end.
Positions are [x, y] world points (y up), rects {x, y, width, height}, colours [r, g, b, a] from 0 to 1.
Options are merged over each function's defaults; pipeline is handed to the back end as it is.`;

// Baked on first use: drawing shapes needs no font.
var system_font;
function get_system_font() {
  if (!system_font) system_font = graphics.get_font("fonts/c64.ttf", 8);
  return system_font;
}

function merged(defaults, options) {
  return options === undefined ? defaults : {...defaults, ...options};
}

function begin(options, pipeline) {
  render.settings(options);
  render.pipeline(pipeline);
}

draw.point = function point(pos, size, options, pipeline) {
  begin(merged(point_default, options), pipeline);
  if (typeof render.point !== "function") throw new Error("Backend cannot draw points.");
  render.point([pos]);
};
draw.point[vantrel.DOC] = `Draw one point.
:param pos: The point.
:param size: Not used: a point is one pixel.
:param options: {color}.
:param pipeline: The back end's pipeline.
:return: undefined. Throws "Backend cannot draw points." when the back end has no point.`;

draw.line = function line(points, options, pipeline) {
  begin(merged(line_default, options), pipeline);
  render.line(points);
};
draw.line[vantrel.DOC] = `Draw connected lines through points, one pixel wide.
:param points: At least two points.
:param options: {color}; thickness and cap are not used.
:param pipeline: The back end's pipeline.
:return: undefined.`;

draw.cross = function cross(pos, size, options, pipeline) {
  begin(merged(line_default, options), pipeline);
  render.line([pos.add([0, size]), pos.add([0, -size])]);
  render.line([pos.add([size, 0]), pos.add([-size, 0])]);
};
draw.cross[vantrel.DOC] = `Draw a plus sign: a vertical and a horizontal line through a point.
:param pos: The centre.
:param size: Half the length of each line.
:param options: {color}.
:param pipeline: The back end's pipeline.
:return: undefined.`;

draw.arrow = function arrow(start, end, wingspan = 4, wingangle = 10, options, pipeline) {
  begin(merged(line_default, options), pipeline);
  render.line([start, end]);
  var dir = math.norm(end.sub(start));
  var turns = wingangle / 360;
  render.line([end.sub(math.rotate(dir, turns).scale(wingspan)), end]);
  render.line([end.sub(math.rotate(dir, -turns).scale(wingspan)), end]);
};
draw.arrow[vantrel.DOC] = `Draw an arrow: a line with two wings at its end.
:param start: Where the arrow starts.
:param end: Its tip.
:param wingspan: The length of each wing.
:param wingangle: The angle in degrees between the shaft and each wing, which goes back from the tip.
:param options: {color}.
:param pipeline: The back end's pipeline.
:return: undefined.`;

// Strips go to the back end in one list per shape, which it draws before
// it returns; making an object per strip costs more than drawing it, so the
// objects and the list are kept and refilled from shape to shape.
var strip_pool = [];
var strip_list = [];
var strip_count = 0;

function begin_strips() {
  strip_count = 0;
}

function strip(x, y, width) {
  var s = strip_pool[strip_count];
  if (s === undefined) s = strip_pool[strip_count] = {x: 0, y: 0, width: 0, height: 1};
  s.x = x;
  s.y = y;
  s.width = width;
  s.height = 1;
  strip_list[strip_count++] = s;
}

function draw_strips() {
  strip_list.length = strip_count;
  render.rects(strip_list);
}

// Math.floor, without the call for the non-negative spans that fit an int.
function floor_span(v) {
  return v >= 0 && v < 2147483648 ? v | 0 : Math.floor(v);
}

// Four bands inside the rect's edges; a band as thick as half the rect
// fills it.
function outline(rect, t) {
  var x0 = rect.x, y0 = rect.y, w = rect.width, h = rect.height;
  if (2 * t >= w || 2 * t >= h) {
    render.rectangle(rect);
    return;
  }
  var x1 = x0 + w, y1 = y0 + h;
  render.rects([
    {x: x0, y: y0, width: w, height: t},
    {x: x0, y: y1 - t, width: w, height: t},
    {x: x0, y: y0 + t, width: t, height: h - 2 * t},
    {x: x1 - t, y: y0 + t, width: t, height: h - 2 * t}
  ]);
}

function clamp_radius(r, w, h) {
  return Math.min(r, w >> 1, h >> 1);
}

function rounded_fill(rect, radius) {
  var x0 = rect.x, y0 = rect.y, w = rect.width, h = rect.height;
  var r = clamp_radius(radius, w, h);
  var x1 = x0 + w - 1, y1 = y0 + h - 1;
  var cx_l = x0 + r, cx_r = x1 - r, cy_t = y0 + r, cy_b = y1 - r;
  render.rects([{x: x0 + r, y: y0, width: w - 2 * r, height: h}]);
  render.rects([
    {x: x0, y: y0 + r, width: r, height: h - 2 * r},
    {x: x1 - r + 1, y: y0 + r, width: r, height: h - 2 * r}
  ]);
  begin_strips();
  for (var dy = 0; dy < r; dy++) {
    var dx = floor_span(Math.sqrt(r * r - dy * dy));
    var width = 2 * dx + 1;
    strip(cx_l - dx, cy_t - dy, width);
    strip(cx_r - dx, cy_t - dy, width);
    strip(cx_l - dx, cy_b + dy, width);
    strip(cx_r - dx, cy_b + dy, width);
  }
  draw_strips();
}

function rounded_outline(rect, radius, t) {
  var x0 = rect.x, y0 = rect.y, w = rect.width, h = rect.height;
  var r = clamp_radius(radius, w, h);
  if (2 * t >= w || 2 * t >= h || t >= r) {
    rounded_fill(rect, r);
    return;
  }
  var x1 = x0 + w - 1, y1 = y0 + h - 1;
  var cx_l = x0 + r, cx_r = x1 - r, cy_t = y0 + r, cy_b = y1 - r;
  var r_in = r - t;
  render.rects([
    {x: x0 + r, y: y0, width: w - 2 * r, height: t},
    {x: x0 + r, y: y1 - t + 1, width: w - 2 * r, height: t},
    {x: x0, y: y0 + r, width: t, height: h - 2 * r},
    {x: x1 - t + 1, y: y0 + r, width: t, height: h - 2 * r}
  ]);
  begin_strips();
  for (var dy = 0; dy < r; dy++) {
    var dx_out = floor_span(Math.sqrt(r * r - dy * dy));
    var dx_in = r_in > 0 && dy < r_in ? floor_span(Math.sqrt(r_in * r_in - dy * dy)) : -1;
    var width = dx_out - dx_in;
    if (width <= 0) continue;
    strip(cx_l - dx_out, cy_t - dy, width);
    strip(cx_r + dx_in + 1, cy_t - dy, width);
    strip(cx_l - dx_out, cy_b + dy, width);
    strip(cx_r + dx_in + 1, cy_b + dy, width);
  }
  draw_strips();
}

draw.rectangle = function rectangle(rect, options, pipeline) {
  var opt = merged(rect_default, options);
  begin(opt, pipeline);
  var t = Math.trunc(opt.thickness);
  var radius = opt.radius;
  if (t <= 0) {
    if (radius > 0) rounded_fill(rect, radius);
    else render.rectangle(rect);
  } else if (radius > 0) {
    rounded_outline(rect, radius, t);
  } else {
    outline(rect, t);
  }
};
draw.rectangle[vantrel.DOC] = `Draw a rect: outlined, filled, or with rounded corners.
:param rect: {x, y, width, height}.
:param options: {color, thickness, radius}: a thickness of 0 or less fills; a radius above 0 rounds the corners with that radius (at most half the rect's width and height).
:param pipeline: The back end's pipeline.
:return: undefined.`;

// Turns of an arc, reduced into [0, 1).
function turn(v) {
  return ((v % 1) + 1) % 1;
}

// Whether the offset (dx, dy) from the centre lies in the arc from start to
// end, which wraps through angle 0 when start is past end.
function in_wedge(w, dx, dy) {
  if (w.full) return true;
  var t = Math.atan2(dy, dx);
  if (t < 0) t += TAU;
  t /= TAU;
  return w.start <= w.end ? t >= w.start && t <= w.end : t >= w.start || t <= w.end;
}

// The midpoint outline, one point call for the mirrored points of a step.
function midpoint_outline(cx, cy, rx, ry, w) {
  var rx2 = rx * rx, ry2 = ry * ry;
  var two_rx2 = rx2 << 1, two_ry2 = ry2 << 1;
  function plot(x, y) {
    var pts = [];
    if (in_wedge(w, x, y)) pts.push([cx + x, cy + y]);
    if (in_wedge(w, -x, y)) pts.push([cx - x, cy + y]);
    if (in_wedge(w, x, -y)) pts.push([cx + x, cy - y]);
    if (in_wedge(w, -x, -y)) pts.push([cx - x, cy - y]);
    if (pts.length) render.point(pts);
  }
  var x = 0, y = ry;
  var px = 0, py = two_rx2 * y;
  var p = ry2 - rx2 * ry + rx2 / 4;
  while (px < py) {
    plot(x, y);
    x += 1;
    px += two_ry2;
    if (p < 0) {
      p += ry2 + px;
    } else {
      y -= 1;
      py -= two_rx2;
      p += ry2 + px - py;
    }
  }
  p = ry2 * (x + 0.5) * (x + 0.5) + rx2 * (y - 1) * (y - 1) - rx2 * ry2;
  while (y >= 0) {
    plot(x, y);
    y -= 1;
    py -= two_rx2;
    if (p > 0) {
      p += rx2 - py;
    } else {
      x += 1;
      px += two_ry2;
      p += rx2 - py + px;
    }
  }
}

// One row's strips by walking its pixels: a pixel in the hole or outside
// the arc ends the open run. Each pixel is tested once, as the next of the
// one before.
function walk_row(cx, y, x_out, x_in, dy, w) {
  var start = 0;
  var open = false;
  var ok = -x_out < -x_in && in_wedge(w, -x_out, dy);
  for (var dx = -x_out; dx <= x_out; dx++) {
    var next = dx + 1;
    var ok_next = dx < x_out && Math.abs(next) > x_in && in_wedge(w, next, dy);
    if (ok) {
      if (!open) {
        start = cx + dx;
        open = true;
      }
      if (dx === x_out || !ok_next) {
        strip(start, y, cx + dx - start + 1);
        open = false;
      }
    } else {
      open = false;
    }
    ok = ok_next;
  }
}

// The same strips for a full turn, where only the hole splits a row: the
// runs the walk finds, with its arithmetic, without visiting each pixel.
function full_row(cx, y, x_out, x_in) {
  var start;
  if (x_in < 0) {
    start = cx + -x_out;
    strip(start, y, cx + x_out - start + 1);
  } else if (x_out > x_in) {
    start = cx + -x_out;
    strip(start, y, cx + (-x_in - 1) - start + 1);
    start = cx + (x_in + 1);
    strip(start, y, cx + x_out - start + 1);
  }
}

function scanline_ellipse(cx, cy, rx, ry, rx_in, ry_in, hole, w) {
  begin_strips();
  var ry2 = ry * ry, ry_in2 = ry_in * ry_in;
  for (var dy = -ry; dy <= ry; dy++) {
    var dy2 = dy * dy;
    var x_out = floor_span(rx * Math.sqrt(1 - dy2 / ry2));
    var x_in = hole && Math.abs(dy) <= ry_in ? floor_span(rx_in * Math.sqrt(1 - dy2 / ry_in2)) : -1;
    if (w.full) full_row(cx, cy + dy, x_out, x_in);
    else walk_row(cx, cy + dy, x_out, x_in, dy, w);
  }
  draw_strips();
}

function software_ellipse(pos, radii, opt) {
  var cx = pos[0], cy = pos[1], rx = radii[0], ry = radii[1];
  if (rx <= 0 || ry <= 0) return;
  var wedge = {full: Math.abs(opt.end - opt.start) >= 1 - 1e-9, start: turn(opt.start), end: turn(opt.end)};
  var thickness = Math.max(1, Math.trunc(opt.thickness));
  var rx_in = rx - thickness, ry_in = ry - thickness;
  var hole = rx_in > 0 && ry_in > 0;
  if (!hole && thickness === 1) midpoint_outline(cx, cy, rx, ry, wedge);
  else scanline_ellipse(cx, cy, rx, ry, rx_in, ry_in, hole, wedge);
}

draw.ellipse = function ellipse(pos, radii, options, pipeline) {
  var opt = merged(ellipse_default, options);
  begin(opt, pipeline);
  if (typeof render.ellipse === "function") {
    render.ellipse(pos, radii, opt);
    return;
  }
  if (opt.thickness <= 0) opt = {...opt, thickness: Math.max(radii[0], radii[1])};
  software_ellipse(pos, radii, opt);
};
draw.ellipse[vantrel.DOC] = `Draw an ellipse, a ring or an arc of one.
:param pos: The centre.
:param radii: [rx, ry].
:param options: {color, start, end, thickness}: the arc runs counter-clockwise from start to end in turns (0 is along +x); thickness is the ring's width in pixels, 0 or less filling.
:param pipeline: The back end's pipeline.
:return: undefined. A back end with an ellipse of its own draws it; otherwise it is drawn in strips and points.`;

draw.circle = function circle(pos, radius, options, pipeline) {
  draw.ellipse(pos, [radius, radius], options, pipeline);
};
draw.circle[vantrel.DOC] = `Draw a circle, a ring or an arc of one: an ellipse with equal radii.
:param pos: The centre.
:param radius: The radius.
:param options: As for ellipse.
:param pipeline: The back end's pipeline.
:return: undefined.`;

function image_of(image) {
  if (typeof image === "string") image = graphics.texture(image);
  if (!image) throw new Error("Need an image to render.");
  return image;
}

// The destination rect, sized as the texture where the rect gives no size.
function sized_rect(rect, image) {
  var r = Array.isArray(rect) ? {x: rect[0], y: rect[1]} : {...rect};
  if (r.width === undefined || r.height === undefined) {
    var texture = image.texture;
    if (r.width === undefined) r.width = texture.width;
    if (r.height === undefined) r.height = texture.height;
  }
  return r;
}

draw.image = function image(img, rect = [0, 0], rotation = 0, anchor = [0, 0], shear = [0, 0], info, pipeline) {
  img = image_of(img);
  var opt = merged(image_default, info);
  begin(opt, pipeline);
  render.image(img, sized_rect(rect, img), rotation, anchor, shear, opt);
};
draw.image[vantrel.DOC] = `Draw an image into a rect.
:param img: An image handle, or the path of one.
:param rect: Where it goes; without a width or height, the texture's.
:param rotation: Turns about the anchor, counter-clockwise.
:param anchor: The centre of rotation as fractions of the rect.
:param shear: Handed to the back end.
:param info: {color, tile_x, tile_y, flip_x, flip_y}, handed to the back end.
:param pipeline: The back end's pipeline.
:return: undefined. Throws "Need an image to render." without an image.`;

draw.slice9 = function slice9(img, rect = [0, 0], slice = 0, info, pipeline) {
  img = image_of(img);
  var opt = merged(slice9_default, info);
  begin(opt, pipeline);
  render.slice9(img, sized_rect(rect, img), slice, opt, pipeline);
};
draw.slice9[vantrel.DOC] = `Draw a nine-slice panel of an image: the corners keep their pixel size, the edges and centre stretch or repeat.
:param img: An image handle, or the path of one.
:param rect: Where it goes; without a width or height, the texture's.
:param slice: The margins in pixels: a number, [horizontal, vertical], [l, r, t, b] or {l, r, t, b}.
:param info: {color, tile_top, tile_bottom, tile_left, tile_right, tile_center_x, tile_center_y}; every tiling flag is true unless given.
:param pipeline: The back end's pipeline.
:return: undefined. Throws "Need an image to render." without an image.`;

// The pixel size of the piece of the texture an image shows.
function pixel_size(image) {
  var texture = image.texture;
  var px = image.rect_px;
  return px ? [px.width, px.height] : [texture.width, texture.height];
}

draw.images = function images(img, rects, config = {}) {
  img = image_of(img);
  begin(config, config.pipeline);
  if (!rects || rects.length === 0) return;
  var size = pixel_size(img);
  var sprites = rects.map(function (rect) {
    var r = Array.isArray(rect) ? {x: rect[0], y: rect[1]} : rect;
    var width = r.width === undefined ? size[0] : r.width;
    var height = r.height === undefined ? size[1] : r.height;
    var s = graphics.make_sprite({
      pos: [r.x, r.y], scale: [width / size[0], height / size[1]],
      color: config.color, layer: config.layer
    });
    s.set_image(img);
    return s;
  });
  for (var command of graphics.make_sprite_queue(sprites, vantrel.camera, config.pipeline)) render.queue(command);
};
draw.images[vantrel.DOC] = `Draw one image into many rects, as one batch of sprites.
:param img: An image handle, or the path of one.
:param rects: The rects; one without a width or height takes the image's pixel size.
:param config: {color, layer, pipeline} for every sprite of the batch.
:return: undefined. Throws "Need an image to render." without an image.`;

draw.text = function text(str, rect, font, size, color = Color.white, wrap = 0, pipeline) {
  if (font === undefined) font = get_system_font();
  else if (typeof font === "string") font = graphics.get_font(font);
  begin({color: color}, pipeline);
  var mesh = graphics.make_text_buffer(str, rect, 0, color, wrap, font);
  render.queue({
    type: "geometry", mesh: mesh, image: font, texture: font.texture, pipeline: pipeline,
    first_index: 0, num_indices: mesh.num_indices
  });
};
draw.text[vantrel.DOC] = `Draw a line of text, its first baseline starting at the rect's x and y.
:param str: The text.
:param rect: Where the pen starts; width and height are not used.
:param font: A font, or its path as graphics.get_font takes it ("name.16" for size 16); the system font, c64 at size 8, when left out.
:param size: Not used: the font's baked size is drawn.
:param color: The text's colour.
:param wrap: The line width in pixels after which text wraps; 0 never wraps.
:param pipeline: The back end's pipeline.
:return: undefined.`;

return draw;
