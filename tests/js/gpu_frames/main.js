// A game on the GPU back end through the program's own modules: image
// handles loading through sdl_gpu, frames stepped by velm, and a failed
// frame followed by one that draws. Pixels are checked by sdl_gpu_test.
var io = use_embed("io");
io.mount(io.realdir("main.js") + "/../lib", "/lib");
var check = use("lib/check.js");
check.deadline(60);

var render = use("render");
var gpu = use("sdl_gpu");
var graphics = use("graphics");
check.ok(render === gpu, "the game's own render module selects the GPU back end");

gpu.initialize({title: "gpu frames", width: 320, height: 240});
check.eq(vantrel.camera.size, [320, 240], "the camera takes the window's size");

var surface = graphics.make_surface([8, 8]);
surface.fill([1, 1, 0, 1]);
var image = graphics.from_surface("yellow", surface);
check.ok(Object.getPrototypeOf(image.texture) === vantrel.c_types.SDL_GPUTexture,
  "an image handle's texture is loaded by sdl_gpu");
check.eq([image.width, image.height], [8, 8], "and has the surface's size");

var velm = use("velm");
var drawn = 0;
var broken = false;
vantrel.appupdate = function (dt) {};
vantrel.update = function (dt) {};
vantrel.draw = function () {
  drawn++;
  var cmd = {type: "sprite", image: image, rect: {x: -20, y: -20, width: 40, height: 40}};
  if (broken) gpu.queue({type: "geometry", mesh: {pos: surface, indices: surface}, first_index: 0, num_indices: 6});
  gpu.queue(cmd);
};
vantrel.hud = function () {
  gpu.queue({type: "sprite", rect: {x: 0, y: 0, width: 10, height: 10}, color: [1, 0, 0, 1]});
};

var failure = "nothing thrown";
try {
  for (var i = 0; i < 3; i++) velm.step();
  broken = true;
  try {
    velm.step();
  } catch (e) {
    failure = e.message;
  }
  broken = false;
  velm.step();
} catch (e) {
  check.ok(false, "a frame threw " + e.message);
}
check.eq(failure, "could not find buffer uv on model", "a mesh without uvs fails its frame");
check.eq(drawn, 5, "every step drew, the one after the failure too");

// A game with a loop of its own opens no GUI frame; its frames still show.
try {
  gpu.setup_draw();
  gpu.setup_hud();
  gpu.present();
  gpu.present();
  check.ok(true, "frames without a GUI frame are presented");
} catch (e) {
  check.ok(false, "a frame without a GUI frame threw " + e.message);
}
check.eq(drawn, 6, "and drew");
check.done();
