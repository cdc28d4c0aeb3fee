// Shapes written in script over the native rect functions. Angles given to
// arc and ngon are degrees; everything handed to math is in turns.
var geometry = this;
var math = use('math');

geometry[vantrel.DOC] = `Rect tests and constructions, and points of simple shapes.
Rects are {x, y, width, height} with optional anchor_x and anchor_y; points are [x, y] arrays.`;

geometry.rect_intersection[vantrel.DOC] = `The overlap of two rects.
:param a: A rect.
:param b: A rect.
:return: The intersection rect; its width or height is zero or negative when the rects do not overlap.`;

geometry.rect_intersects[vantrel.DOC] = `Tell whether two rects overlap.
:param a: A rect.
:param b: A rect.
:return: true when they overlap.`;

geometry.rect_expand[vantrel.DOC] = `The bounding rect of two rects.
:param a: A rect.
:param b: A rect.
:return: The smallest rect holding both.`;

geometry.rect_inside[vantrel.DOC] = `Tell whether one rect lies inside another; shared edges count as inside.
:param inner: The rect that should be inside.
:param outer: The rect that should hold it.
:return: true when inner lies within outer.`;

geometry.rect_random[vantrel.DOC] = `A random point of the rect-sized area centred on the rect's position.
:param rect: The rect.
:return: An [x, y] point, drawn from the actor's generator.`;

geometry.cwh2rect[vantrel.DOC] = `Make a rect from a position and a size.
:param centre: The position, stored as the rect's x and y unchanged.
:param size: [width, height].
:return: The rect.`;

geometry.rect_point_inside[vantrel.DOC] = `Tell whether a point lies in a rect; its edges count as inside.
:param rect: The rect.
:param point: An [x, y] point.
:return: true when the point lies in the rect.`;

geometry.rect_pos[vantrel.DOC] = `The position of a rect, anchors applied.
:param rect: The rect.
:return: [x, y].`;

geometry.rect_move[vantrel.DOC] = `A rect moved by an offset.
:param rect: The rect.
:param offset: [dx, dy].
:return: A new rect without anchors at the shifted position.`;

geometry.tile[vantrel.DOC] = `A mesh filling a rect with a piece of a texture, stretched or repeated.
Repeats start at the rect's lower left corner with whole pieces; the last column and row show the start of the piece.
The piece stands upright: its bottom row is drawn at the rect's lower edge.
:param texture: Any object with width and height in pixels.
:param src: The piece, in fractions of the texture.
:param dst: The rect to fill.
:param options: {repeat_x, repeat_y}; an axis that does not repeat stretches the piece.
:return: A mesh {pos, uv, color, indices, vertices, num_indices}; RangeError past 4194304 quads.`;

geometry.slice9[vantrel.DOC] = `A nine-slice panel mesh: corners keep their pixel size, edges and centre stretch or repeat.
:param texture: Any object with width and height in pixels.
:param dst: The rect the panel covers.
:param margins: {l, r, t, b} in pixels; b is the image's bottom rows, drawn along dst's lower edge.
:param options: {tile_top, tile_bottom, tile_left, tile_right, tile_center_x, tile_center_y}, each false when absent.
:return: A mesh {pos, uv, color, indices, vertices, num_indices}; RangeError past 4194304 quads.`;

geometry.box = function (w, h) {
  return [[w / 2, h / 2], [-w / 2, h / 2], [-w / 2, -h / 2], [w / 2, -h / 2]];
};
geometry.box[vantrel.DOC] = `The corners of a box centred at the origin, counter-clockwise from the upper right.
:param w: Width.
:param h: Height.
:return: Four [x, y] corners.`;

// A number n is the range [n, n].
function range(r, fallback) {
  if (r === undefined) r = fallback;
  return typeof r === "number" ? [r, r] : r;
}

function draw(r) {
  return r[0] + (r[1] - r[0]) * math.rand();
}

geometry.sphere = {};
geometry.sphere.volume = function (r) {
  return (4 / 3) * Math.PI * r * r * r;
};
geometry.sphere.random = function (r, theta, phi) {
  var ra = draw(range(r));
  var ta = math.turn2rad(draw(range(theta, [0, 1])));
  var pa = math.turn2rad(draw(range(phi, [-0.5, 0.5])));
  return [ra * Math.sin(ta) * Math.cos(pa), ra * Math.sin(ta) * Math.sin(pa), ra * Math.cos(ta)];
};
geometry.sphere[vantrel.DOC] = {
  doc: "Spheres.",
  volume: `The volume of a sphere.
:param r: Radius.
:return: 4/3 x pi x r^3.`,
  random: `A random point of a sphere, drawn from the actor's generator.
:param r: Radius, or a [min, max] range.
:param theta: Polar angle in turns, or a range; defaults to [0, 1].
:param phi: Azimuth in turns, or a range; defaults to [-0.5, 0.5].
:return: An [x, y, z] point.`
};

geometry.circle = {};
geometry.circle.area = function (r) {
  return Math.PI * r * r;
};
geometry.circle.random = function (r, theta) {
  var p = geometry.sphere.random(r, theta);
  return [p[0], p[2]];
};
geometry.circle.points = function (radius, n) {
  if (n <= 1) return [];
  return geometry.arc(radius, 360, n);
};
geometry.circle[vantrel.DOC] = {
  doc: "Circles.",
  area: `The area of a circle.
:param r: Radius.
:return: pi x r^2.`,
  random: `A random point of a circle: the x and z of sphere.random.
:param r: Radius, or a [min, max] range.
:param theta: Angle in turns, or a range.
:return: An [x, y] point.`,
  points: `Points evenly spaced around a circle.
:param radius: Radius.
:param n: Number of points.
:return: n [x, y] points; none when n is 1 or less.`
};

// More points than this are a runaway count, not a shape.
var MAX_ARC_POINTS = 1048576;

geometry.arc = function (radius, angle, n, start) {
  if (start === undefined) start = 0;
  angle = Math.min(angle, 360);
  if (n <= 1) return [];
  if (n > MAX_ARC_POINTS) throw new RangeError(`arc takes at most ${MAX_ARC_POINTS} points`);
  var points = [];
  for (var i = 0; i < n; i++) points.push(math.rotate([radius, 0], (start + (i * angle) / n) / 360));
  return points;
};
geometry.arc[vantrel.DOC] = `Points along an arc around the origin, counter-clockwise.
:param radius: Radius.
:param angle: The arc's angle in degrees, at most 360.
:param n: Number of points, at most 1048576 (more throw a RangeError).
:param start: The first point's angle in degrees; defaults to 0.
:return: n [x, y] points; none when n is 1 or less.`;

geometry.ngon = function (radius, n) {
  return geometry.arc(radius, 360, n);
};
geometry.ngon[vantrel.DOC] = `The corners of a regular polygon around the origin.
:param radius: Distance of the corners from the origin.
:param n: Number of corners.
:return: n [x, y] points.`;

geometry.corners2points = function (ll, ur) {
  return [ll, ll.add([ur.x, 0]), ur, ll.add([0, ur.y])];
};
geometry.corners2points[vantrel.DOC] = `Four points from a lower-left corner and an upper-right value.
:param ll: The lower-left corner.
:param ur: Used as offsets from ll for the second and fourth points, and as the third point itself.
:return: Four [x, y] points.`;

geometry.points2cm = function (points) {
  var x = 0;
  var y = 0;
  for (var p of points) {
    x += p[0];
    y += p[1];
  }
  return [x / points.length, y / points.length];
};
geometry.points2cm[vantrel.DOC] = `The centroid of some points.
:param points: [x, y] points.
:return: [mean x, mean y].`;

geometry.sortpointsccw = function (points) {
  var cm = geometry.points2cm(points);
  var angle = p => Math.atan2(p[1] - cm[1], p[0] - cm[0]);
  return points.slice().sort((a, b) => angle(a) - angle(b));
};
geometry.sortpointsccw[vantrel.DOC] = `Sort points counter-clockwise around their centroid, starting from -pi.
:param points: [x, y] points.
:return: A new array of the points in order.`;

return geometry;
