// Cameras' fitting and point mapping, and the input bindings fed synthetic
// event records through vantrel.dispatch and through the IO actor.
var io = use_embed("io");
io.mount(io.realdir("main.js") + "/../lib", "/lib");
var check = use("lib/check.js");
check.deadline(60);

var camera = use("ext/camera");
var input = use("controller");

function near(a, b) {
  return Object.keys(b).every(k => Math.abs(a[k] - b[k]) < 0.05);
}

var native_names = ["mouse_show", "mouse_lock", "cursor_set", "keyname", "keymod", "mousestate"];
check.ok(native_names.every(n => typeof input[n] === "function" && input[n][vantrel.DOC].length > 20),
  "the input module's six functions carry their documentation");
check.ok(globalThis.input === input, "the controller adds to the input module the bootstrap holds");

var device = use("device");
check.eq(Object.keys(device).length, 31, "31 screen presets");
check.eq([device.pc, device.dsi, device.macintosh, device.gamegear],
  [{width: 1920, height: 1080}, {width: 256, height: 192, diagonal: 3.268}, {width: 512, height: 342},
    {width: 160, height: 144, diagonal: 3.2}], "presets with and without a diagonal");

// ---- cameras ---------------------------------------------------------------

var cam = camera.make();
check.eq([cam.size, cam.zoom, cam.mode, cam.viewport, cam.type, cam.ortho, cam.anchor, cam.transform.pos],
  [[640, 360], 1, "keep", {x: 0, y: 0, width: 1, height: 1}, "ortho", true, [0.5, 0.5], [0, 0, 0]],
  "a new camera: 640 x 360, centred on its transform, over the whole window");
check.eq([cam.fov, cam.aspect], [Math.PI / 4, 16 / 9], "its field of view is 45 degrees in radians");

var W = [1280, 1024];
check.eq(cam.draw_rect(W), {x: 0, y: 152, width: 1280, height: 720}, "letterbox in 1280 x 1024");
cam.presentation = "letterbox";
check.eq(cam.draw_rect([1280, 360]), {x: 320, y: 0, width: 640, height: 360}, "letterbox in a wider window: bars at the sides");
cam.presentation = "overscan";
check.ok(near(cam.draw_rect(W), {x: -270.2, y: 0, width: 1820.4, height: 1024}), "overscan in 1280 x 1024");
check.ok(near(cam.draw_rect([1280, 400]), {x: 0, y: -160, width: 1280, height: 720}),
  "overscan in a wider window grows the height");
cam.presentation = "stretch";
check.eq(cam.draw_rect(W), {x: 0, y: 0, width: 1280, height: 1024}, "stretch takes the viewport as it is");
cam.viewport = {x: 0.25, y: 0.1, width: 0.5, height: 0.5};
check.ok(near(cam.draw_rect(W), {x: 320, y: 409.6, width: 640, height: 512}), "a viewport's y is flipped");
cam.viewport = {x: 0, y: 0, width: 1, height: 1};
delete cam.presentation;

vantrel.window = {size: W};
var r = cam.draw_rect(W);
check.eq(cam.screen2camera([r.x, r.y]), [0, 1], "screen2camera of the draw rect's top-left is [0, 1]");
check.eq(cam.screen2camera([r.x + r.width, r.y + r.height]), [1, 0], "and of its bottom-right [1, 0]");
check.eq(cam.screen2hud([640, 512]), [320, 180], "screen2hud: the picture's size, y up");
cam.transform.pos = [100, 50, 0];
check.eq(cam.screen2world([640, 512]), [100, 50], "screen2world: the window's centre is the camera's position");
check.eq(cam.screen2world([0, 152]), [-220, 230], "and its top-left corner half the size off");
check.eq(camera.make({size: [320, 200]}).size, [320, 200], "make takes fields over the defaults");
vantrel.camera = cam;

// ---- key strings and dispatch ----------------------------------------------

var log = [];
function logger(name) {
  return function (...args) { log.push([name, this.name, ...args]); };
}
function take() {
  var l = log;
  log = [];
  return l;
}
function key(type, code, extra) {
  vantrel.dispatch(type, Object.assign({type: type, key: code, mod: {}, repeat: false}, extra));
}

var A = 97, B = 98, W_KEY = 119, S_KEY = 115, D_KEY = 100;
var player = input.player[0];
check.ok(input.player.players[0] === player, "one player is made at load");

var low = {name: "low", inputs: {a: logger("a"), "C-a": logger("C-a"), b: logger("b")}};
player.control(low);
key("key_down", A, {mod: {ctrl: true, shift: true}});
check.eq(take(), [["C-a", "low"]], "control and shift with a gives C-a: shift adds no prefix");
key("key_down", A, {mod: 0x0040 | 0x0001});
check.eq(take(), [["C-a", "low"]], "a numeric mod reads SDL's bits");
key("key_down", A, {mod: {alt: true, super: true, ctrl: true}});
check.eq(input.keystring(A, {alt: true, super: true, ctrl: true}), "C-M-S-a", "the prefixes go C-, M-, S-");
take();
key("key_down", A, {mod: 0});
check.eq(take(), [["a", "low"]], "a record without modifiers reads them from the keyboard: none held");

var passer = {name: "passer", inputs: {}};
player.control(passer);
key("key_down", B);
check.eq(take(), [["b", "low"]], "a pawn without the handler passes the key on");
var blocker = {name: "blocker", inputs: {block: true, a: logger("a")}};
player.control(blocker);
key("key_down", B);
check.eq(take(), [], "a blocking pawn hides keys it has no handler for");
key("key_down", A);
check.eq(take(), [["a", "blocker"]], "the last controlled takes input first");
player.uncontrol(blocker);
player.uncontrol(passer);

// rep, released, down
var rep_handler = logger("rep");
rep_handler.rep = true;
var held_handler = logger("held");
held_handler.released = logger("released");
held_handler.down = true;
var mover = logger("move");
mover.down = logger("down fn");
var keys = {
  name: "keys",
  inputs: {
    a: logger("plain"), b: rep_handler, w: held_handler, d: mover,
    release_post: function () { log.push(["release_post", this.name]); },
    joystick: {wasd: function (x, y) { log.push(["wasd", this.name, x, y]); }}
  }
};
player.control(keys);
key("key_down", A, {repeat: true});
key("key_down", B, {repeat: true});
check.eq(take(), [["rep", "keys"]], "a rep event reaches only handlers with rep");
key("key_up", A);
key("key_up", B);
take();
key("key_down", W_KEY);
key("key_up", W_KEY);
check.eq(take(), [["held", "keys"], ["released", "keys"], ["release_post", "keys"]], "released, then release_post");

check.eq([input.keyboard.down("w"), input.keyboard.down("W")], [false, false], "a released key is not held");
key("key_down", W_KEY);
check.eq([input.keyboard.down("w"), input.keyboard.down("W"), input.keyboard.down(W_KEY), input.keyboard.down("s")],
  [true, true, true, false], "keyboard.down of w either case, and by code");
key("key_down", D_KEY);
take();
input.procdown();
check.eq(take(), [["held", "keys"], ["down fn", "keys"], ["wasd", "keys", 1, 1]],
  "procdown: the held keys' down handlers, then the wasd joystick");
key("key_up", W_KEY);
key("key_up", D_KEY);
key("key_down", S_KEY);
take();
input.procdown();
check.eq(take(), [["wasd", "keys", 0, -1]], "s held is down the y axis");
key("key_up", S_KEY);
take();

// mouse, wheel, text, drops
var clicks = {
  name: "clicks",
  inputs: {
    mouse: {move: logger("move"), scroll: logger("scroll"), "C-scroll": logger("C-scroll"), left: logger("left")},
    post: function () { log.push(["post", this.name]); },
    char: logger("char"), drop: logger("drop")
  }
};
var over = {name: "over", inputs: {fallthru: true, mouse: {left: logger("over left")}}};
player.control(clicks);
vantrel.dispatch("mouse_motion", {type: "mouse_motion", pos: [10, 20], d_pos: [1, 2]});
check.eq(take(), [["move", "clicks", [10, 20], [1, 2]], ["post", "clicks"]], "mouse motion: move with pos and d_pos, then post");
check.eq([input.mouse.screenpos(), input.mouse.viewpos()], [[10, 20], [10, 20]], "the pointer's position is kept");
check.eq(input.mouse.worldpos(), cam.screen2world([10, 20]), "worldpos goes through vantrel.camera");
vantrel.dispatch("mouse_wheel", {type: "mouse_wheel", scroll: [0, 1], mod: {}});
vantrel.dispatch("mouse_wheel", {type: "mouse_wheel", scroll: [0, -1], mod: {ctrl: true}});
check.eq(take(), [["scroll", "clicks", [0, 1]], ["post", "clicks"], ["C-scroll", "clicks", [0, -1]], ["post", "clicks"]],
  "the wheel, with the modifier prefix");
player.control(over);
vantrel.dispatch("mouse_button_down", {type: "mouse_button_down", button: "left", mod: {}});
check.eq(take(), [["over left", "over", "pressed"], ["left", "clicks", "pressed"], ["post", "clicks"]],
  "a pawn that falls through passes the button on");
check.eq(input.mouse.buttons.left, true, "the button is marked pressed");
over.inputs.fallthru = false;
vantrel.dispatch("mouse_button_up", {type: "mouse_button_up", button: "left", mod: {}});
check.eq([take(), input.mouse.buttons.left], [[["over left", "over", "released"]], false], "released, and unmarked");
player.uncontrol(over);
vantrel.dispatch("text_input", {type: "text_input", text: "é"});
vantrel.dispatch("drop_file", {type: "drop_file", data: "/tmp/x.png"});
check.eq(take(), [["char", "clicks", "é"], ["drop", "clicks", "/tmp/x.png"]], "text and dropped files");
player.char_input("z");
check.eq(take(), [["char", "clicks", "z"], ["post", "clicks"]], "char_input takes the first pawn with char");
player.uncontrol(clicks);

// ---- players, pawns and helpers ----------------------------------------------

check.throws(() => player.control({}), "attempted to control a pawn without any input object.", "a pawn needs inputs");
player.control(undefined);
var second = input.player.create();
check.ok(input.player[1] === second && input.player.players.length === 2, "create stores a player under its index");
second.control(low);
check.ok(input.player.obj_controlled(low), "obj_controlled walks the players' pawns");
input.do_uncontrol(low);
check.ok(!input.player.obj_controlled(low) && !player.pawns.has(low), "do_uncontrol frees a pawn from every player");

var spawned = this.spawn();
spawned.inputs = {a: logger("spawned")};
player.control(spawned);
spawned.kill();
check.ok(!player.pawns.has(spawned), "killing an object frees it from its players");

var greeter = {hello: function (x) { log.push(["hello", x]); }};
var other = {inputs: {}};
greeter.inputs = {};
player.control(greeter);
player.control(other);
player.input("hello", 3);
check.eq(take(), [["hello", 3]], "input calls a member on every pawn that has it");
player.pawns.clear();

var documented = function () {};
documented.doc = "jump";
var pawn = {inputs: {space: documented, x: function () {}}};
check.eq(input.print_pawn_kbm(pawn), "space | jump\n", "print_pawn_kbm lists the documented inputs");
check.eq(input.print_md_kbm(pawn), "|control|description|\n|---|---|\n|space|jump|\n|x|undefined|\n",
  "print_md_kbm: a Markdown table of every input");
check.eq([input.has_bind(pawn, "x"), input.has_bind(pawn, "y")], [true, false], "has_bind");
var action = input.action.add_new("fire");
check.eq([action, input.action.actions.includes(action)], [{name: "fire", inputs: []}, true], "add_new makes an action");
check.eq([input.tabcomplete("he", ["hello", "help", "world"]), input.tabcomplete("wo", ["hello", "world"]),
  input.tabcomplete("x", ["a"]), input.tabcomplete("h", ["hello", "help", "hex"])], ["hel", "world", "x", "he"],
"tabcomplete: the sole match, else the longest common prefix");
check.eq([input.mouse.mode("hidden"), input.mouse.mode(), input.mouse.normal(), input.mouse.mode()],
  ["hidden", "hidden", "normal", "normal"], "cursor modes");

// ---- through the IO actor ------------------------------------------------------

// The controller subscribed this actor once; the IO actor's letters reach
// the listeners before the receiver, and only its letters do.
var order = [];
var io_pawn = {inputs: {q: function () { order.push("pawn q"); }, e: function () { order.push("pawn e"); }}};
player.control(io_pawn);
$_.receiver(function (letter) {
  if (letter.type === "key_down") order.push("receiver " + letter.type);
});
var io_actor = {__ACTORDATA__: {id: os.ioactor()}};
$_.delay(function () {
  $_.send(io_actor, {type: "key_down", key: 113, mod: {}, repeat: false});
  $_.send($_, {type: "key_down", key: 101, mod: {}, repeat: false});
}, 0.1);
$_.delay(function () {
  check.eq(order, ["receiver key_down", "pawn q", "receiver key_down"],
    "an IO letter reaches the pawn once, before the receiver; a letter from elsewhere reaches only the receiver");
  from_the_network();
}, 0.6);

// A network peer's envelope that claims to come from the IO actor is a
// letter, never an event.
function from_the_network() {
  var enet = use("enet");
  var nota = use("nota");
  var port = 20000 + Math.floor($_.random() * 20000);
  order = [];
  io_pawn.inputs.x = function () { order.push("pawn x"); };
  $_.portal(function () {}, port);
  var host = enet.create_host();
  var peer = host.connect("localhost", port);
  var sent = false, until = os.now() + 5;
  function pump() {
    host.service(function (e) {
      if (e.type === "connect" && !sent) {
        sent = true;
        peer.send(nota.encode({type: "user", id: os.ioactor(), data: {type: "key_down", key: 120, mod: {}, repeat: false}}));
      }
    }, 0);
    if (sent) host.flush();
    if (order.length === 0 && os.now() < until) $_.delay(pump, 0.01);
    else $_.delay(finish, 0.2);
  }
  function finish() {
    check.eq(order, ["receiver key_down"], "a peer's envelope in the IO actor's name reaches only the receiver");
    check.done();
  }
  pump();
}
