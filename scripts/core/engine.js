// The bootstrap of every actor: listeners, the module loader, logging,
// callback registries, the in-actor object tree and the actor messaging API;
// last it reads the actor's arguments, registers it and runs its program.
(function engine() {
  var DOC = vantrel.DOC;

  var listeners = new Map();
  vantrel.on = function on(name, fn) {
    if (!listeners.has(name)) listeners.set(name, []);
    listeners.get(name).push(fn);
    return function remove() {
      var list = listeners.get(name);
      var at = list ? list.indexOf(fn) : -1;
      if (at >= 0) list.splice(at, 1);
    };
  };
  vantrel.dispatch = function dispatch(name, data) {
    var list = listeners.get(name);
    if (!list) return;
    for (var fn of list.slice()) fn(data);
  };

  var os = use_embed("os");
  var tracy = use_embed("tracy");
  os.trace = true;
  tracy.level(1);

  vantrel.on("SIGINT", function () { os.exit(1); });
  for (var sig of ["SIGABRT", "SIGSEGV"]) {
    vantrel.on(sig, (function (name) {
      return function () {
        console.error(new Error(name));
        os.exit(1);
      };
    })(sig));
  }

  Object.defineProperty(Function.prototype, "hashify", {
    value: function hashify() {
      var fn = this;
      var cache = new Map();
      return function hashified(...args) {
        var key = args[0];
        if (cache.has(key)) return cache.get(key);
        var result = fn.apply(this, args);
        cache.set(key, result);
        return result;
      };
    }
  });

  var io = use_embed("io");
  var RESOURCES = "scripts/modules/resources.js";
  var resources = vantrel.eval_script(RESOURCES, `(function setup_resources(){${io.slurp(RESOURCES)}\n})`).call({});

  vantrel.PATH = ["/", "scripts/modules/", "scripts/modules/ext/"];

  // Names of the functions that wrap a section become identifiers.
  function ident(name) { return name.replace(/[^A-Za-z0-9_$]/g, "_"); }

  var MALFORMED = "Module section must end with a return statement.";
  var SEPARATOR = /\n\s*---\s*\n/;
  var ENDS_IN_RETURN = /return\s+[^;]+;?\s*$/;

  var script_fn = function script_fn(path) {
    var file = resources.find_script(path);
    if (!file) {
      var native = bare_load(path);
      if (!native) throw new Error(`Module ${path} could not be created`);
      return {module: native};
    }
    var parsed = parse_file(io.slurp(file), file);
    var module_name = file.name();
    var value = bare_load(path) || {};
    if (parsed.module !== undefined) {
      var head = `(function setup_${ident(module_name)}_module(){ var self = this; var $ = this; ` +
        "var exports = {}; var module = {exports: exports}; var define = undefined; ";
      var setup = compile_section(file, `${head}${parsed.module}\n})`, parsed.module_checked, head.length);
      value = setup.call(value);
      if (value === undefined || value === null) throw new Error(`Module ${module_name} must return a value`);
    }
    var program_head = `(function use_${ident(module_name)}() { var self = this; var $ = this.__proto__; `;
    var program = vantrel.eval_script(file,
      `${program_head}${parsed.program === undefined ? "" : parsed.program}\n})`, program_head.length);
    return {module: value, program: program};
  }.hashify();

  // A module section is checked when it is compiled for its one run: a
  // syntax error there gives the malformed-file message.
  function compile_section(file, text, checked, origin) {
    if (!checked) return vantrel.eval_script(file, text, origin);
    try {
      return vantrel.eval_script(file, text, origin);
    } catch (e) {
      throw new Error(`Malformed file: ${file}. ${MALFORMED}\n${e.message}`);
    }
  }

  function bare_load(name) {
    try {
      return use_embed(name);
    } catch (e) {
      try {
        return use_dyn(name + so_ext);
      } catch (e2) {
        return undefined;
      }
    }
  }

  var log_open = console.write_log();

  var LEVELS = {spam: 0, debug: 1, info: 2, log: 2, warn: 3, error: 4, panic: 5};

  function caller_place() {
    var line = (new Error().stack || "").split("\n")[3] || "";
    var m = line.match(/\(([^()]*?):(\d+)(?::\d+)?\)\s*$/);
    if (m) return {file: m[1], line: m[2]};
    if (line.includes("(")) return {file: "nofile", line: 0};
    return {file: "SCRIPT", line: 0};
  }

  function pprint(msg, level) {
    var place = caller_place();
    var who = String(vantrel.name || vantrel.id || "").slice(0, 6);
    var record = `[${who}] [${time.text(time.now(), "mb d yyyy h:nn:ss")}] ${place.file}:${place.line}: ` +
      `[script ${level}]: ${msg}\n`;
    console.print(record);
    if (log_open) console.write_log(record);
    tracy.message(record);
  }

  console.spam = function spam(msg) { pprint(msg, LEVELS.spam); };
  console.debug = function debug(msg) { pprint(msg, LEVELS.debug); };
  console.info = function info(msg) { pprint(msg, LEVELS.info); };
  console.log = function log(msg) { pprint(msg, LEVELS.log); };
  console.warn = function warn(msg) { pprint(msg, LEVELS.warn); };
  console.error = function error(e) {
    if (e === undefined) e = new Error();
    if (e instanceof Error) pprint(`${e.name} : ${e.message}\n${e.stack}`, LEVELS.error);
    else pprint(e, LEVELS.error);
  };
  console.panic = function panic(msg) {
    pprint(msg, LEVELS.panic);
    os.exit(1);
  };
  console.assert = function assert(op, text = `assertion failed [value '${op}']`) {
    if (op) return;
    pprint(text, LEVELS.panic);
    os.exit(1);
  };
  console.spam[DOC] = "Log a message at the lowest level, 0.\n:param msg: The text to log.";
  console.debug[DOC] = "Log a debugging message, level 1.\n:param msg: The text to log.";
  console.info[DOC] = "Log an informative message, level 2.\n:param msg: The text to log.";
  console.log[DOC] = "Log a message, level 2, to standard output, the log file and the profiler.\n:param msg: The text to log.";
  console.warn[DOC] = "Log a warning, level 3.\n:param msg: The text to log.";
  console.error[DOC] = "Log an error, level 4; an Error is logged with its name, message and stack.\n:param e: The error or text; a new Error when left out.";
  console.panic[DOC] = "Log a message at level 5 and end the process with status 1.\n:param msg: The text to log.";
  console.assert[DOC] = "Panic with a text when the condition is falsy.\n:param op: The condition.\n:param text: The text to log.";

  var BASE = "scripts/core/base.js";
  vantrel.eval_script(BASE, `(function base() { ${io.slurp(BASE)};\n})`)();

  var DEAD = Symbol("dead");
  var GARBAGE = Symbol("garbage");
  var FILE = Symbol("file");
  var TIMERS = Symbol("timers");
  var REGGIES = Symbol("reggies");
  var UNDERLINGS = Symbol("underlings");
  var OVERLING = Symbol("overling");

  var actor = {};
  globalThis.actor = actor;

  var so_ext = os.platform() === "Windows" ? ".dll" : ".so";

  var use_cache = Object.create(null);
  var loading_stack = [];
  var in_progress = Object.create(null);

  function use(file) {
    var at = loading_stack.indexOf(file);
    if (at >= 0) {
      var cycle = loading_stack.slice(at).concat([file]);
      throw new Error(`Circular dependency detected while loading "${file}".\n` +
        `Module chain: ${loading_stack.join(" -> ")}\n` +
        `Cycle specifically: ${cycle.join(" -> ")}`);
    }
    if (use_cache[file]) return use_cache[file];
    if (in_progress[file]) throw new Error(`Circular dependency detected while loading "${file}"`);
    in_progress[file] = true;
    loading_stack.push(file);
    // A failed load unwinds too, so a caller that catches it (an optional
    // module) can use its own modules again later.
    try {
      var made = script_fn(file);
    } finally {
      loading_stack.pop();
      delete in_progress[file];
    }
    use_cache[file] = made.module;
    return made.module;
  }
  use[DOC] = `Take a module by name: its script on vantrel.PATH run with the native module of that name as this, cached for the actor.
A script file has up to two sections. The module section comes first and ends with a return statement: its value is the module, made once per actor. A line holding only --- ends it; what follows is the program section, run once for each object spawned from the file (actor.spawn), with this set to that object. A file whose text ends in a return statement is all module; any other file is all program.
:param file: The module name, or a file name with its extension.
:return: The module value.`;
  globalThis.use = use;

  globalThis.json = use("json");
  globalThis.time = use("time");

  // The pattern cannot cross a semicolon other than the last one, so only
  // the text after the one before that is searched.
  function ends_in_return(text) {
    var tail = text.trimEnd();
    if (tail.endsWith(";")) tail = tail.slice(0, -1);
    return ENDS_IN_RETURN.test(tail.slice(tail.lastIndexOf(";") + 1));
  }

  // The sections around the first two separator lines; the text after a
  // second separator is dropped.
  function split_sections(content) {
    if (!content.includes("---")) return [content];
    var sep = new RegExp(SEPARATOR.source, "g");
    var first = sep.exec(content);
    if (!first) return [content];
    var start = sep.lastIndex;
    var second = sep.exec(content);
    return [content.slice(0, first.index), content.slice(start, second ? second.index : content.length)];
  }

  function parse_file(content, file) {
    if (!content) return {};
    var parts = split_sections(content);
    if (parts.length === 1) {
      var whole = content.trim();
      return ends_in_return(whole) ? {module: whole} : {program: whole};
    }
    var module = parts[0];
    if (!/\breturn\b/.test(module)) throw new Error(`Malformed file: ${file}. ${MALFORMED}`);
    var lines = module.split("\n").length + 4;
    return {module: module, module_checked: true, program: "\n".repeat(lines) + parts[1]};
  }

  var registry_names = [];
  var Register = {
    add_cb(name) {
      var fns = [];
      var call = {[name]: function (...args) { for (var fn of fns.slice()) fn(...args); }}[name];
      call.fns = fns;
      vantrel[name] = call;
      var registry = {
        register(fn, oname) {
          if (typeof fn !== "function") return;
          var wrapped = {[`do_${oname}`]: function (...args) { return fn(...args); }}[`do_${oname}`];
          var layer = fn.layer || 0;
          wrapped.layer = layer;
          var lo = 0, hi = fns.length;
          while (lo < hi) {
            var mid = (lo + hi) >> 1;
            if (fns[mid].layer < layer) lo = mid + 1;
            else hi = mid;
          }
          fns.splice(lo, 0, wrapped);
          return function remove() {
            var at = fns.indexOf(wrapped);
            if (at >= 0) fns.splice(at, 1);
          };
        },
        clear() { fns.length = 0; }
      };
      registry_names.push(name);
      Register[name] = registry;
      return registry;
    },
    pull_registers(obj) {
      return registry_names.filter(name => typeof obj[name] === "function");
    },
    register_obj(obj, name) {
      var fn = obj[name].bind(obj);
      fn.layer = obj[name].layer;
      var oname = obj.ur && obj.ur.name ? obj.ur.name : String(obj);
      var remove = Register[name].register(fn, oname);
      if (obj[TIMERS]) obj[TIMERS].push(remove);
    },
    check_registers(obj) {
      var names = obj[REGGIES] || registry_names;
      for (var name of names) if (typeof obj[name] === "function") Register.register_obj(obj, name);
    }
  };
  for (var reg of ["appupdate", "update", "physupdate", "gui", "hud", "draw", "imgui", "app"]) Register.add_cb(reg);
  globalThis.Register = Register;


  actor.spawn = function spawn(script, config) {
    if (this[DEAD]) throw new Error("Attempting to spawn on a dead actor");
    var made;
    if (!script) {
      made = {module: {}, program: function () {}};
    } else {
      made = script_fn(script);
      if (!made.program) throw new Error(`Script ${script} is not an actor script or has no actor component`);
    }
    var proto = made.module;
    if (Object.getPrototypeOf(proto) !== actor) Object.setPrototypeOf(proto, actor);
    var obj = Object.create(proto);
    obj[OVERLING] = this;
    obj[FILE] = script;
    obj[TIMERS] = [];
    obj[UNDERLINGS] = new Set();
    Object.defineProperties(obj, {
      overling: {get() { return obj[OVERLING]; }, enumerable: true},
      underlings: {get() { return new Set(obj[UNDERLINGS]); }, enumerable: true},
      spawn: {value: actor.spawn, enumerable: true},
      kill: {value: actor.kill, enumerable: true},
      delay: {value: actor.delay, enumerable: true}
    });
    made.program.call(obj);
    if (obj[DEAD]) return undefined;
    if (config && typeof config === "object") Object.assign(obj, config);
    if (!Object.hasOwn(proto, REGGIES)) proto[REGGIES] = Register.pull_registers(obj);
    Register.check_registers(obj);
    if (typeof obj.awake === "function") obj.awake();
    this[UNDERLINGS].add(obj);
    if (obj.tag !== undefined) act.tag_add(obj.tag, obj);
    obj[GARBAGE] = obj.garbage;
    return obj;
  };

  actor.clear = function clear() {
    for (var child of this[UNDERLINGS]) child.kill();
    this[UNDERLINGS].clear();
  };

  var input = use("input");
  globalThis.input = input;

  actor.kill = function kill() {
    if (this[DEAD]) return;
    this[DEAD] = true;
    for (var stop of this[TIMERS] || []) stop();
    this[TIMERS] = [];
    if (typeof input.do_uncontrol === "function") input.do_uncontrol(this);
    for (var child of this[UNDERLINGS] || []) child.kill();
    if (this[OVERLING] && this[OVERLING][UNDERLINGS]) this[OVERLING][UNDERLINGS].delete(this);
    this[UNDERLINGS] = new Set();
    if (typeof this.garbage === "function") this.garbage();
    if (typeof this.then === "function") this.then();
    act.tag_clear_guid(this);
  };

  // Runs fn with the object as this after the given seconds, unless the
  // object is killed first.
  actor.delay = function delay(fn, seconds) {
    var obj = this;
    if (obj[DEAD]) return undefined;
    var stop = $_.delay(function () {
      var list = obj[TIMERS];
      var at = list ? list.indexOf(stop) : -1;
      if (at >= 0) list.splice(at, 1);
      fn.call(obj);
    }, seconds);
    if (obj[TIMERS]) obj[TIMERS].push(stop);
    return stop;
  };
  actor.toString = function toString() { return this[FILE]; };

  var act = use("actor");
  actor[UNDERLINGS] = new Set();
  actor[TIMERS] = [];
  globalThis.mixin("color");

  actor.spawn[DOC] = "Start an in-actor object from a program file, as an underling of this object.\n:param script: The program file.\n:param config: Members copied onto the new object.\n:return: The new object.";
  actor.kill[DOC] = "Kill the object, its underlings, timers and registrations.";
  actor.clear[DOC] = "Kill every underling of this object.";
  actor.delay[DOC] = "Call 'fn' after 'seconds' with 'this' set to the actor.\n:param fn: The function.\n:param seconds: The delay.\n:return: A function that cancels the call.";

  // ---- Messaging between actors ----
  var enet = use("enet");
  var util = use("util");
  use("math");
  var crypto = use("crypto");
  var nota = use("nota");
  var cmd = use("cmd");

  var HEADER = Symbol("header");
  var SERVICE_PERIOD = 0.01;
  // What one network peer may cost this actor: a few connections from one
  // address, envelopes of at most 1 MiB, 4 MiB waiting per peer, and the
  // last 1024 ids sent to at one peer.
  var PEER_LIMITS = {duplicate_peers: 16, max_packet_size: 1048576, max_waiting_data: 4194304};
  var REMOTE_KNOWN_LIMIT = 1024;

  var queue = [];
  var queue_head = 0;
  var replies = Object.create(null);
  var greeters = Object.create(null);
  var underlings = new Set();
  var overling;
  var root;
  var couplings = new Set();
  var receive_fn;
  var portal, portal_fn, contactor;
  var local_address, local_port;
  var peers = new Map();
  var connecting = new Map();
  var peer_queues = new Map();
  // Remote actor ids this actor sent to or coupled, by peer: the only ones
  // whose "greet" and "stopped" it takes from there. Dropped on disconnect.
  var remote_known = new Map();
  var dying = false;
  var stopped_by_overling = false;
  var servicing = false;

  var actor_prototype = {
    toString() { return json.encode(this.__ACTORDATA__, 1); }
  };
  Object.defineProperties(actor_prototype, {
    address: {get() { return local_address; }, set(v) {}, enumerable: true},
    port: {get() { return local_port; }, set(v) {}, enumerable: true}
  });

  function make_actor(data) {
    var obj = Object.create(actor_prototype);
    obj.__ACTORDATA__ = data;
    return obj;
  }

  // The IO actor's id, asked until it is known: it never changes after.
  var io_actor_id = "";
  function io_actor() {
    if (io_actor_id === "") io_actor_id = os.ioactor();
    return io_actor_id;
  }

  function is_actor(value) {
    return value !== null && typeof value === "object" ? value.__ACTORDATA__ : undefined;
  }

  function peer_key(address, port) {
    return (address === "127.0.0.1" ? "localhost" : address) + ":" + port;
  }

  function own_portal(address, port) {
    return portal !== undefined && peer_key(address, port) === peer_key(local_address, local_port);
  }

  // The oldest id goes once a peer's set is full.
  function remember_remote(key, id) {
    if (!remote_known.has(key)) remote_known.set(key, new Set());
    var known = remote_known.get(key);
    known.delete(id);
    known.add(id);
    if (known.size > REMOTE_KNOWN_LIMIT) known.delete(known.values().next().value);
  }

  var $_ = make_actor({id: undefined});
  globalThis.$_ = $_;

  // The outgoing queue holds each send as two entries, the actor and then
  // the envelope, rather than a record made per send.
  function queue_send(actor_obj, envelope) {
    queue.push(actor_obj, envelope);
  }

  function drop_queue() {
    queue.length = 0;
    queue_head = 0;
  }

  // The queue is read by index rather than shifted, so a flush stays linear
  // in its length; a flush started inside one (a receiver that stops the
  // actor) goes on from the same place.
  function send_messages() {
    if (queue.length === 0) return;
    var failed;
    while (queue_head < queue.length) {
      var to = queue[queue_head], envelope = queue[queue_head + 1];
      queue[queue_head++] = undefined;
      queue[queue_head++] = undefined;
      try {
        actor_send(to, envelope);
      } catch (e) {
        (failed = failed || []).push(e);
      }
    }
    drop_queue();
    if (failed === undefined) return;
    console.error("Some messages failed to send:");
    for (var e of failed) console.error(e);
  }

  // Every letter passes here, so is_actor is written out.
  function actor_send(to, envelope) {
    var data = to !== null && typeof to === "object" ? to.__ACTORDATA__ : undefined;
    if (!data) throw new Error(`Must send to an actor object. Attempted send to ${json.encode(to)}`);
    if (envelope === null || typeof envelope !== "object") throw new Error("Must send an object record.");
    var id = data.id;
    // An address other than this host's own portal names an actor of that
    // host, whatever its id: a peer's replycc never reaches a local mailbox.
    var remote = data.address !== undefined && !own_portal(data.address, data.port);
    if (!remote && id !== undefined && id === vantrel.id) {
      if (receive_fn) receive_fn(envelope.data);
      return;
    }
    // A local letter is pushed first and asked about after: only an id the
    // host has no mailbox for goes on, any other failure is the send's.
    if (!remote && typeof id === "string") {
      try {
        os.mailbox_push(id, envelope);
        return;
      } catch (e) {
        if (os.mailbox_exist(id)) throw e;
      }
    }
    if (data.address !== undefined) {
      if (id !== undefined) envelope.target = id;
      else envelope.type = "contact";
      var key = peer_key(data.address, data.port);
      if (id !== undefined) remember_remote(key, id);
      var peer = peers.get(key);
      if (peer) {
        peer.send(nota.encode(envelope));
        return;
      }
      peer = connecting.get(key);
      if (!peer) {
        if (!contactor && !portal) {
          console.log("creating a contactor ...");
          contactor = enet.create_host(PEER_LIMITS);
          start_service();
        }
        peer = (contactor || portal).connect(data.address, data.port);
        connecting.set(key, peer);
      }
      if (!peer_queues.has(peer)) peer_queues.set(peer, []);
      peer_queues.get(peer).push(envelope);
      return;
    }
    throw new Error(`Unable to send message to actor ${json.encode(to)}`);
  }

  // A letter for the receiver, its envelope kept under HEADER. Event records
  // from the IO actor reach the listeners of their type first.
  function deliver(header, letter, from_io) {
    letter[HEADER] = header;
    if (from_io) vantrel.dispatch(letter.type, letter);
    if (receive_fn) receive_fn(letter);
  }

  // from_mailbox: the envelope came from an actor of this process, not from
  // a network peer.
  function handle_message(msg, from_mailbox) {
    if (msg !== null && typeof msg === "object" && msg.target !== undefined && msg.target !== vantrel.id) {
      os.mailbox_push(msg.target, msg);
      return;
    }
    switch (msg && msg.type) {
      case "user": {
        var letter = msg.data;
        delete msg.data;
        if (msg.return !== undefined) {
          letter[HEADER] = msg;
          console.spam(`Received a message for the return id ${msg.return}`);
          var fn = replies[msg.return];
          if (!fn) throw new Error(`Could not find return function for message ${msg.return}`);
          delete replies[msg.return];
          fn(letter);
          return;
        }
        var sender = msg.id;
        deliver(msg, letter, from_mailbox && sender !== "" && sender === (io_actor_id || io_actor()));
        return;
      }
      case "stop":
        if (!overling || msg.id !== overling.__ACTORDATA__.id)
          throw new Error(`Got a message from an actor ${msg.id} to stop...`);
        stopped_by_overling = true;
        destroyself();
        return;
      case "contact": {
        if (!portal_fn) throw new Error("Got a contact message, but no portal is established.");
        var contact_letter = msg.data;
        delete msg.data;
        contact_letter[HEADER] = msg;
        portal_fn(contact_letter);
        return;
      }
      case "stopped": {
        var gone = msg.id;
        var greeter = greeters[gone];
        if (greeter) {
          delete greeters[gone];
          greeter({type: "stopped", id: gone});
        }
        underlings.delete(gone);
        console.log(`actor ${gone} disconnected`);
        if (couplings.has(gone)) destroyself();
        for (var [key, set] of remote_known) set.delete(gone);
        return;
      }
      case "greet": {
        var greet = greeters[msg.id];
        if (greet) greet({type: "actor_started", actor: make_actor(msg)});
        return;
      }
      default:
        if (receive_fn) receive_fn(msg);
    }
  }

  var NOT_ENVELOPE = 0, VALID_ENVELOPE = 1, MALFORMED_ENVELOPE = 2;

  // Whether a value is an envelope, and then whether it has the shape every
  // envelope has, whether a peer or a local actor sent it. Every letter
  // passes here, so the checks are written out rather than called.
  function envelope_check(env) {
    if (env === null || typeof env !== "object") return NOT_ENVELOPE;
    var type = env.type;
    if (!(type === "user" || type === "stop" || type === "contact" || type === "stopped" || type === "greet") ||
        Array.isArray(env))
      return NOT_ENVELOPE;
    if ((type === "user" || type === "contact") && (env.data === null || typeof env.data !== "object"))
      return MALFORMED_ENVELOPE;
    var reply = env.reply, ret = env.return, target = env.target, id = env.id;
    if ((reply !== undefined && typeof reply !== "string") || (ret !== undefined && typeof ret !== "string") ||
        (target !== undefined && typeof target !== "string") || (id !== undefined && typeof id !== "string"))
      return MALFORMED_ENVELOPE;
    if ((type === "greet" || type === "stopped") && typeof id !== "string") return MALFORMED_ENVELOPE;
    if (env.replycc !== undefined) {
      var data = is_actor(env.replycc);
      if (!data || typeof data !== "object" || typeof data.id !== "string") return MALFORMED_ENVELOPE;
    }
    return VALID_ENVELOPE;
  }

  function handle_remote(env, peer) {
    var key = peer_key(peer.address, peer.port);
    if (envelope_check(env) !== VALID_ENVELOPE) {
      console.warn(`Refused a malformed envelope from ${key}.`);
      return;
    }
    if (env.type === "stop") {
      console.warn(`Refused a "stop" envelope from ${key}.`);
      return;
    }
    if (env.target !== undefined && env.target !== vantrel.id) {
      console.warn(`Refused an envelope from ${key} for actor ${env.target}.`);
      return;
    }
    if ((env.type === "greet" || env.type === "stopped") && !(remote_known.has(key) && remote_known.get(key).has(env.id))) {
      console.warn(`Refused a "${env.type}" envelope from ${key} for an actor it never contacted.`);
      return;
    }
    if (env.replycc !== undefined) {
      env.replycc.__ACTORDATA__.address = peer.address;
      env.replycc.__ACTORDATA__.port = peer.port;
    }
    handle_message(env);
  }

  function on_host_event(e) {
    var peer = e.peer;
    if (e.type === "connect") {
      console.log(`connected a new peer: ${peer.address}:${peer.port}`);
      var key = peer_key(peer.address, peer.port);
      peers.set(key, peer);
      for (var [k, p] of connecting) if (p === peer) connecting.delete(k);
      var waiting = peer_queues.get(peer) || [];
      peer_queues.delete(peer);
      for (var env of waiting) peer.send(nota.encode(env));
    } else if (e.type === "disconnect") {
      peer_queues.delete(peer);
      remote_known.delete(peer_key(peer.address, peer.port));
      for (var [k2, p2] of peers) if (p2 === peer) peers.delete(k2);
      for (var [k3, p3] of connecting) if (p3 === peer) connecting.delete(k3);
      console.log("portal got disconnect");
    } else if (e.type === "receive") {
      handle_remote(e.data === undefined ? undefined : nota.decode(e.data), peer);
    }
  }

  function service() {
    if (portal) portal.service(on_host_event, 0);
    if (contactor) contactor.service(on_host_event, 0);
    $_.delay(service, SERVICE_PERIOD);
  }

  function start_service() {
    if (servicing) return;
    servicing = true;
    $_.delay(service, SERVICE_PERIOD);
  }

  // One host event handled as the service loop handles it, sends flushed
  // after; hidden, for driving the envelope path without a network.
  Object.defineProperty(vantrel, "host_event", {value: function host_event(e) { flushing(on_host_event)(e); }});

  // A callback the host calls outside a message: its sends go out when it
  // returns; when it throws, they are dropped as for a message.
  function flushing(fn) {
    return function flushed() {
      try {
        fn.apply(this, arguments);
      } catch (e) {
        drop_queue();
        throw e;
      }
      send_messages();
    };
  }

  function destroyself() {
    console.log("Got the message to destroy self.");
    dying = true;
    for (var id of underlings) queue_send(make_actor({id: id}), {type: "stop", id: vantrel.id});
    if (overling && !stopped_by_overling && os.mailbox_exist(overling.__ACTORDATA__.id))
      queue_send(overling, {type: "stopped", id: vantrel.id});
    send_messages();
    os.destroy();
  }

  $_.random = function random() { return crypto.random(); };
  $_.clock = function clock(fn) { return os.now(); };
  $_.is_actor = is_actor;
  $_.connection = function connection(callback, who, config) {
    var data = is_actor(who);
    if (data && data.address !== undefined) {
      var peer = peers.get(peer_key(data.address, data.port));
      if (peer) {
        callback({
          latency: peer.rtt,
          bandwidth: {incoming: peer.incoming_bandwidth, outgoing: peer.outgoing_bandwidth},
          activity: {last_sent: peer.last_send_time, last_received: peer.last_receive_time},
          mtu: peer.mtu,
          data: {incoming_total: peer.incoming_data_total, outgoing_total: peer.outgoing_data_total,
            reliable_in_transit: peer.reliable_data_in_transit},
          latency_variance: peer.rtt_variance,
          packet_loss: peer.packet_loss,
          state: peer.state
        });
        return;
      }
    }
    if (data && typeof data.id === "string" && os.mailbox_exist(data.id)) {
      callback({type: "local"});
      return;
    }
    throw new Error(`Could not get connection information for ${json.encode(who)}`);
  };
  $_.portal = function (fn, port) {
    if (portal) throw new Error(`Already started a portal listening on ${portal.port}`);
    if (!Number.isInteger(port) || port < 1 || port > 65535) throw new Error("Requires a valid port.");
    console.log(`starting a portal on port ${port}`);
    portal = enet.create_host(Object.assign({address: "any", port: port}, PEER_LIMITS));
    local_address = "localhost";
    local_port = port;
    portal_fn = fn;
    console.log(`I am now ${$_}`);
    start_service();
  };
  $_.contact = function contact(callback, record) {
    $_.send(make_actor({address: record.address, port: record.port}), record, callback);
  };
  $_.receiver = function receiver(fn) { receive_fn = fn; };
  $_.start = function start(cb, program, arg) {
    if (dying) {
      console.warn("Cannot start an underling in the same turn as we're stopping");
      return;
    }
    var id = util.guid();
    greeters[id] = cb;
    var argv = ["./vantrel", "spawn", "--id", id, "--overling", vantrel.id, "--root", String(root)];
    if (program) argv.push("--program", program);
    if (arg !== undefined) argv.push(...start_arguments(arg));
    underlings.add(id);
    os.createactor(argv);
  };
  // Options for a child: a record becomes --key value pairs, a list is taken
  // as it is; the options that make the child an underling cannot be set.
  var RESERVED = ["id", "overling", "root", "program", "main"];
  function start_arguments(arg) {
    var record = Array.isArray(arg) ? cmd.encode(arg) : arg;
    if (record === null || typeof record !== "object") return [];
    var kept = {};
    for (var key of Object.keys(record)) if (!RESERVED.includes(key)) kept[key] = record[key];
    return cmd.decode(kept);
  }
  $_.stop = function stop(who) {
    if (who === undefined) {
      destroyself();
      return;
    }
    var data = is_actor(who);
    if (!data) throw new Error("Can only call stop on an actor.");
    if (data.id === vantrel.id) {
      destroyself();
      return;
    }
    if (!underlings.has(data.id)) throw new Error("Can only call stop on an underling or self.");
    queue_send(who, {type: "stop", id: vantrel.id});
  };
  $_.unneeded = function unneeded(fn, seconds) {
    os.unneeded(typeof fn === "function" ? flushing(fn) : fn, seconds);
  };
  $_.delay = function delay(fn, seconds) {
    var id = os.delay(flushing(fn), seconds);
    return function stop() { os.removetimer(id); };
  };
  $_.couple = function couple(who) {
    var data = is_actor(who);
    if (!data) throw new Error("Can only couple to an actor.");
    couplings.add(data.id);
    if (data.address !== undefined) remember_remote(peer_key(data.address, data.port), data.id);
  };
  $_.send = function send(to, letter, reply) {
    if (letter === null || typeof letter !== "object") throw new Error("Message must be an object");
    var envelope = {type: "user", data: letter, id: vantrel.id};
    var header = to !== null && typeof to === "object" ? to[HEADER] : undefined;
    if (header && header.replycc) {
      if (!is_actor(header.replycc))
        throw new Error(`Supplied actor had a return, but it's not a valid actor! ${json.encode(header)}`);
      to = header.replycc;
      envelope.return = header.reply;
    }
    if (typeof reply === "function") {
      var rid = util.guid();
      replies[rid] = reply;
      envelope.reply = rid;
      envelope.replycc = $_;
    }
    queue[queue.length] = to;
    queue[queue.length] = envelope;
  };
  $_.blast = $_.send;

  $_[DOC] = {
    doc: `This actor, and the way it talks to others. Every piece of a game is an actor: its own script runtime, mailbox, timers and event queue, running one turn at a time on the engine's runners. Actors share nothing; they send each other letters (plain objects, copied), locally or over the network.
An actor value is a record with __ACTORDATA__ {id, and address and port for one on another host}; $_ is this actor's own, and passing it in a letter lets the receiver answer.
Letters sent during a turn go out together when the turn ends, in the order sent.
An actor with nothing to do (no letter, no timer) for one second is freed, and the last actor to go ends the process (with status 0, or 1 when the main actor died of an error): keep a game alive with a timer, a portal, or $_.unneeded.`,
    __ACTORDATA__: "The actor's record: {id}, and {address, port} for an actor on another host. Letters travel to the actor it names."
  };
  $_.random[DOC] = "A random number from the system's random source.\n:return: A number in [0, 1).";
  $_.clock[DOC] = "The time now, in seconds, from the host's monotonic clock.\n:param fn: Unused.\n:return: Seconds.";
  $_.is_actor[DOC] = "The actor record of a value, if it is an actor.\n:param value: Any value.\n:return: Its __ACTORDATA__ record, or undefined.";
  $_.connection[DOC] = "Figures about the connection to an actor: latency, bandwidth, activity, mtu, data totals, packet loss and state for a remote actor; {type: \"local\"} for one of this process.\n:param callback: Called with the figures.\n:param who: The actor.\n:param config: Unused.";
  $_.portal[DOC] = "Listen for actors on other hosts: one portal per actor, on a UDP port. A letter sent to this actor's address and port by a $_.contact arrives at fn, which can answer it with $_.send(letter, reply).\n:param fn: Called with each contact letter.\n:param port: An integer from 1 to 65535; anything else throws \"Requires a valid port.\"";
  $_.contact[DOC] = "Send a letter to the portal at record.address and record.port on another host; the portal's answer reaches the callback.\n:param callback: Called with the answer letter.\n:param record: The letter, with the address and port of the portal.";
  $_.receiver[DOC] = "Set the function that receives letters sent to this actor (other than answers to replies, which go to their reply functions).\n:param fn: Called with each letter; $_.send(letter, ...) answers it when its sender asked for a reply.";
  $_.start[DOC] = "Start a new actor as an underling of this one. cb first gets {type: \"actor_started\", actor} with the new actor's value, and {type: \"stopped\", id} when it ends.\n:param cb: Called with the underling's events.\n:param program: The new actor's program file.\n:param arg: Options for the new actor: a record of --key value pairs or an argument list.";
  $_.stop[DOC] = "Stop an underling, or this actor itself when who is left out or is $_. Stopping an actor stops its underlings too.\n:param who: The underling to stop.";
  $_.unneeded[DOC] = "Call fn when this actor has been idle (no letters, no timers) for seconds; without a handler an idle actor is freed after one second. Infinity never calls it, which keeps the actor alive.\n:param fn: The function.\n:param seconds: The idle time.";
  $_.delay[DOC] = "Call fn after seconds, in a later turn of this actor. Letters it sends go out when it returns.\n:param fn: The function.\n:param seconds: The delay; 0 runs it as soon as this turn ends.\n:return: A function that cancels the call.";
  $_.couple[DOC] = "Tie this actor's life to another's: when it stops, this actor stops too.\n:param who: The actor.";
  $_.send[DOC] = "Send a letter to an actor. A letter is a plain object, copied on the way; an answer to a received letter goes back to its sender when that letter is given as to.\n:param to: The actor, or a received letter to answer.\n:param letter: The object to send.\n:param reply: Called with the answer, when the receiver answers this letter.";

  // Mailbox values that are no envelope (the IO actor's event records) go
  // to the receiver as they are; envelopes get the checks a peer's get. A
  // letter as $_.send makes it, which passes them all, comes from the host
  // already taken apart: the envelope without its data, the letter, and
  // whether the IO actor sent it.
  function message_handler(msg, letter, from_io) {
    try {
      if (letter !== undefined) deliver(msg, letter, from_io);
      else if (envelope_check(msg) === MALFORMED_ENVELOPE) console.warn("Refused a malformed envelope from a local actor.");
      else handle_message(msg, true);
      send_messages();
    } catch (e) {
      drop_queue();
      throw e;
    }
  }

  vantrel.version = "0.1.0";
  vantrel.revision = "dev";

  // All of the above is the same for every actor; the rest reads the actor's
  // own arguments. The host runs it right away, or, for an actor it booted
  // ahead of need, when that actor is wanted.
  return function engine() {
    cmd.process(vantrel.argv.slice());
    vantrel.id = vantrel.args.id || util.guid();
    os.register_actor(vantrel.id, message_handler, vantrel.args.main);
    $_.__ACTORDATA__.id = vantrel.id;
    if (vantrel.args.overling) overling = make_actor({id: vantrel.args.overling});
    root = vantrel.args.root ? make_actor(json.decode(vantrel.args.root).__ACTORDATA__ || json.decode(vantrel.args.root)) : $_;
    if (overling) queue_send(overling, {type: "greet", id: vantrel.id});
    if (!vantrel.args.program) os.exit(1);
    if (typeof vantrel.args.program !== "string") vantrel.args.program = "main.js";
    spawn_program(vantrel.args.program);
    console.log(`actor ${vantrel.id} online.`);
    send_messages();
    if (vantrel.args.play) play_loop();
  };

  // The actor's program. The main actor's program failing to be found or to
  // compile ends the process with status 1 after saying why: the game did
  // not start, and that is no success. An error while it runs is the
  // uncaught error of any actor.
  function spawn_program(program) {
    if (!vantrel.args.main) return actor.spawn(program);
    if (!resources.find_script(program) && !bare_load(program)) {
      console.print(`Could not find the program ${program} in ${io.searchpath().join(", ")} ` +
        `(nor is it an order: "vantrel help" lists them).\n`);
      os.exit(1);
    }
    try {
      script_fn(program);
    } catch (e) {
      console.print(`The program ${program} could not be compiled: ${e}\n${e && e.stack ? e.stack : ""}\n`);
      os.exit(1);
    }
    actor.spawn(program);
  }

  // The play order's frame loop: one step per queued call, so the main
  // thread's event loop runs between steps.
  function play_loop() {
    if (!resources.find_script("loop")) return;
    var loop = use("loop");
    if (typeof loop.step !== "function") return;
    $_.delay(function step() {
      loop.step();
      $_.delay(step, 0);
    }, 0);
  }
})();
