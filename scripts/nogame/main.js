// The placeholder game, run when the game folder holds no main.js. Drawing
// needs the UI layout module; without it the game only says what to do.
var TEXT = "No game yet! Make main.js to get started!";
console.log(TEXT);
var clay;
try {
  clay = use("clay");
} catch (e) {
  clay = undefined;
}
if (clay) {
  this.hud = function () {
    clay.draw_commands(clay.draw([600, 600], function () { clay.text(TEXT); }));
  };
}
