// The command orders other than spawn, which every actor runs: read only
// when an actor's arguments name one. Called with cmd's parse_args and its
// spawn order; returns the orders by name.
var io = use_embed("io");
var os = use_embed("os");

var orders = Object.create(null);

function order(name, doc, usage, fn) {
  fn.doc = doc;
  fn.usage = `${name} ${usage}`;
  orders[name] = fn;
}

function print_usage(fn) {
  console.print(`Usage: vantrel ${fn.usage}\n`);
  console.print(`${fn.doc}\n`);
}

// The orders other than spawn and play end the process when done.
function done() {
  os.exit(0);
}

function write_or_print(text, file) {
  if (typeof file === "string") io.slurpwrite(file, text);
  else console.print(text);
}

// A global object by its name, never by evaluating the text; else a module.
function named_object(name) {
  if (typeof name !== "string") return undefined;
  if (Object.hasOwn(globalThis, name) && globalThis[name] !== null && typeof globalThis[name] === "object")
    return globalThis[name];
  try {
    return use(name);
  } catch (e) {
    return undefined;
  }
}

order("makedoc", undefined, "", function makedoc(argv) {
  var folder = typeof argv[0] === "string" ? argv[0] : "doc";
  var pages = write_docs(folder);
  var root = String(io.realdir(folder) || ".").replace(/\/+$/, "");
  console.print(`Wrote ${pages} pages to ${root}/${folder}.\n`);
  done();
});

order("play", "Play the game present in this folder.", "", function play(argv) {
  vantrel.args = parse_args(argv);
  vantrel.args.program = io.exists("main.js") ? "main.js" : "scripts/nogame/main.js";
  vantrel.args.play = true;
});

order("about", "Get information about this game.", "", function about(argv) {
  var list = globalThis.ur && Array.isArray(globalThis.ur._list) ? globalThis.ur._list : [];
  if (argv[0] === "entities") {
    for (var entity of list) console.print(`${entity}\n`);
  } else {
    console.print("About your game\n");
    console.print(`Vantrel version ${vantrel.version}\n`);
    console.print(`Total entities ${list.length}\n`);
  }
  done();
});

order("api", "Print the API for an object as markdown. Give it a file to save the output to.", "OBJECT",
  function api(argv) {
    var obj = named_object(argv[0]);
    if (obj === undefined) console.warn(`No object named ${argv[0]}.`);
    else write_or_print(use("doc").writeDocFile(obj, argv[0]), argv[1]);
    done();
  });

order("input", "Print input documentation for a given object as markdown. Give it a file to save the output to",
  "OBJECT ?FILE?", function input_doc(argv) {
    var pawn = named_object(argv[0]);
    var input = globalThis.input;
    var text = `## Input for ${argv[0]}\n`;
    if (pawn !== undefined && input && typeof input.print_md_kbm === "function") text += input.print_md_kbm(pawn);
    write_or_print(text, argv[1]);
    done();
  });

order("spawn", "Spawn a new vantrel actor.", "TOPIC", spawn);

order("help", "Give help with a specific command.", "TOPIC", function help(argv) {
  var name = argv[0];
  if (name !== undefined) {
    if (name in orders) print_usage(orders[name]);
    else console.warn(`No command named ${name}.`);
    done();
    return;
  }
  print_usage(orders.help);
  for (var key of Object.keys(orders).sort()) console.print(`${key}\n`);
  version_text();
  done();
});

function version_text() {
  console.print(`Vantrel version ${vantrel.version} [${vantrel.revision}]\n`);
}

order("version", "Display Vantrel info.", "", function version() {
  version_text();
  done();
});

// Native modules the engine embeds, and the script modules of the archive.
var NATIVE_MODULES = ["io", "os", "input", "time", "util", "miniz", "nota", "wota", "crypto", "blob", "js", "debug",
  "math", "geometry", "spline", "transform", "enet", "tracy", "http", "dmon", "soloud", "qr", "layout"];

function module_names() {
  var names = new Set(NATIVE_MODULES);
  for (var dir of ["scripts/modules", "scripts/modules/ext"]) {
    var files = [];
    try {
      files = io.enumerate(dir, false);
    } catch (e) {
      continue;
    }
    for (var f of files) if (String(f).ext() === "js") names.add(String(f).name());
  }
  return Array.from(names).sort();
}

// Pages for every module that can be taken, the globals and the native classes.
function write_docs(folder) {
  var doc = use("doc");
  var pages = 0;
  function page(path, obj, title) {
    io.slurpwrite(`${folder}/${path}.md`, doc.writeDocFile(obj, title));
    pages++;
  }
  io.mkdir(folder);
  io.mkdir(`${folder}/c_types`);
  for (var name of module_names()) {
    var mod;
    try {
      mod = use(name);
    } catch (e) {
      continue;
    }
    if (mod !== null && (typeof mod === "object" || typeof mod === "function")) page(name, mod, name);
  }
  try {
    js_eval_core_doc();
  } catch (e) {
    console.warn(`The class documentation could not be read: ${e.message}`);
  }
  for (var g of ["vantrel", "console", "actor", "Register", "$_", "use"]) if (globalThis[g]) page(g, globalThis[g], g);
  for (var type of Object.keys(vantrel.c_types)) page(`c_types/${type}`, vantrel.c_types[type], type);
  return pages;
}

// The class documentation lives in a script that boot does not run.
function js_eval_core_doc() {
  var CORE_DOC = "scripts/core/doc.js";
  vantrel.eval_script(CORE_DOC, `(function doc() { ${io.slurp(CORE_DOC)};\n})`)();
}

return orders;
