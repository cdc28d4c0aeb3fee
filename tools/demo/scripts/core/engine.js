// A small demo game of actors, run until the engine's own bootstrap script
// ships: the main actor starts a second actor, which greets it by message.
var args = vantrel.argv;
var isIo = args[1] === "scripts/core/io.js";
var isGreeter = args[1] === "greeter";
var id = isIo ? "io" : isGreeter ? "greeter" : "main";
vantrel.dispatch = function () {};

// The IO actor receives every window-system event; only the main actor
// listens for the greeting.
os.register_actor(id, function (msg) {
  if (id !== "main") return;
  console.print("main actor received: " + msg.text + "\n");
  os.exit(0);
}, id === "main");

if (isIo) os.unneeded(function () {}, Infinity);
if (id === "main") {
  console.print("main actor online; starting a second actor\n");
  os.createactor([args[0], "greeter"]);
}
if (isGreeter) {
  os.delay(function () {
    os.mailbox_push("main", { text: "hello from the greeter actor" });
  }, 0.25);
}
