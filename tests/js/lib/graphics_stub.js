// The graphics module's script members as the suites need them, over the
// native module: image handles and fonts made up by size, and a text mesh
// that only counts its quads. Suites call it from their graphics.js with
// the native module.
function stub(graphics) {
  var images = {};
  var fonts = {};

  // An image handle of a texture of the given pixel size.
  graphics.fake_image = function fake_image(id, width, height) {
    var texture = {width: width, height: height, id: id};
    var img = {
      id: id, texture: texture, gpu: texture, width: width, height: height,
      rect: {x: 0, y: 0, width: 1, height: 1}, rect_px: {x: 0, y: 0, width: width, height: height}
    };
    images[id] = img;
    return img;
  };
  // A texture lookup answers registered ids and animations.
  graphics.fake_texture = function fake_texture(id, value) {
    images[id] = value;
    return value;
  };
  graphics.texture = function texture(path) {
    if (graphics.is_image(path)) return path;
    if (typeof path !== "string") throw new Error("need a string for graphics.texture");
    var id = path.split(":")[0];
    if (!(id in images)) throw new Error(`unknown image ${id}`);
    return images[id];
  };
  graphics.is_image = function is_image(v) {
    return v !== null && typeof v === "object" && v.texture !== undefined && v.rect !== undefined ? true : undefined;
  };
  // A font whose glyphs are 8 wide and whose lines are size high.
  graphics.get_font = function get_font(path, size) {
    var parts = String(path).split(".");
    if (parts.length > 1 && !isNaN(Number(parts[1]))) {
      size = Number(parts[1]);
      path = parts[0];
    }
    var key = `${path}.${size}`;
    if (!fonts[key]) {
      fonts[key] = {
        path: path, height: size, texture: {font: key},
        text_size(text) { return [8 * String(text).length, size]; }
      };
    }
    return fonts[key];
  };
  graphics.make_text_buffer = function make_text_buffer(text, rect, size, color, wrap, font) {
    return {text: text, rect: rect, color: color, wrap: wrap, font: font, num_indices: 6 * String(text).length};
  };
  return graphics;
}

return stub;
