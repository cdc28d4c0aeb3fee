// Input bindings: event records from the IO actor become key strings and
// mouse, text and joystick calls, dispatched to the objects players
// control, the last controlled first. Returns the input module with these
// additions.
var input = use("input");
var graphics = use("graphics");

input[vantrel.DOC] = `Input: the state of keys, modifiers and the mouse, and the bindings of players to the objects they control.
A pawn is an object with inputs: handlers by key string ("a", "C-a", "M-S-space": "C-" control, "M-" alt, "S-" super, then the key's name in lower case), and mouse, char and joystick handlers. Controlled pawns take input last first.`;

// ---- key strings -------------------------------------------------------

// Modifier bits of a numeric record field, as SDL numbers them.
var CTRL_BITS = 0x00c0, ALT_BITS = 0x0300, SUPER_BITS = 0x0c00;

function modifiers(mod) {
  if (mod !== null && typeof mod === "object") return mod;
  if (typeof mod === "number" && mod !== 0)
    return {ctrl: (mod & CTRL_BITS) !== 0, alt: (mod & ALT_BITS) !== 0, super: (mod & SUPER_BITS) !== 0};
  return input.keymod();
}

// The modifier prefix of a record's mod, else of the keys held now.
function prefix(mod) {
  var m = modifiers(mod);
  return (m.ctrl ? "C-" : "") + (m.alt ? "M-" : "") + (m.super ? "S-" : "");
}

function key_name(code) {
  return input.keyname(code).toLowerCase();
}

input.keystring = function keystring(code, mod) {
  return prefix(mod) + key_name(code);
};
input.keystring[vantrel.DOC] = `The key string of a key: the modifier prefix ("C-", "M-", "S-", in that order) and the key's name in lower case.
:param code: The key code.
:param mod: A modifier object such as keymod gives; the modifiers held now when left out.
:return: The text.`;

// ---- players and pawns -------------------------------------------------

var Player = {players: []};

function pawns_last_first(player) {
  return Array.from(player.pawns).reverse();
}

// The function a handler offers for a state, if any.
function for_state(handler, state) {
  switch (state) {
    case "pressed": return handler;
    case "rep": return handler.rep ? handler : undefined;
    case "released": return handler.released;
    case "down":
      if (typeof handler.down === "function") return handler.down;
      return handler.down ? handler : undefined;
  }
  return undefined;
}

Player.raw_input = function raw_input(cmd, state, ...args) {
  for (var pawn of pawns_last_first(this)) {
    var inputs = pawn.inputs;
    if (!inputs) continue;
    var handler = inputs[cmd];
    if (!handler) {
      if (inputs.block) return;
      continue;
    }
    var fn = for_state(handler, state);
    var consumed = typeof fn === "function";
    if (consumed) {
      fn.call(pawn, ...args);
      if (state === "released" && typeof inputs.release_post === "function") inputs.release_post.call(pawn);
    }
    if (inputs.block || consumed) return;
  }
};
Player.raw_input[vantrel.DOC] = `Dispatch a key or command to the player's pawns, the last controlled first.
A pawn without a handler for cmd passes it on, unless its inputs block. With one, the state picks the function: "pressed" the handler, "rep" the handler if it has rep, "released" its released, "down" its down (or the handler when down is true); a function found is called with the pawn as this and ends the walk, as does a blocking pawn. After a released call the pawn's release_post runs.
:param cmd: The key string or command name.
:param state: "pressed", "rep", "released" or "down".
:param args: Passed to the function.
:return: undefined.`;

// The first pawn with a function under the name gets the call and its
// post hook; the walk goes on only past pawns that fall through.
function first_taker(player, table, type, args) {
  for (var pawn of pawns_last_first(player)) {
    var inputs = pawn.inputs;
    var group = inputs ? table(inputs) : undefined;
    var fn = group ? group[type] : undefined;
    if (typeof fn !== "function") continue;
    fn.call(pawn, ...args);
    if (typeof inputs.post === "function") inputs.post.call(pawn);
    if (!inputs.fallthru) return;
  }
}

Player.mouse_input = function mouse_input(type, ...args) {
  first_taker(this, inputs => inputs.mouse, type, args);
};
Player.mouse_input[vantrel.DOC] = `Dispatch a mouse event to the first pawn with a function for it in inputs.mouse, then its post; pawns whose inputs fall through (fallthru) pass it on too.
:param type: "move", or the modifier prefix with "scroll" or a button name.
:param args: Passed to the function.
:return: undefined.`;

Player.char_input = function char_input(c) {
  first_taker(this, inputs => inputs, "char", [c]);
};
Player.char_input[vantrel.DOC] = `Dispatch typed text to the first pawn with inputs.char, then its post.
:param c: The text.
:return: undefined.`;

Player.joy_input = function joy_input(name, joystick) {
  for (var pawn of pawns_last_first(this)) {
    var inputs = pawn.inputs;
    var fn = inputs && inputs.joystick ? inputs.joystick[name] : undefined;
    if (typeof fn !== "function") return;
    var x = (input.keyboard.down(joystick.ux) ? 1 : 0) - (input.keyboard.down(joystick.dx) ? 1 : 0);
    var y = (input.keyboard.down(joystick.uy) ? 1 : 0) - (input.keyboard.down(joystick.dy) ? 1 : 0);
    fn.call(pawn, x, y);
  }
};
Player.joy_input[vantrel.DOC] = `Give each pawn, the last controlled first, a keyboard joystick's axes, until one has no handler for it.
:param name: The joystick's name, the key of the pawn's inputs.joystick handler.
:param joystick: Its keys {ux, dx, uy, dy}: x is 1 with ux held, -1 with dx, y likewise.
:return: undefined.`;

Player.control = function control(pawn) {
  if (!pawn) return;
  if (!pawn.inputs) throw new Error("attempted to control a pawn without any input object.");
  this.pawns.delete(pawn);
  this.pawns.add(pawn);
};
Player.control[vantrel.DOC] = `Give the player's input to a pawn first, over those it controls already.
:param pawn: An object with inputs; nothing happens for none.
:return: undefined. Throws for a pawn without inputs.`;

Player.uncontrol = function uncontrol(pawn) {
  this.pawns.delete(pawn);
};
Player.uncontrol[vantrel.DOC] = `Stop giving the player's input to a pawn.
:param pawn: The pawn.
:return: undefined.`;

Player.input = function player_input(name, ...args) {
  for (var pawn of this.pawns) if (typeof pawn[name] === "function") pawn[name](...args);
};
Player.input[vantrel.DOC] = `Call a member of every pawn the player controls that has it.
:param name: The member's name.
:param args: Its arguments.
:return: undefined.`;

Player.print_pawns = function print_pawns() {
  for (var pawn of pawns_last_first(this)) console.print(`${pawn}\n`);
};
Player.print_pawns[vantrel.DOC] = `Print the player's pawns, one a line, the one that takes input first at the top.
:return: undefined.`;

Player.create = function create() {
  var p = Object.create(Player);
  p.pawns = new Set();
  p.gamepads = [];
  Player[Player.players.length] = p;
  Player.players.push(p);
  return p;
};
Player.create[vantrel.DOC] = `Make a new player, stored in Player.players and on Player under its index.
:return: The player.`;

Player.obj_controlled = function obj_controlled(obj) {
  return Player.players.some(p => p.pawns.has(obj));
};
Player.obj_controlled[vantrel.DOC] = `Whether any player controls an object.
:param obj: The object.
:return: true or false.`;

input.player = Player;
Player.create();

input.do_uncontrol = function do_uncontrol(pawn) {
  for (var p of Player.players) p.uncontrol(pawn);
};
input.do_uncontrol[vantrel.DOC] = `Release a pawn from every player, as killing an object does.
:param pawn: The pawn.
:return: undefined.`;

// ---- keys and the mouse ------------------------------------------------

// Held keys: code to the key string they were pressed with.
var held = new Map();

input.keyboard = {};
input.keyboard.down = function down(code) {
  if (typeof code === "number") return held.has(code);
  if (typeof code !== "string" || code.length === 0) return false;
  var c = code[0];
  return held.has(c.toUpperCase().charCodeAt(0)) || held.has(c.toLowerCase().charCodeAt(0));
};
input.keyboard.down[vantrel.DOC] = `Whether a key is held.
:param code: A key code, or a text whose first character names the key in either case.
:return: true or false.`;

var mouse_pos = [0, 0];

input.mouse = {buttons: {0: false, 1: false, 2: false}, custom: {}};
input.mouse.screenpos = function screenpos() {
  return mouse_pos.slice();
};
input.mouse.screenpos[vantrel.DOC] = `The pointer's last position in the window.
:return: [x, y] in window pixels, y down.`;
input.mouse.worldpos = function worldpos() {
  return vantrel.camera.screen2world(mouse_pos.slice());
};
input.mouse.worldpos[vantrel.DOC] = `The pointer's last position in the world, through vantrel.camera.
:return: [x, y] in world units.`;
input.mouse.viewpos = function viewpos() {
  return mouse_pos.slice();
};
input.mouse.viewpos[vantrel.DOC] = `The pointer's last position in the window.
:return: [x, y] in window pixels.`;

// Cursor modes: "normal" shows the system cursor, "hidden" hides it,
// "disabled" hides and captures it; any other name shows the custom
// cursor stored under it.
var mouse_mode = "normal";
input.mouse.mode = function mode(m) {
  if (m === undefined) return mouse_mode;
  if (m === "disabled") {
    input.mouse_show(false);
    input.mouse_lock(true);
  } else if (m === "hidden") {
    input.mouse_show(false);
    input.mouse_lock(false);
  } else {
    input.mouse_show(true);
    input.mouse_lock(false);
    if (input.mouse.custom[m]) input.cursor_set(input.mouse.custom[m]);
  }
  mouse_mode = m;
  return m;
};
input.mouse.mode[vantrel.DOC] = `Set the cursor mode: "normal" shows the cursor, "hidden" hides it, "disabled" hides and captures it; the name of a custom cursor shows that cursor.
:param m: The mode; left out, the mode is only read.
:return: The mode.`;
input.mouse.normal = function normal() {
  return input.mouse.mode("normal");
};
input.mouse.normal[vantrel.DOC] = `Show the cursor and release the mouse.
:return: "normal".`;
input.mouse.disabled = function disabled() {
  return input.mouse.mode("disabled");
};
input.mouse.disabled[vantrel.DOC] = `Hide the cursor and capture the mouse, as a game steered by mouse motion wants.
:return: "disabled".`;
input.mouse.set_custom_cursor = function set_custom_cursor(img, mode = "custom", hotspot = [0, 0]) {
  if (!img) {
    delete input.mouse.custom[mode];
    return;
  }
  var surface = img.surface !== undefined ? img.surface : img;
  input.mouse.custom[mode] = graphics.make_cursor(surface, hotspot);
  if (mouse_mode === mode) input.cursor_set(input.mouse.custom[mode]);
};
input.mouse.set_custom_cursor[vantrel.DOC] = `Store a cursor made from an image under a mode name; mode(name) shows it.
:param img: An image handle or a surface; undefined forgets the mode's cursor.
:param mode: The mode's name.
:param hotspot: The cursor's active point in the image's pixels.
:return: undefined.`;

// ---- helpers -----------------------------------------------------------

input.print_pawn_kbm = function print_pawn_kbm(pawn) {
  var text = "";
  for (var key of Object.keys(pawn.inputs)) {
    var h = pawn.inputs[key];
    if (h && h.doc) text += `${key} | ${h.doc}\n`;
  }
  return text;
};
input.print_pawn_kbm[vantrel.DOC] = `The documented bindings of a pawn, one "key | doc" line each.
:param pawn: The pawn.
:return: The text.`;

input.print_md_kbm = function print_md_kbm(pawn) {
  var text = "|control|description|\n|---|---|\n";
  for (var key of Object.keys(pawn.inputs)) text += `|${key}|${pawn.inputs[key].doc}|\n`;
  return text;
};
input.print_md_kbm[vantrel.DOC] = `The bindings of a pawn as a Markdown table of controls and descriptions.
:param pawn: The pawn.
:return: The text.`;

input.has_bind = function has_bind(pawn, name) {
  return typeof pawn.inputs[name] === "function";
};
input.has_bind[vantrel.DOC] = `Whether a pawn binds a key string or command to a function.
:param pawn: The pawn.
:param name: The key string.
:return: true or false.`;

input.action = {
  actions: [],
  add_new(name) {
    var action = {name: name, inputs: []};
    this.actions.push(action);
    return action;
  }
};
input.action.add_new[vantrel.DOC] = `Make a named action with no inputs yet, kept in input.action.actions.
:param name: The action's name.
:return: The action {name, inputs}.`;

input.tabcomplete = function tabcomplete(value, list) {
  var matches = list.filter(s => typeof s === "string" && s.startsWith(value));
  if (matches.length === 0) return value;
  if (matches.length === 1) return matches[0];
  var common = matches[0];
  for (var m of matches) {
    var n = 0;
    while (n < common.length && n < m.length && common[n] === m[n]) n++;
    common = common.slice(0, n);
  }
  return common;
};
input.tabcomplete[vantrel.DOC] = `Complete a text against a list of texts.
:param value: The text typed so far.
:param list: The candidates.
:return: The one candidate that starts with value, else the longest start all such candidates share; value itself when none does.`;

var joysticks = {wasd: {uy: "w", dy: "s", ux: "d", dx: "a"}};

input.procdown = function procdown() {
  var p = Player[0];
  for (var key of held.values()) p.raw_input(key, "down");
  for (var name of Object.keys(joysticks)) p.joy_input(name, joysticks[name]);
};
input.procdown[vantrel.DOC] = `Call the "down" handlers of every held key and the joystick handlers (the keyboard joystick "wasd": w up, s down, d right, a left); once a frame.
:return: undefined.`;

// ---- event records -----------------------------------------------------

vantrel.on("key_down", function (e) {
  var key = input.keystring(e.key, e.mod);
  held.set(e.key, key);
  Player[0].raw_input(key, e.repeat ? "rep" : "pressed");
});
vantrel.on("key_up", function (e) {
  var key = input.keystring(e.key, e.mod);
  held.delete(e.key);
  Player[0].raw_input(key, "released");
});
vantrel.on("quit", function () {
  os.exit(0);
});
vantrel.on("drop_file", function (e) {
  Player[0].raw_input("drop", "pressed", e.data);
});
vantrel.on("text_input", function (e) {
  Player[0].raw_input("char", "pressed", e.text);
});
vantrel.on("mouse_motion", function (e) {
  mouse_pos = e.pos.slice();
  Player[0].mouse_input("move", e.pos, e.d_pos);
});
vantrel.on("mouse_wheel", function (e) {
  Player[0].mouse_input(prefix(e.mod) + "scroll", e.scroll);
});
vantrel.on("mouse_button_down", function (e) {
  Player[0].mouse_input(prefix(e.mod) + e.button, "pressed");
  input.mouse.buttons[e.button] = true;
});
vantrel.on("mouse_button_up", function (e) {
  Player[0].mouse_input(prefix(e.mod) + e.button, "released");
  input.mouse.buttons[e.button] = false;
});

// The IO actor forwards the event records; this actor asks for them once.
var io_actor = os.ioactor();
if (io_actor && io_actor !== vantrel.id) $_.send({__ACTORDATA__: {id: io_actor}}, {type: "subscribe", actor: $_});

return input;
