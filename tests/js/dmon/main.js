// File watching through the engine: changes made in a scratch folder of the
// working directory reach poll. The suite ends with the watch still running,
// which the exit hook stops.
var io = use_embed("io");
io.mount(io.realdir("main.js") + "/../lib", "/lib");
var check = use("lib/check.js");
check.deadline(30);

var dmon = use("dmon");
var errors = [];
os.on("error", function (e) { errors.push(String(e && e.message)); });

io.writepath(io.realdir("main.js"));
var dir = "scratch-" + Math.floor(Math.random() * 1e9);
io.mkdir(dir);

var seen = [];
function collect(c) { seen.push(c); }
function has(action, file, old) {
  return seen.some(c => c.action === action && c.file === dir + "/" + file && c.old === (old ? dir + "/" + old : ""));
}

// Polls every 10 ms until done() holds, for at most 5 s.
function wait_for(name, done, then, poll) {
  var tries = 500;
  function again() {
    (poll || function () { dmon.poll(collect); })();
    if (done()) {
      check.ok(true, name);
      then();
    } else if (--tries > 0) {
      $_.delay(again, 0.01);
    } else {
      check.ok(false, name);
      then();
    }
  }
  again();
}

var steps = [];
function next() { var s = steps.shift(); if (s) s(); else finish(); }

steps.push(function create() {
  check.ok(["watch", "unwatch", "poll"].every(k => typeof dmon[k][vantrel.DOC] === "string"),
    "the script module documents each function");
  check.eq(dmon.watch(), undefined, "watch starts");
  check.throws(() => dmon.watch(), "Already watching a directory.", "a second watch is refused");
  io.slurpwrite(dir + "/a.txt", "one");
  wait_for("a new file is a create", () => has("create", "a.txt"), next);
});

steps.push(function modify() {
  seen = [];
  io.slurpwrite(dir + "/a.txt", "two");
  wait_for("a rewritten file is a modify", () => has("modify", "a.txt"), next);
});

steps.push(function rename() {
  seen = [];
  os.system(`mv ${dir}/a.txt ${dir}/b.txt`);
  wait_for("a rename is one move with old", () => has("move", "b.txt", "a.txt"), next);
});

steps.push(function remove() {
  seen = [];
  io.rm(dir + "/b.txt");
  wait_for("a removed file is a delete", () => has("delete", "b.txt"), next);
});

steps.push(function throwing_callback() {
  seen = [];
  io.slurpwrite(dir + "/c.txt", "x");
  wait_for("an exception of the callback is reported", () => errors.includes("bad c.txt"), next, function () {
    dmon.poll(function (c) {
      collect(c);
      throw new Error("bad " + c.file.slice(dir.length + 1));
    });
  });
});

steps.push(function next_poll_works() {
  seen = [];
  io.slurpwrite(dir + "/d.txt", "x");
  wait_for("the next poll still delivers", () => has("create", "d.txt"), next);
});

function finish() {
  for (var f of ["c.txt", "d.txt"]) io.rm(dir + "/" + f);
  io.rm(dir);
  check.done();
}

next();
