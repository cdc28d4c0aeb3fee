// A workshop: worker actors answer jobs by reply, the results go into a save
// file in the player's own folder, and a second process of the engine
// contacts this one over the network.
var io = use("io");

var PORT = Number(vantrel.args.port) || 47390;
var JOBS = [3, 4, 5];

// The save file lives in the per-user folder, not beside the program: that
// folder becomes the write folder, and is mounted to read the last save.
var save_dir = io.prefdir("vantrel", "workshop");
io.writepath(save_dir);
io.mount(save_dir, "save");
var runs = io.exists("save/runs.txt") ? Number(io.slurp("save/runs.txt")) : 0;
console.log(`run ${runs + 1} of the workshop (saves in ${save_dir})`);

var results = [];
function hire(n) {
  $_.start(function (event) {
    if (event.type !== "actor_started") return;
    // The reply function receives the worker's answer to this very letter.
    $_.send(event.actor, {job: "square", n: n}, function (answer) {
      results.push(answer.value);
      $_.stop(event.actor);
      if (results.length === JOBS.length) all_done();
    });
  }, "worker.js");
}
JOBS.forEach(hire);

function all_done() {
  results.sort(function (a, b) { return a - b; });
  console.log(`workers answered ${results.join(", ")}`);
  io.slurpwrite("runs.txt", String(runs + 1));
  open_portal();
}

// Another process finds this one by address and port; its letter arrives
// here and the answer goes back over the same connection.
function open_portal() {
  $_.portal(function (letter) {
    console.log(`a visitor from another process asks: ${letter.question}`);
    $_.send(letter, {answer: `the workers made ${results.join(", ")}`});
    $_.delay(function () { os.exit(0); }, 0.2);
  }, PORT);
  var folder = io.realdir("main.js");
  os.createprocess([vantrel.argv[0], "visitor.js", "--cwd", folder, "--port", String(PORT)]);
  // The portal waits for its visitor; without this an idle actor is freed.
  $_.unneeded(function () {}, Infinity);
}
