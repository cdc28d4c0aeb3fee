// The 2D back end: the window's renderer context draws world coordinates
// through the camera, and the frame hooks draw the world and then the HUD.
var render = this;
var os = use("os");
var util = use("util");
var geometry = use("geometry");

// The renderer context, made by initialize.
var context;

// The frame's background, the GPU back end's clear colour; drawing starts
// white after it.
var CLEAR_COLOR = [62 / 255, 96 / 255, 113 / 255, 1];
var WHITE = [1, 1, 1, 1];
var FULL_RECT = {x: 0, y: 0, width: 1, height: 1};

// The HUD's camera sits at the origin of screen units.
var hud_transform = os.make_transform();

render[vantrel.DOC] = `The SDL 2D back end of the render module: world drawing through the window's renderer context.
Positions are world units with y up, mapped to the window through the camera given to camera or setup_draw.`;

function is_texture(value) {
  return typeof value === "object" && value !== null && Object.getPrototypeOf(value) === vantrel.c_types.SDL_Texture;
}

// An SDL_Texture as it is; an image handle or font by its texture.
function texture_of(image) {
  if (image === undefined || image === null || is_texture(image)) return image;
  return image.texture;
}

// A mesh's uvs, fractions of the whole texture, moved into a piece of it.
function fit_uvs(uv, piece) {
  for (var i = 0; i + 1 < uv.length; i += 2) {
    uv[i] = piece.x + uv[i] * piece.width;
    uv[i + 1] = piece.y + uv[i + 1] * piece.height;
  }
}

function command_texture(cmd) {
  return texture_of(cmd.texture !== undefined ? cmd.texture : cmd.image);
}

function draw_indices(texture, m, first_index, num_indices) {
  context.geometry(texture, {
    pos: m.pos, uv: m.uv, color: m.color, indices: m.indices, vertices: m.vertices,
    first_index: first_index, num_indices: num_indices
  });
}

// The sprite commands of a queue share one mesh, a quad each in their
// order; consecutive ones with one texture are one draw.
function draw_commands(list) {
  var textures = list.map(function (cmd) { return cmd ? command_texture(cmd) : undefined; });
  var sprites = list.filter(function (cmd) { return cmd && cmd.type === "sprite"; });
  var mesh = sprites.length ? context.make_sprite_mesh(sprites) : undefined;
  var quad = 0;
  for (var i = 0; i < list.length; i++) {
    var cmd = list[i];
    if (!cmd) continue;
    if (cmd.type === "geometry") {
      var m = cmd.mesh;
      draw_indices(textures[i], m, cmd.first_index || 0,
        cmd.num_indices !== undefined ? cmd.num_indices : m.num_indices);
    } else if (cmd.type === "sprite") {
      var end = i + 1;
      while (end < list.length && list[end] && list[end].type === "sprite" && textures[end] === textures[i]) end++;
      draw_indices(textures[i], mesh, 6 * quad, 6 * (end - i));
      quad += end - i;
      i = end - 1;
    }
  }
}

render.initialize = function initialize(config) {
  vantrel.window = vantrel.engine_start({width: 500, height: 500});
  context = vantrel.window.make_renderer("vulkan");
  vantrel.camera = use("ext/camera").make({size: vantrel.window.size});
};
render.initialize[vantrel.DOC] = `Open the window (500 x 500) as vantrel.window, make its renderer context and set vantrel.camera.
:param config: Not read.
:return: undefined. The camera is one of ext/camera's, of the window's size: orthographic, centred on the world origin (anchor [0.5, 0.5]), mapping window points back with screen2world.`;

render.sprite = function sprite(s) {
  context.sprite(s);
};
render.sprite[vantrel.DOC] = `Draw a sprite upright: its image's pixel piece from its position, turned and sheared by its matrix.
:param s: A sprite object; its center is the pivot in world units.
:return: undefined.`;

render.load_texture = function load_texture(surface) {
  return context.load_texture(surface);
};
render.load_texture[vantrel.DOC] = `Make a renderer texture from a surface.
:param surface: An SDL_Surface.
:return: An SDL_Texture with width and height.`;

render.image = function image(img, rect, rotation, anchor, shear, info) {
  var texture = texture_of(img);
  context.texture(texture, img.rect_px, rect, rotation, anchor);
};
render.image[vantrel.DOC] = `Draw an image's piece into a world rect.
:param img: An image handle; its texture is loaded when needed, and its rect_px is the piece drawn.
:param rect: The world rect.
:param rotation: Turns, counter-clockwise.
:param anchor: The centre of rotation as fractions of the rect from its lower-left corner.
:param shear: Not used.
:param info: Not used.
:return: undefined.`;

render.clip = function clip(rect) {
  context.clip(rect);
};
render.clip[vantrel.DOC] = `Clip drawing to a rect of window pixels.
:param rect: The rect; undefined switches clipping off.
:return: undefined.`;

render.line = function line(points) {
  context.line(points);
};
render.line[vantrel.DOC] = `Draw connected lines through world points in the draw colour.
:param points: An array of at least two [x, y] points.
:return: undefined.`;

render.point = function point(pos) {
  context.point(pos);
};
render.point[vantrel.DOC] = `Draw points in the draw colour.
:param pos: An [x, y] point or an array of them.
:return: undefined.`;

render.rects = function rects(list) {
  context.rects(list);
};
render.rects[vantrel.DOC] = `Fill world rects in the draw colour.
:param list: A rect or an array of rects.
:return: undefined.`;

render.rectangle = function rectangle(rect) {
  context.rects([rect]);
};
render.rectangle[vantrel.DOC] = `Fill one world rect in the draw colour.
:param rect: The rect.
:return: undefined.`;

render.pipeline = function pipeline(p) {};
render.pipeline[vantrel.DOC] = `Does nothing: the 2D renderer has no pipelines.
:param p: Not read.
:return: undefined.`;

render.settings = function settings(s) {
  if (s && s.color !== undefined) context.draw_color(s.color);
};
render.settings[vantrel.DOC] = `Take drawing settings; only color is used.
:param s: {color}; without a color the draw colour stays.
:return: undefined.`;

render.geometry = function geometry(image, mesh, pipeline) {
  context.geometry(texture_of(image), mesh);
};
render.geometry[vantrel.DOC] = `Draw a mesh, textured with an image's texture.
:param image: An SDL_Texture, or an image handle or font whose texture is used; anything else draws untextured.
:param mesh: A mesh {pos, uv, color, indices, vertices, num_indices}, optionally first_index.
:param pipeline: Not used.
:return: undefined.`;

render.slice9 = function slice9(img, rect, slice, info, pipeline) {
  var texture = texture_of(img);
  var piece = img.rect_px;
  var mesh = geometry.slice9({width: piece.width, height: piece.height}, rect, util.normalizeSpacing(slice), info);
  fit_uvs(mesh.uv, img.rect || FULL_RECT);
  context.geometry(texture, mesh);
};
render.slice9[vantrel.DOC] = `Draw a nine-slice panel of an image: its corners keep their pixel size, edges and centre stretch or repeat.
:param img: An image handle; only its piece (rect) of the texture is sampled.
:param rect: The world rect to fill.
:param slice: The margins in pixels of the piece: a number, [horizontal, vertical], [l, r, t, b] or {l, r, t, b}.
:param info: The tiling flags tile_top, tile_bottom, tile_left, tile_right, tile_center_x and tile_center_y.
:param pipeline: Not used.
:return: undefined.`;

render.get_image = function get_image(rect) {
  return context.get_image(rect);
};
render.get_image[vantrel.DOC] = `Read the frame's pixels back.
:param rect: A rect of window pixels; undefined reads the whole target.
:return: A new SDL_Surface.`;

render.clear = function clear(color) {
  if (color !== undefined) context.draw_color(color);
  context.clear();
};
render.clear[vantrel.DOC] = `Clear the frame.
:param color: The colour, which becomes the draw colour; undefined clears with the current draw colour.
:return: undefined.`;

render.present = function present() {
  context.present();
};
render.present[vantrel.DOC] = `Show the frame in the window.
:return: undefined.`;

render.camera = function camera(cam) {
  context.camera(cam);
};
render.camera[vantrel.DOC] = `Draw through a camera from now on.
:param cam: A camera {size, transform, ortho, anchor, ...}; undefined draws nothing until a camera is set.
:return: undefined.`;

render.setup_draw = function setup_draw() {
  context.draw_color(CLEAR_COLOR);
  context.clear();
  context.draw_color(WHITE);
  context.camera(vantrel.camera);
  context.logical_size(vantrel.camera.size);
  vantrel.draw();
};
render.setup_draw[vantrel.DOC] = `Start the frame: clear it, draw through vantrel.camera at a logical size of the camera's size, and call vantrel.draw.
:return: undefined.`;

render.setup_hud = function setup_hud() {
  context.camera({size: vantrel.camera.size, transform: hud_transform, ortho: true, anchor: [0, 0]});
  vantrel.hud();
};
render.setup_hud[vantrel.DOC] = `Draw the HUD: a camera of the same size in screen units, y up from the lower-left corner, then vantrel.hud.
:return: undefined.`;

render.queue = function queue(cmd) {
  draw_commands(Array.isArray(cmd) ? cmd : [cmd]);
};
render.queue[vantrel.DOC] = `Draw commands at once, in order.
:param cmd: A command or an array of them. "geometry" commands draw their mesh's first_index and num_indices with their texture (texture, else the image's); "sprite" commands draw one quad from their rect or transform, src and color.
:return: undefined.`;

render.read_texture = function read_texture(texture) {
  return undefined;
};
render.read_texture[vantrel.DOC] = `Textures are not read back into surfaces by this back end.
:param texture: Not read.
:return: undefined.`;

return render;
