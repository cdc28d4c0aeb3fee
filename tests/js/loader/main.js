// The loader, program files, registries, orders, tags, doc pages and parseq.
var io = use_embed("io");
io.mount(io.realdir("main.js") + "/../lib", "/lib");
var check = use("lib/check.js");
check.deadline(60);

// use and its cache
var c1 = use("counter");
var c2 = use("counter");
check.ok(c1 === c2, "use returns the cached module value");
check.eq(globalThis.counter_runs, 1, "a module section runs once per actor");
check.ok(use("json") === json, "the global json is the json module");
check.eq(use("twin.js").which, "twin.js", "a dotted name is searched without .js");
check.eq(use("twin").which, "twin.js", "a bare name gets .js");

check.throws(() => use("cyc_a"), 'Circular dependency detected while loading "cyc_a".\nModule chain: cyc_a -> cyc_b\nCycle specifically: cyc_a -> cyc_b -> cyc_a',
  "two modules that use each other name the chain");
check.throws(() => use("malformed"), "Malformed file: /malformed.js. Module section must end with a return statement.",
  "a module section without return is malformed");
check.throws(() => use("badsyntax"), "Malformed file: /badsyntax.js. Module section must end with a return statement.\n",
  "a module section that does not compile is malformed, with the error");
check.throws(() => use("novalue"), "Module novalue must return a value", "a module section must return a value");
check.throws(() => use("no_such_module_here"), "Module no_such_module_here could not be created", "a missing module");
check.eq(use("optional").absent, undefined, "a module may catch a failed use of an optional one");
check.ok(use("optional") === use("optional"), "and is used again after it without a false cycle");

var sec = use("sections");
check.eq(globalThis.sections_runs, 1, "a checked module section runs exactly once");
check.eq(sec.made, true, "a file with both sections is not reported malformed");
var obj = actor.spawn("sections");
check.eq([obj.program_ran, obj.module_made], [true, true], "the program section runs with $ as the module value");
check.eq(globalThis.sections_runs, 1, "spawning reuses the compiled module");
check.eq(use("endret").a, 1, "a text ending in return is a module section");
check.eq(use("endcomment").a, undefined, "the same text followed by a comment line is a program section");

// Register layers
var order = [];
function f(name, layer) {
  var fn = function () { order.push(name); };
  if (layer !== undefined) fn.layer = layer;
  return fn;
}
var reg = Register.add_cb("testreg");
reg.register(f("zero_a", 0), "a");
reg.register(f("two", 2), "b");
reg.register(f("one", 1), "c");
var rm = reg.register(f("zero_b"), "d");
vantrel.testreg();
check.eq(order, ["zero_b", "zero_a", "one", "two"], "layers run in order, the newest first among equals");
rm();
order = [];
vantrel.testreg();
check.eq(order, ["zero_a", "one", "two"], "the remover takes the function out");

// dispatch and listeners
var heard = [];
var off = vantrel.on("testevent", d => heard.push("a" + d));
vantrel.on("testevent", d => heard.push("b" + d));
vantrel.dispatch("testevent", 1);
off();
vantrel.dispatch("testevent", 2);
vantrel.dispatch("nobody_listens", 3);
check.eq(heard, ["a1", "b1", "b2"], "dispatch in registration order; on returns a remover");

// hashify
var calls = 0;
var h = function (x, y) { calls++; return x + y; }.hashify();
check.eq([h(1, 2), h(1, 5), h(2, 1), calls], [3, 3, 3, 2], "hashify caches by the first argument");

// cmd tables
var cmd = use("cmd");
var saved = vantrel.args;
var cases = [
  [["path", "game.js", "--main", "1"], {program: "game.js", main: "1"}],
  [["path", "--main", "1"], {program: true, main: "1"}],
  [["path", "--cwd", "dir", "--main", "1"], {program: true, cwd: "dir", main: "1"}],
  [["path", "spawn", "--program", "x.js", "stray", "--flag"], {program: "x.js", flag: true}]
];
for (var [argv, want] of cases) {
  cmd.process(argv);
  check.eq(vantrel.args, want, "cmd.process " + argv.join(" "));
}
vantrel.args = saved;
check.eq(cmd.decode({a: true, b: "x"}), ["--a", "--b", "x"], "decode of {a: true, b: x}");
check.eq(Object.getPrototypeOf(cmd.encode(["--__proto__", "x"])), Object.prototype, "an option cannot set the prototype");

// in-actor objects
var killed = [];
var o = actor.spawn("", {tag: "t1", garbage() { killed.push("garbage"); }});
var act = use("actor");
check.eq(act.objects_with_tag("t1").length, 1, "spawn adds the object under its tag");
o.kill();
check.eq(killed, ["garbage"], "kill calls garbage, and does nothing about input control without a controller");
check.eq(act.objects_with_tag("t1"), [], "kill removes the object from its tags");
check.eq(act.objects_with_tag("never_made"), [], "an unknown tag has no objects");
check.throws(() => act.tag_rm("never_made", o), "", "tag_rm of an unknown tag throws");
check.throws(() => o.spawn(""), "Attempting to spawn on a dead actor", "spawning on a dead object throws");
check.throws(() => actor.spawn("blob"), "Script blob is not an actor script or has no actor component",
  "a module without program section cannot be spawned");
var ticked = false;
var later = actor.spawn("");
later.delay(function () { ticked = this === later; }, 0.01);
var cancelled = actor.spawn("");
var cancelled_ran = false;
cancelled.delay(function () { cancelled_ran = true; }, 0.01);
cancelled.kill();

// doc pages
var doc = use("doc");
var subject = {};
subject.f = function (a, b) {};
subject.g = function () {};
subject.h = function (x) {};
subject.h[vantrel.DOC] = "Adds.\n:param a: first\n:param b: second\n:return: the sum";
Object.defineProperty(subject, "ro", {get() { return 1; }, enumerable: true});
subject.constructor = function () {};
subject.n = 5;
var page = doc.writeDocFile(subject, "T");
check.ok(page.startsWith("# T\n"), "the page starts with its title");
check.ok(page.includes("### f(a, b) <sub>function</sub>\n"), "parameters from the source text");
check.ok(page.includes("### g() <sub>function</sub>\n"), "no parameters gives ()");
check.ok(page.includes("### h(a, b) <sub>function</sub>\nAdds.\n\n**a**: first\n\n**b**: second\n\n\n**Returns**: the sum\n\n"),
  "a docstring with parameters and a return renders as shown");
check.ok(page.includes("### ro <sub>accessor</sub> (read only)\n"), "a getter alone is read only");
check.ok(page.includes("### n <sub>number</sub>\n"), "other values are marked by their type");
check.ok(!page.includes("constructor"), "constructor is never listed");
var plain = doc.writeDocFile({x: 1, y: {}});
check.eq(plain, "# Documentation\n\n### x <sub>number</sub>\n\n### y <sub>object</sub>\n", "an undocumented object lists headings only");
var bad = {k: function () {}};
bad.k[vantrel.DOC] = {doc: "block"};
check.throws(() => doc.writeDocFile(bad), "", "a function with a doc block fails the parameter scan");

// parseq on the actor's timers
var parseq = use("parseq");
function after(ms, value) {
  return function (callback, v) {
    var stop = $_.delay(function () { callback(value === undefined ? v : value); }, ms / 1000);
    return function cancel() { stop(); };
  };
}
function never() { return function (callback, v) { return function () {}; }; }
function failing() { return function (callback, v) { callback(undefined, "no"); }; }
var pending = 5;
function finished() { if (--pending === 0) finish(); }
parseq.sequence([after(5, 1), function (cb, v) { cb(v + 1); }])(function (v, r) {
  check.eq(v, 2, "sequence passes each value on"); finished();
}, 0);
// A limit far beyond the requestors' delays: a loaded machine may start
// them late, and only the gathering of values is checked here.
parseq.parallel([after(10, "a"), after(1, "b")], [never()], 5000, undefined)(function (v, r) {
  check.eq(v.slice(0, 2), ["a", "b"], "parallel gives the required values once they are in"); finished();
});
parseq.race([never(), after(5, "fast")])(function (v, r) {
  check.eq(v, "fast", "race gives the first success"); finished();
});
parseq.fallback([failing(), after(1, "second")])(function (v, r) {
  check.eq(v, "second", "fallback tries the next after a failure"); finished();
});
parseq.parallel_object({x: never()}, undefined, 30)(function (v, r) {
  check.ok(v === undefined && String(r.message).includes("Timeout"), "a time limit runs on the host's timers"); finished();
});
check.throws(() => parseq.sequence([5]), "parseq.sequence: Bad requestors array.", "bad requestors are refused");

function finish() {
  check.ok(ticked, "actor.delay calls with this as the object");
  check.ok(!cancelled_ran, "killing an object cancels its delayed call");
  check.done();
}
