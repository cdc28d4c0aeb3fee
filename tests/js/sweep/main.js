// Every native function of every module, the host's globals and the members
// of the native classes, called with a table of bad argument lists: each
// call returns a value or throws an Error, and the process goes on. Run in
// the sanitizer build, a bad read or write anywhere fails the suite.
var io = use_embed("io");
io.mount(io.realdir("main.js") + "/../lib", "/lib");
var check = use("lib/check.js");
check.deadline(280);

var MODULES = ["io", "os", "input", "time", "math", "spline", "geometry", "js", "util", "miniz", "debug", "nota",
  "enet", "wota", "crypto", "blob", "tracy"];

// What the sweep leaves out, and why: each would end, block or take over the
// process the suite runs in, or act outside the test's folders.
var SKIPPED = {
  "os.exit": "ends the process",
  "os.kill": "raises signals in the process",
  "os.sleep": "blocks for as long as it is asked",
  "os.system": "runs shell commands",
  "os.createprocess": "starts processes",
  "os.openurl": "opens the system's browser",
  "os.destroy": "stops the suite's own actor",
  "os.createactor": "boots actors, which end the process when they have no program",
  "js.mem_limit": "limits the suite's own heap",
  "js.max_stacksize": "limits the suite's own stack",
  "miniz.write": "makes files at host paths relative to the suite's folder",
  "vantrel.engine_start": "opens the process's one window",
  "console.print": "prints to the suite's output",
  "io.writepath": "fails while the log file is open, and would move the program's writes",
  "io.rm": "acts on the program's own folder; swept below inside a scratch folder",
  "io.mkdir": "acts on the program's own folder; swept below inside a scratch folder",
  "io.slurpwrite": "acts on the program's own folder; swept below inside a scratch folder",
  "io.open": "acts on the program's own folder; swept below inside a scratch folder"
};

// Members left out on a real instance only (with `this` of other kinds
// they are swept).
var SKIPPED_ON_INSTANCE = {
  "enet_host.service": "waits for as long as it is asked",
  "enet_host.connect": "looks host names up on the network"
};

// Errors reported outside a call of the sweep (a timer it armed, a script
// it evaluated) are shown; one in the suite itself must not pass unseen.
function on_error(e) { console.print(`reported: ${e && e.stack ? e.stack : e}\n`); }
os.on("error", on_error);
// Host paths go to a folder of the test's data home; writes through io go
// to a folder inside the program's write folder, removed at the end.
var scratch = io.prefdir("vantrel", "sweep");
var SCRATCH = "sweep-scratch";
io.mkdir(SCRATCH);
var search = io.searchpath();

// Put back what a call may change of the process the suite needs.
var RESTORE = {
  "io.mount": restore_search_path,
  "io.unmount": restore_search_path,
  "io.mount_core": restore_search_path,
  "os.on": function () { os.on("error", on_error); },
  "os.unneeded": function () { os.unneeded(function () {}, Infinity); },
  "js.gc_threshold": function () { use_embed("js").gc_threshold(262144); },
  "js.cycle_hook": function () { use_embed("js").cycle_hook(undefined); },
  "os.trace": function () { os.trace = true; }
};
function restore_search_path() {
  var now = io.searchpath();
  for (var p of now) if (!search.includes(p)) try { io.unmount(p); } catch (e) {}
  if (!io.searchpath().includes("core.zip")) io.mount_core(1);
}

// ---- The table of bad values ----
// Its own text, so converting it costs nothing: its length is the point.
var sparse = [];
sparse.length = 2 ** 32 - 1;
sparse.toString = function () { return "sparse"; };
var cyclic = {};
cyclic.self = cyclic;
var deep = [];
for (var d = 0; d < 10000; d++) deep = [deep];
var throwing_getter = {};
Object.defineProperty(throwing_getter, "x", {get: function () { throw new Error("getter"); }, enumerable: true});
var throwing_length = [];
Object.defineProperty(throwing_length, "0", {get: function () { throw new Error("element getter"); }});
function benign() { return 1; }
function thrower() { throw new Error("from a callback"); }

var values = [
  undefined, null, true, false, 0, -0, -1, 1.5, NaN, Infinity, -Infinity, 2 ** 31, 2 ** 32, 2 ** 53, -(2 ** 63),
  1e308, 5e-324, "", "a", "a".repeat(100000), "\0", "a\0b", "../../x", "/", "%s%n%x", "\uD800", "1e400",
  {}, [], [1, 2], [[1, 2], [3, 4]], [NaN, Infinity, -Infinity], sparse, {length: 1e9}, {length: -1},
  cyclic, deep, throwing_getter, throwing_length, {valueOf: thrower}, {toString: thrower},
  {x: 1, y: 2, width: -5, height: NaN, anchor_x: Infinity}, Object.create(null), new Map(), /re/g,
  new Error("e"), benign, thrower, Symbol("s"), new ArrayBuffer(0), new ArrayBuffer(16), new Uint8Array(4),
  new Float32Array([1, 2, 3]), new DataView(new ArrayBuffer(4))
];

// Instances of native classes, both as values for other calls and as `this`
// for their own members.
var instances = {};
function instance(name, make) {
  try {
    instances[name] = make();
    values.push(instances[name]);
  } catch (e) {
    console.print(`no ${name} instance: ${e.message}\n`);
  }
}
var enet = use_embed("enet");
instance("PHYSFS_File", function () { return io.open(SCRATCH + "/file.txt"); });
instance("transform", function () { return os.make_transform(); });
instance("enet_host", function () { return enet.create_host(); });
instance("enet_peer", function () { return instances.enet_host.connect("127.0.0.1", 9); });
instance("blob", function () { return use_embed("blob").make(); });
instance("zip writer", function () { return use_embed("miniz").write(scratch + "sweep.zip"); });
instance("zip reader", function () {
  var miniz = use_embed("miniz");
  var w = miniz.write(scratch + "read.zip");
  w.add_file("a.txt", new ArrayBuffer(3));
  w = null;
  use_embed("js").gc();
  io.mount(scratch, "sweep-zip");
  var bytes = io.slurpbytes("sweep-zip/read.zip");
  io.unmount(scratch);
  return miniz.read(bytes);
});

var lists = [[]];
values.forEach(function (v, i) {
  var w = values[(i * 7 + 3) % values.length];
  lists.push([v], [v, v], [v, w], ["x", v], [v, 0, 0, 0], [w, v, w, v]);
});
// Fewer lists for calls made with every value as `this`.
var this_lists = lists.filter(function (l, i) { return i % 12 === 0; });

// insertion_sort is quadratic as specified: a length of 2^32 sorts for
// ever without being wrong. Everything else takes every list.
function runs_for_ever(name, args) {
  return name === "util.insertion_sort" && args.some(function (a) { return a === sparse || (a && a.length === 1e9); });
}

// ---- The sweep ----
var calls = 0, threw = 0, skipped = 0;
var bad = [];

function call(name, fn, self, args) {
  if (runs_for_ever(name, args)) return;
  calls++;
  try {
    fn.apply(self, args);
  } catch (e) {
    threw++;
    if (!(e instanceof Error)) bad.push(`${name} threw a ${typeof e} that is no Error: ${String(e)}`);
  }
  if (RESTORE[name]) RESTORE[name]();
}

function sweep_object(prefix, obj, receivers) {
  for (var key of Object.getOwnPropertyNames(obj)) {
    var name = prefix + "." + key;
    if (SKIPPED[name]) {
      skipped++;
      continue;
    }
    var desc = Object.getOwnPropertyDescriptor(obj, key);
    var members = [desc.value, desc.get, desc.set].filter(function (f) { return typeof f === "function"; });
    for (var fn of members) {
      if (!receivers) {
        for (var args of lists) call(name, fn, obj, args);
        continue;
      }
      for (var self of receivers.others) for (var args2 of this_lists) call(name, fn, self, args2);
      if (receivers.own !== undefined && !SKIPPED_ON_INSTANCE[name])
        for (var args3 of lists) call(name, fn, receivers.own, args3);
    }
  }
}

for (var module_name of MODULES) sweep_object(module_name, use_embed(module_name));
sweep_object("os", os);
sweep_object("console", {print: console.print, write_log: console.write_log});
sweep_object("vantrel", {engine_start: vantrel.engine_start, eval_script: vantrel.eval_script});
sweep_object("global", {use_embed: use_embed, use_dyn: use_dyn});
sweep_object("Object", {id: Object.id});

var CLASS_NAMES = Object.keys(vantrel.c_types);
for (var class_name of CLASS_NAMES)
  sweep_object(class_name, vantrel.c_types[class_name], {others: values, own: instances[class_name]});
for (var other of ["blob", "zip writer", "zip reader"]) {
  if (instances[other])
    sweep_object(other, Object.getPrototypeOf(instances[other]), {others: values, own: instances[other]});
}
var natives = ["add", "sub", "div", "scale", "lerp", "x", "y"].filter(function (k) { return k in Array.prototype; });
var array_members = {};
for (var k of natives) Object.defineProperty(array_members, k, Object.getOwnPropertyDescriptor(Array.prototype, k));
sweep_object("Array.prototype", array_members, {others: values, own: [1, 2, 3]});
sweep_object("Number.prototype", {lerp: Number.prototype.lerp}, {others: values, own: 2});

// The writing functions of io, each text of the table as a name inside the
// scratch folder and every value as the data.
var texts = values.filter(function (v) { return typeof v === "string"; });
for (var writer of ["rm", "mkdir", "slurpwrite", "open"]) {
  for (var t of texts) for (var v of values) call("io." + writer, io[writer], io, [SCRATCH + "/" + t, v]);
}
// The write folder is not read through io, so what was made is removed by
// its names.
instances.PHYSFS_File.close();
for (var made of texts.concat(["file.txt"])) try { io.rm(SCRATCH + "/" + made); } catch (e) {}
var scratch_removed = true;
try {
  io.rm(SCRATCH);
} catch (e) {
  scratch_removed = false;
}

check.eq(bad, [], "every outcome is a value or an Error");
check.ok(scratch_removed, "the scratch folder is gone");
check.ok(calls > 50000, `the sweep made its calls (${calls}, ${threw} threw, ${skipped} left out)`);
check.ok(use_embed("math").dot([1, 2], [3, 4]) === 11, "the process still computes afterwards");
console.print(`swept ${calls} calls over ${MODULES.length} modules and ${CLASS_NAMES.length} classes; ` +
  `${threw} threw, ${skipped} functions left out\n`);
check.done();
