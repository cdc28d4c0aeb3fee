// The frame step: the game's update hooks, then the render back end's frame.
var velm = {};
var render = use("render");
var clay = use("clay");
var input = use("input");
var emitter = use("emitter");
var os = use("os");
var tracy = use("tracy");

// The developer GUI is optional: without the module there is no menu.
var imgui;
try {
  imgui = use("imgui");
} catch (e) {
  imgui = undefined;
}

var last_step = os.now();
var timescale = 1;

velm[vantrel.DOC] = `The frame step: call step once a frame to update the game and draw it through the render module.`;

velm.start = function start() {};
velm.start[vantrel.DOC] = `Does nothing: the frame step needs no start.
:return: undefined.`;

velm.step = function step() {
  var now = os.now();
  var dt = now - last_step;
  last_step = now;
  clay.newframe();
  vantrel.appupdate(dt);
  input.procdown();
  emitter.update(dt * timescale);
  vantrel.update(dt * timescale);
  render.setup_draw();
  render.setup_hud();
  if (imgui) imgui.vantrel_menu();
  render.present();
  tracy.end_frame();
};
velm.step[vantrel.DOC] = `Step one frame: start clay's frame, call vantrel.appupdate with the seconds since the last step, run the held keys' handlers, update the particle emitters and call vantrel.update with that time, then draw the world and the HUD, run the developer menu when the GUI is present, present the frame and end the profiler's frame.
:return: undefined.`;

return velm;
