// Image handles, the image and font caches and image decoding by file
// type, over the native graphics module.
var graphics = this;
var io = use("io");
var os = use("os");
var resources = use("resources");

graphics[vantrel.DOC] = `Images, fonts, sprites and meshes: the native drawing data plus image handles and the caches that find files by name.`;

// The back end is looked up when a texture is first needed, so handles and
// fonts can be made before render.initialize or where there is no window.
function render() {
  return use("render");
}

// An image handle's hidden slots: its surface, its texture and when it was
// last used.
var CPU = Symbol("cpu");
var GPU = Symbol("gpu");
var LAST_USE = Symbol("last use");
var PIXEL_RECT = Symbol("pixel rect");

function whole_rect() {
  return {x: 0, y: 0, width: 1, height: 1};
}

function Image(surface) {
  this[CPU] = surface;
  this[GPU] = undefined;
  this[LAST_USE] = os.now();
  this[PIXEL_RECT] = undefined;
  this.rect = whole_rect();
}

function load_gpu(img) {
  img[LAST_USE] = os.now();
  if (img[GPU] !== undefined) return img[GPU];
  var texture = render().load_texture(img[CPU]);
  img[GPU] = texture;
  if (!img.rect) img.rect = whole_rect();
  var r = img.rect;
  img[PIXEL_RECT] = {
    x: Math.round(r.x * texture.width),
    y: Math.round(r.y * texture.height),
    width: Math.round(r.width * texture.width),
    height: Math.round(r.height * texture.height)
  };
  return texture;
}

function load_cpu(img) {
  img[LAST_USE] = os.now();
  if (img[CPU] === undefined) img[CPU] = render().read_texture(img[GPU]);
  return img[CPU];
}

var image_members = {
  // The texture, loaded from the surface on first use; loading sets rect
  // (when absent) and rect_px.
  gpu: {get() { return load_gpu(this); }},
  texture: {get() { return load_gpu(this); }},
  // The surface; without one the back end is asked to read the texture back.
  cpu: {get() { return load_cpu(this); }},
  surface: {get() { return load_cpu(this); }},
  // The piece of the texture in pixels; reading it first loads the texture.
  rect_px: {
    get() {
      if (this[GPU] === undefined) load_gpu(this);
      return this[PIXEL_RECT];
    },
    set(r) { this[PIXEL_RECT] = r; }
  },
  width: {get() { return load_gpu(this).width; }},
  height: {get() { return load_gpu(this).height; }},
  // Forget the texture or the surface.
  unload_gpu: {value: function unload_gpu() { this[GPU] = undefined; }, writable: true},
  unload_cpu: {value: function unload_cpu() { this[CPU] = undefined; }, writable: true}
};
Object.defineProperties(Image.prototype, image_members);
graphics.Image = Image;

function is_handle(value) {
  return typeof value === "object" && value !== null && Object.getPrototypeOf(value) === Image.prototype;
}

// Per-actor caches: images by id, fonts by "${fullpath}.${size}".
var image_cache = new Map();
var font_cache = {};

function extension(path) {
  var slash = path.lastIndexOf("/");
  var dot = path.lastIndexOf(".");
  return dot > slash ? path.slice(dot + 1).toLowerCase() : "";
}

function decode(path) {
  var bytes = io.slurpbytes(path);
  var ext = extension(path);
  if (ext === "gif") return graphics.make_gif(bytes);
  if (ext === "ase" || ext === "aseprite") return graphics.make_aseprite(bytes);
  return {surface: graphics.make_texture(bytes)};
}

function make_frame(f) {
  var img = new Image(f.surface !== undefined ? f.surface : f);
  if (f.rect) img.rect = f.rect;
  return {image: img, time: f.time, rect: f.rect};
}

function animation(frames, loop) {
  return {frames: frames.map(make_frame), loop: loop};
}

// A decoder's result as a handle, an animation or animations by name.
function shape(result) {
  if (result && result.surface !== undefined) return new Image(result.surface);
  if (Array.isArray(result)) return animation(result, true);
  if (result && result.frames) return animation(result.frames, !!result.loop);
  var named = {};
  var found = false;
  for (var key of Object.keys(result || {})) {
    var v = result[key];
    if (v && v.frames) {
      named[key] = animation(v.frames, !!v.loop);
      found = true;
    } else if (v && v.surface !== undefined) {
      var frame = make_frame(v);
      frame.time = 0;
      named[key] = {frames: [frame], loop: true};
      found = true;
    }
  }
  if (!found) throw new Error("Unsupported image structure from decoder");
  return named;
}

function create_image(path) {
  try {
    return shape(decode(path));
  } catch (e) {
    console.error(`Error loading image ${path}: ${e.message}`);
    throw e;
  }
}

graphics.texture = function texture(path) {
  if (is_handle(path)) return path;
  if (typeof path !== "string") throw new Error("need a string for graphics.texture");
  var id = path.split(":")[0];
  if (image_cache.has(id)) return image_cache.get(id);
  var found = resources.find_image(id);
  if (found === undefined) throw new Error(`unknown image ${id}`);
  var made = create_image(found);
  image_cache.set(id, made);
  return made;
};
graphics.texture[vantrel.DOC] = `Find, decode and cache an image by id.
:param path: An id, optionally followed by ":" and more (hero:walk is the image hero); an image handle is returned as it is.
:return: An image handle, an animation {frames: [{image, time, rect}], loop}, or an object of animations by tag name. Throws when the path is not text, the id is unknown or the file cannot be decoded.`;

graphics.texture.total_size = function total_size() {
  return 0;
};
graphics.texture.total_size[vantrel.DOC] = `Bytes of the cached images: not measured.
:return: 0.`;

graphics.texture.total_vram = function total_vram() {
  return 0;
};
graphics.texture.total_vram[vantrel.DOC] = `Bytes of the loaded textures: not measured.
:return: 0.`;

graphics.tex_hotreload = function tex_hotreload(file) {
  console.log(`hot reloading ${file}`);
};
graphics.tex_hotreload[vantrel.DOC] = `Note that an image file changed; cached images are not reloaded.
:param file: The file that changed.
:return: undefined.`;

// A texture for the font's atlas, loaded on first read.
function lazy_font_texture(font) {
  var loaded;
  Object.defineProperty(font, "texture", {
    get() {
      if (loaded === undefined) loaded = render().load_texture(font.surface);
      return loaded;
    },
    configurable: true
  });
}

graphics.get_font = function get_font(path, size) {
  if (typeof path !== "string") throw new Error(`Cannot load font ${path}`);
  var parts = path.split(".");
  if (parts.length > 1 && /^[0-9]+$/.test(parts[1])) {
    size = Number(parts[1]);
    path = parts[0];
  }
  var fullpath = resources.find_font(path);
  if (fullpath === undefined) throw new Error(`Cannot load font ${path}`);
  var key = `${fullpath}.${size}`;
  if (font_cache[key]) return font_cache[key];
  var font = graphics.make_font(io.slurpbytes(fullpath), size);
  lazy_font_texture(font);
  font_cache[key] = font;
  return font;
};
graphics.get_font[vantrel.DOC] = `Find, make and cache a font.
:param path: The font's name or path; "name.16" means name at size 16.
:param size: The size in pixels, when the path does not give one.
:return: The font, shared by every call for the same file and size; its texture is loaded when first read.`;

graphics.is_image = function is_image(value) {
  if (typeof value === "object" && value !== null && "texture" in value && "rect" in value) return true;
  return undefined;
};
graphics.is_image[vantrel.DOC] = `Tell whether a value is used as an image: it has texture and rect.
:param value: Any value.
:return: true, or undefined.`;

graphics.from_surface = function from_surface(id, surface) {
  return new Image(surface);
};
graphics.from_surface[vantrel.DOC] = `Make an image handle over a surface.
:param id: Not used.
:param surface: An SDL_Surface.
:return: A new image handle, not cached.`;

graphics.texture_from_data = function texture_from_data(data) {
  if (!(data instanceof ArrayBuffer)) return undefined;
  return new Image(graphics.make_texture(data));
};
graphics.texture_from_data[vantrel.DOC] = `Decode image file bytes into an image handle.
:param data: An ArrayBuffer of a PNG, JPEG, QOI or other file make_texture reads.
:return: A new image handle over the decoded surface; undefined for anything but an ArrayBuffer.`;

graphics.from = function from(id, data) {
  if (typeof id !== "string") throw new Error("Expected a string ID");
  if (data instanceof ArrayBuffer) return graphics.texture_from_data(data);
  return undefined;
};
graphics.from[vantrel.DOC] = `Make an image handle from data.
:param id: The image's id, text.
:param data: An ArrayBuffer of file bytes.
:return: A new image handle, or undefined for other data.`;

graphics.queue_sprite_mesh = function queue_sprite_mesh(queue) {
  var sprites = queue.filter(function (cmd) { return cmd && cmd.type === "sprite"; });
  if (sprites.length === 0) return [];
  var mesh = graphics.make_sprite_mesh(sprites);
  sprites.forEach(function (cmd, i) {
    cmd.mesh = mesh;
    cmd.first_index = 6 * i;
    cmd.num_indices = 6;
  });
  return [mesh.pos, mesh.uv, mesh.color, mesh.indices];
};
graphics.queue_sprite_mesh[vantrel.DOC] = `Build one quad mesh for the sprite commands of a queue.
:param queue: An array of commands; those of type "sprite" each get mesh, first_index (6 per place) and num_indices (6).
:return: [pos, uv, color, indices] of the mesh, or [] when there are no sprite commands.`;

return graphics;
