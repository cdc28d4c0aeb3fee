// The UI layout module: margins, gaps and padding laid out and turned y up,
// configurations chained, and the boxes drawn through the recording back
// end, hovered or not.
var io = use_embed("io");
io.mount(io.realdir("main.js") + "/../lib", "/lib");
var check = use("lib/check.js");
check.deadline(60);

var render = use("render");
var graphics = use("graphics");
var clay = use("clay");
var input = use("controller");

var RED = [1, 0, 0, 1], GREEN = [0, 1, 0, 1];
var SIZE = [200, 100];

function rect_of(r) {
  return [r.x, r.y, r.width, r.height, r.anchor_y];
}

check.eq(Object.keys(clay.behave), Object.keys(use("layout").behave), "behave is the layout module's");
check.eq(clay.debug_colors, {content: [1, 0, 0, 0.1], boundingbox: [0, 1, 0, 0.1], margin: [0, 0, 1, 0.1]},
  "the debug colours, each with its alpha");

// ---- layout ----------------------------------------------------------------

function column(gap) {
  return clay.draw(SIZE, function () {
    clay.vstack({child_gap: gap}, function () {
      clay.text("a");
      clay.text("b");
    });
  });
}
var plain = column(0), gapped = column(4);
check.eq(plain.length, 3, "one box per item, the view first");
check.eq(plain.map(b => b.content.height), [32, 16, 16], "text measured in the default font, smalle at 16");
function step(boxes) { return boxes[1].content.y - boxes[2].content.y; }
check.eq([step(plain), step(gapped)], [16, 20], "a column's second child gets child_gap more top margin");
check.eq(gapped[1].content.y - gapped[0].content.y, plain[1].content.y - plain[0].content.y,
  "its first child none: it stays at the column's top");
check.eq(gapped[0].content.height, 36, "the column grows by the gap");

var row = clay.draw(SIZE, function () {
  clay.hstack({child_gap: 5}, function () {
    clay.text("a");
    clay.text("b");
  });
});
check.eq(row[2].content.x - row[1].content.x, 8 + 5, "a row's second child gets child_gap more left margin");

var padded = clay.draw(SIZE, function () {
  clay.hstack({}, function () {
    clay.text("abc", {padding: 2, margin: [3, 1]});
  });
})[1];
var c = padded.content;
check.eq([c.width, c.height, c.anchor_y], [24, 16, 1], "the content is the measured text, hanging from its top edge");
check.eq(rect_of(padded.boundingbox), [c.x - 2, c.y + 2, 28, 20, 1], "padding grows the bounding box on every side");
check.eq(rect_of(padded.marginbox), [c.x - 3, c.y + 1, 30, 18, 1], "margin grows the margin box, y up like the others");

var top = clay.draw(SIZE, function () {
  clay.vstack({size: [200, 100]}, function () { clay.text("x", {margin: {t: 10}}); });
})[1];
check.eq([top.content.y, top.content.anchor_y], [100 - 10, 1], "y flipped: 10 from the top is 90 up, with anchor_y 1");

var first = {color: RED, padding: 1}, second = {font_size: 3, color: GREEN};
var chained = clay.draw(SIZE, function () { clay.text("x", first, second); })[0].config;
check.eq([chained.color, chained.font_size, chained.padding, chained.font, chained.offset], [GREEN, 3, 1, "smalle.16", [0, 0]],
  "configurations chain: later over earlier over the defaults");
var proto = Object.getPrototypeOf(chained);
check.ok(Object.hasOwn(proto, "padding") && !Object.hasOwn(proto, "font_size") && Object.hasOwn(chained, "font_size"),
  "by prototype: each one's prototype is the one before it");
check.ok(Object.getPrototypeOf(first) === Object.prototype && Object.getPrototypeOf(second) === Object.prototype,
  "the configurations given are left as they were");

graphics.fake_image("hero", 16, 8);
var pic = clay.draw(SIZE, function () { clay.image("hero"); })[0];
check.eq([pic.content.width, pic.content.height], [16, 8], "an image item is its texture's size");
check.throws(() => clay.text("outside"), "inside the function given to clay.draw", "items belong inside draw");

// ---- drawing ---------------------------------------------------------------

function drawn(boxes, mouse, pos) {
  render.take();
  clay.draw_commands(boxes, pos || [0, 0], mouse);
  return render.take().filter(c => c[0] !== "pipeline");
}

var styled = {background_color: RED, hovered: {background_color: GREEN}};
var boxes = clay.draw(SIZE, function () { clay.text("hello", styled); });
var bb = boxes[0].boundingbox;
var away = drawn(boxes, [-50, -50]);
check.eq(away.map(c => c[0]), ["settings", "rectangle", "settings", "queue"], "a background, then the text");
check.eq([away[0][1].color, away[0][1].thickness], [RED, 0], "the background a filled rect of its colour");
check.eq(away[1][1], {x: bb.x, y: bb.y - bb.height, width: bb.width, height: bb.height}, "over the bounding box");
check.eq([away[3][1].mesh.text, away[3][1].mesh.color, away[3][1].mesh.wrap], ["hello", [1, 1, 1, 1], 40],
  "the text in its colour, wrapping at its width");
check.eq(clay.hovered(), undefined, "with the mouse away nothing is hovered");
var inside = [bb.x + 1, bb.y - 1];
var over = drawn(boxes, inside);
check.eq(over[0][1].color, GREEN, "a hovered item draws its hovered background");
check.eq(clay.hovered().background_color, GREEN, "and becomes the hovered item");
check.eq(drawn(boxes, inside, [10, 20])[1][1].x, bb.x + 10, "pos moves the boxes");
check.eq(drawn(boxes, [inside[0] + 10, inside[1] + 20], [10, 20])[0][1].color, GREEN, "hover is tested where the box is drawn");

var framed = clay.draw(SIZE, function () {
  clay.text("n", {background_image: "hero", slice: 3, background_color: RED});
  clay.text("m", {background_image: "hero", background_color: GREEN});
  clay.image("hero", {color: RED});
});
var calls = drawn(framed, [-1, -1]).filter(c => c[0] === "slice9" || c[0] === "image");
check.eq(calls.map(c => c[0]), ["slice9", "image", "image"], "background images by nine-slice or whole, then the image item");
check.eq([calls[0][3], calls[0][4].color, calls[0][4].tile_top], [3, RED, true], "a nine-slice with its slice and its background colour as info.color");
check.eq([calls[1][3], calls[1][6].color], [0, GREEN], "a plain background image with the colour as info.color");
check.eq([calls[2][2].width, calls[2][6].color], [16, RED], "an image item in its own colour");

render.take();
clay.draw_debug(boxes);
check.eq(render.take().filter(c => c[0] === "settings").map(c => c[1].color),
  [clay.debug_colors.margin, clay.debug_colors.boundingbox, clay.debug_colors.content], "draw_debug: the three boxes");

// A button runs its action when clicked while clay is controlled.
var pressed = 0;
var buttons = clay.draw(SIZE, function () { clay.button("go", () => pressed++, {background_color: RED}); });
check.eq([buttons[0].content.width, buttons[0].content.height], [16, 16], "a button is the size of its text");
input.player[0].control(clay);
var b = buttons[0].boundingbox;
drawn(buttons, [b.x + 1, b.y - 1]);
vantrel.dispatch("mouse_button_down", {type: "mouse_button_down", button: "left", mod: {}});
vantrel.dispatch("mouse_button_up", {type: "mouse_button_up", button: "left", mod: {}});
check.eq(pressed, 1, "a left click runs the hovered button's action once");
drawn(buttons, [-5, -5]);
vantrel.dispatch("mouse_button_down", {type: "mouse_button_down", button: "left", mod: {}});
check.eq(pressed, 1, "a click away from it does not");

// ---- the default font ------------------------------------------------------

var resources = use("resources");
check.eq(resources.find_font("smalle"), "/smalle.ttf", "smalle is found at the archive's root");
check.ok(io.exists("/smalle.LICENSE"), "with its licence beside it");

check.done();
