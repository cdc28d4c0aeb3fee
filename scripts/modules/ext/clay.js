// Immediate UI layout: a frame's items are declared inside draw's function,
// laid out by the box layout module, and drawn with the 2D drawing module,
// in y-up HUD units.
var layout = use("layout");
var draw2d = use("draw2d");
var graphics = use("graphics");
var geometry = use("geometry");
var util = use("util");
var input = use("controller");

var clay = {};

var C = layout.contain;
var B = layout.behave;

clay.behave = B;
clay.contain = C;

var clay_base = {
  font: "smalle.16",
  background_image: undefined,
  slice: 0,
  font_size: undefined,
  color: [1, 1, 1, 1],
  spacing: 0,
  padding: 0,
  margin: 0,
  offset: [0, 0],
  size: undefined,
  background_color: undefined
};

clay[vantrel.DOC] = `Immediate UI layout. Inside draw's function, vstack, hstack and spacer nest views, and image, text and button add items; draw lays them out and returns their boxes, which draw_commands draws.
An item's configuration: font ("name.size"), color, background_color, background_image with slice (nine-slice margins), padding and margin (a number, [h, v], [l, r, t, b] or {l, r, t, b}), child_gap between a view's children, offset, size, contain and behave (the layout module's flags), and hovered: a configuration drawn while the mouse is over the item.
Several configurations given to one item chain: each inherits from the one before, the first from the defaults.`;

var context = layout.make_context();
var boxes = [];
var parent;
var hovered;

// A configuration over another, made without changing the one given.
function over(base, config) {
  return Object.assign(Object.create(base), config);
}

function chain(configs) {
  var c = clay_base;
  for (var config of configs) if (config) c = over(c, config);
  return c === clay_base ? Object.create(clay_base) : c;
}

var NO_SPACING = Object.freeze({l: 0, r: 0, t: 0, b: 0});
var NO_SIZE = Object.freeze([0, 0]);

function spacing(v) {
  return v === 0 || v === undefined ? NO_SPACING : util.normalizeSpacing(v);
}

// Read by set_margins at once, so one record serves every item.
var item_margins = {l: 0, r: 0, t: 0, b: 0};

function add_item(config) {
  var margin = spacing(config.margin);
  var padding = spacing(config.padding);
  var l = margin.l + padding.l, t = margin.t + padding.t;
  if (parent.children > 0) {
    var gap = parent.config.child_gap || 0;
    var contain = parent.config.contain || 0;
    if ((contain & C.column) === C.column) t += gap;
    else if ((contain & C.row) === C.row) l += gap;
  }
  var id = context.item();
  item_margins.l = l;
  item_margins.r = margin.r + padding.r;
  item_margins.t = t;
  item_margins.b = margin.b + padding.b;
  context.set_margins(id, item_margins);
  if (config.size) context.set_size(id, config.size);
  if (config.contain !== undefined) context.set_contain(id, config.contain);
  if (config.behave !== undefined) context.set_behave(id, config.behave);
  var item = {id: id, config: config, children: 0, margin: margin, padding: padding};
  boxes.push(item);
  context.insert(parent.id, id);
  parent.children++;
  return item;
}

function view(config, fn) {
  var item = add_item(config);
  if (typeof fn !== "function") return;
  var outer = parent;
  parent = item;
  try {
    fn();
  } finally {
    parent = outer;
  }
}

function grown(rect, by) {
  return {x: rect.x - by.l, y: rect.y - by.t, width: rect.width + by.l + by.r, height: rect.height + by.t + by.b};
}

// Layout rects run y down from the top; boxes are y up with the rect
// hanging from its top edge.
function y_up(rect, height) {
  rect.y = height - rect.y;
  rect.anchor_y = 1;
  return rect;
}

clay.draw = function draw(size, fn) {
  context.reset();
  boxes = [];
  var root = context.item();
  context.set_size(root, size);
  context.set_contain(root, C.row);
  parent = {id: root, config: Object.assign({}, clay_base, {contain: C.row}), children: 0};
  try {
    if (typeof fn === "function") fn();
  } finally {
    parent = undefined;
  }
  context.run();
  return boxes.map(function (item) {
    var content = context.get_rect(item.id);
    var config = item.config;
    var boundingbox = grown(content, item.padding);
    var marginbox = grown(content, item.margin);
    return {
      id: item.id,
      config: config,
      content: y_up(content, size[1]),
      boundingbox: y_up(boundingbox, size[1]),
      marginbox: y_up(marginbox, size[1])
    };
  });
};
clay.draw[vantrel.DOC] = `Lay out a frame of UI.
:param size: The frame's [width, height], the root view's size; its children go in a row.
:param fn: Declares the items.
:return: The boxes, one per item in declaration order: {id, config, content (the item's rect), boundingbox (grown by its padding), marginbox (grown by its margin)}, y up from the frame's bottom, each hanging from its top edge (anchor_y 1).`;

function need_view() {
  if (!parent) throw new Error("clay items are made inside the function given to clay.draw.");
}

// Fonts by name, as graphics caches them, without parsing the name again.
var fonts = new Map();
function font_of(name) {
  var font = fonts.get(name);
  if (font === undefined) {
    font = graphics.get_font(name);
    fonts.set(name, font);
  }
  return font;
}

// A view whose configuration has one flag set over those given.
function flagged_view(config, fn, key, flags) {
  need_view();
  var c = chain([config]);
  c[key] = flags;
  view(c, fn);
}

clay.vstack = function vstack(config, fn) {
  flagged_view(config, fn, "contain", C.column | C.start);
};
clay.vstack[vantrel.DOC] = `A view whose children go in a column from the top.
:param config: Its configuration.
:param fn: Declares its children.
:return: undefined.`;

clay.hstack = function hstack(config, fn) {
  flagged_view(config, fn, "contain", C.row | C.start);
};
clay.hstack[vantrel.DOC] = `A view whose children go in a row from the left.
:param config: Its configuration.
:param fn: Declares its children.
:return: undefined.`;

clay.spacer = function spacer(config, fn) {
  flagged_view(config, fn, "behave", B.hfill | B.vfill);
};
clay.spacer[vantrel.DOC] = `A view that fills the space its parent leaves.
:param config: Its configuration.
:param fn: Declares its children.
:return: undefined.`;

clay.image = function image(path, ...configs) {
  need_view();
  var c = chain(configs);
  c.image = graphics.texture(path);
  if (!c.size) c.size = [c.image.width, c.image.height];
  add_item(c);
};
clay.image[vantrel.DOC] = `An image item, as large as its texture unless a size is given.
:param path: The image's path, or an image handle.
:param configs: Its configurations.
:return: undefined.`;

clay.text = function text(str, ...configs) {
  need_view();
  var c = chain(configs);
  var size = c.size || NO_SIZE;
  var font = font_of(c.font);
  var measured = font.text_size(str, 0, 0, size[0]);
  c.size = [Math.max(size[0], measured[0]), Math.max(size[1], measured[1])];
  c.text = str;
  add_item(c);
};
clay.text[vantrel.DOC] = `A text item, as large as its text in its font, or its size when that is larger.
:param str: The text.
:param configs: Its configurations.
:return: undefined.`;

clay.button = function button(str, action, config) {
  need_view();
  var c = chain([config]);
  c.size = font_of(c.font).text_size(str);
  c.text = str;
  c.action = action;
  add_item(c);
};
clay.button[vantrel.DOC] = `A button: a text item whose action runs when it is clicked (while the clay module is controlled).
:param str: The label.
:param action: The function to call.
:param config: Its configuration.
:return: undefined.`;

clay.newframe = function newframe() {
  hovered = undefined;
};
clay.newframe[vantrel.DOC] = `Start a frame: no item is hovered until the frame's boxes are drawn.
:return: undefined.`;

function hud_mouse() {
  var screen = input.mouse.screenpos();
  var camera = vantrel.camera;
  return camera && typeof camera.screen2hud === "function" ? camera.screen2hud(screen) : screen;
}

clay.draw_commands = function draw_commands(list, pos = [0, 0], mouse = hud_mouse()) {
  hovered = undefined;
  for (var box of list) {
    var config = box.config;
    var shift = pos.add(config.offset);
    var bb = geometry.rect_move(box.boundingbox, shift);
    var content = geometry.rect_move(box.content, shift);
    var under = geometry.rect_point_inside(bb, mouse);
    if (under && config.hovered) config = over(config, config.hovered);
    if (under && (config.hovered || config.action)) hovered = config;
    if (config.background_image) {
      if (config.slice)
        draw2d.slice9(config.background_image, bb, config.slice, {color: config.background_color});
      else
        draw2d.image(config.background_image, bb, 0, [0, 0], [0, 0], {color: config.background_color});
    } else if (config.background_color) {
      draw2d.rectangle(bb, {color: config.background_color, thickness: 0});
    }
    if (config.text !== undefined)
      draw2d.text(config.text, content, config.font, config.font_size, config.color, config.size[0]);
    if (config.image) draw2d.image(config.image, content, 0, [0, 0], [0, 0], {color: config.color});
  }
};
clay.draw_commands[vantrel.DOC] = `Draw boxes that draw returned: backgrounds (a nine-slice image when slice is set, an image, or a filled colour), then text and images, each box moved by its offset.
An item under the mouse draws with its hovered configuration and becomes the hovered item, whose action a left click runs.
:param list: The boxes.
:param pos: Where the frame's lower-left corner goes, in HUD units.
:param mouse: The mouse in HUD units; by default the pointer through vantrel.camera.
:return: undefined.`;

clay.debug_colors = {
  content: [1, 0, 0, 0.1],
  boundingbox: [0, 1, 0, 0.1],
  margin: [0, 0, 1, 0.1]
};

clay.draw_debug = function draw_debug(list, pos = [0, 0]) {
  for (var box of list) {
    var shift = pos.add(box.config.offset);
    draw2d.rectangle(geometry.rect_move(box.marginbox, shift), {color: clay.debug_colors.margin, thickness: 0});
    draw2d.rectangle(geometry.rect_move(box.boundingbox, shift), {color: clay.debug_colors.boundingbox, thickness: 0});
    draw2d.rectangle(geometry.rect_move(box.content, shift), {color: clay.debug_colors.content, thickness: 0});
  }
};
clay.draw_debug[vantrel.DOC] = `Draw each box's margin box, bounding box and content in the translucent debug_colors.
:param list: The boxes.
:param pos: Where the frame's lower-left corner goes.
:return: undefined.`;

clay.inputs = {mouse: {}};
clay.inputs.mouse.left = function left(state) {
  if (state !== undefined && state !== "pressed") return;
  if (hovered && typeof hovered.action === "function") hovered.action();
};
clay.inputs.mouse.left.doc = "press the hovered button";

clay.hovered = function hovered_item() {
  return hovered;
};
clay.hovered[vantrel.DOC] = `The configuration of the item under the mouse when the boxes were last drawn.
:return: It, or undefined.`;

return clay;
