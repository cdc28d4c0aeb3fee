// Documentation of the native class prototypes and of some globals. Boot
// does not run it; the makedoc order does, before it writes the pages. A
// class this program does not have is skipped.
var DOC = vantrel.DOC;

function document_class(name, block) {
  var proto = vantrel.c_types[name];
  if (proto) proto[DOC] = block;
}

document_class("sprite", {doc: "A sprite: an image drawn at a transform.", color: "The tint, [r, g, b, a].", image: "The image drawn."});
document_class("transform", {doc: "A node of the transform hierarchy.", pos: "Position.", rotation: "Rotation as a quaternion.", scale: "Scale.", parent: "The parent node."});
document_class("font", {doc: "A baked font.", height: "Line height in pixels.", ascent: "Ascent in pixels.", descent: "Descent in pixels."});
document_class("datastream", {doc: "An MPEG-1 video stream.", framerate: "Frames per second.", advance: "Decode up to a number of seconds further.", seek: "Go to a time in seconds."});
document_class("rtree", {doc: "A spatial index of rects.", add: "Add an object with a rect.", delete: "Remove an object.", query: "The objects whose rects meet a rect.", size: "The number of objects."});
document_class("PHYSFS_File", {doc: "A file of the virtual file system.", close: "Close the file.", write: "Write data.", buffer: "Set the buffer size.", tell: "The position.", eof: "Whether the end is reached."});
document_class("SDL_Camera", {doc: "A camera capture device.", frame: "The newest frame as a surface.", release_frame: "Give a frame back."});
document_class("SDL_Cursor", {doc: "A mouse cursor."});
document_class("SDL_Window", {doc: "The window.", title: "The window title.", size: "The size in pixels.", fullscreen: "Whether it fills the screen."});
document_class("renderer_ctx", {doc: "The 2D renderer of the window.", clear: "Clear the target.", present: "Show the frame.", draw_color: "The drawing colour."});
document_class("SDL_Texture", {doc: "A texture of the renderer or the GPU.", width: "Width in pixels.", height: "Height in pixels."});
document_class("SDL_Surface", {doc: "An image in memory.", width: "Width in pixels.", height: "Height in pixels.", pixels: "The pixel bytes."});
document_class("SDL_GPUDevice", {doc: "The GPU device.", acquire_cmd_buffer: "A command buffer to record into."});
document_class("SDL_GPUCommandBuffer", {doc: "A GPU command buffer.", submit: "Submit the recorded commands."});
document_class("SDL_GPURenderPass", {doc: "A GPU render pass.", end: "End the pass."});
document_class("SDL_GPUComputePass", {doc: "A GPU compute pass.", end: "End the pass."});
document_class("SDL_GPUCopyPass", {doc: "A GPU copy pass.", end: "End the pass."});
document_class("SDL_GPUFence", {doc: "A GPU fence, signalled when submitted work is done."});
document_class("SDL_GPUTransferBuffer", {doc: "A GPU transfer buffer for uploads and downloads."});
document_class("SDL_GPUShader", {doc: "A GPU shader."});
document_class("SDL_GPUSampler", {doc: "A GPU sampler."});
document_class("SDL_GPUGraphicsPipeline", {doc: "A GPU graphics pipeline."});
document_class("SDL_GPUComputePipeline", {doc: "A GPU compute pipeline."});

// When the frame loop calls each callback registry.
var CALLBACKS = {
  appupdate: "once per frame, before the game's update",
  update: "once per frame, with the frame's time step",
  physupdate: "once per physics step",
  gui: "when the developer GUI is drawn",
  hud: "when the screen overlay is drawn, over the world",
  draw: "when the world is drawn",
  imgui: "inside the developer GUI's frame",
  app: "for the application's own step"
};

vantrel[DOC] = {
  doc: "The engine's own object in every actor: its arguments and identity, the module path, events and the frame callbacks.",
  DOC: "The symbol under which documentation is kept.",
  on: "Add a listener for a dispatched name; returns a function that removes it.",
  dispatch: "Call the listeners of a name with data.",
  PATH: "The folders searched for modules, in order.",
  c_types: "The prototypes of the native classes by class name.",
  argv: "The actor's command line as it was given, the program path first.",
  args: "The actor's options: one member per --option of its command line, its value or true.",
  id: "This actor's id.",
  engine_start: "Open the game's window and start the engine, from the main actor.\n:param config: The window's record: title, width and height.\n:return: The window object.",
  eval_script: "Compile and run a script text as if read from a file, keeping the compiled form of the engine's own scripts.\n:param file: The file name that errors and stacks show.\n:param text: The script.\n:return: The script's value.",
  version: "The engine's version.",
  revision: "The source revision the engine was built from."
};
for (var cb of Object.keys(CALLBACKS)) vantrel[DOC][cb] = `Call every function registered for ${cb}, ${CALLBACKS[cb]}.`;
actor[DOC] = {
  doc: "The root of the in-actor object tree.",
  spawn: "Start an in-actor object from a program file.",
  kill: "Kill the object and its underlings.",
  clear: "Kill every underling.",
  delay: "Call a function after some seconds with this set to the object.",
  toString: "The object's program file."
};
console[DOC] = {
  doc: "Logging to standard output, the log file and the profiler.",
  spam: "Log at level 0.",
  debug: "Log at level 1.",
  panic: "Log at level 5 and end the process.",
  assert: "Panic when a condition is falsy.",
  print: "Write a text to standard output as it is, with no record around it.\n:param text: The text.",
  write_log: "Append a whole record to the process's log file, .vantrel/log.txt in the write folder; without a text it only opens the file.\n:param text: The record.\n:return: Whether the log file could be written."
};
Register[DOC] = {
  doc: "Callback registries called by the frame loop.",
  add_cb: "Make a registry and its caller vantrel[name].",
  pull_registers: "The registry names an object has a function for.",
  register_obj: "Register an object's bound member in a registry.",
  check_registers: "Register an object in every registry it answers to."
};
Register[DOC].doc = `Callback registries called by the frame loop. An object spawned from a program file (actor.spawn) that has a function named after a registry is registered with it, and taken out again when the object is killed. A registry's functions run in order of their layer (a number on the function, 0 when it has none), lowest first.`;
for (var cb of Object.keys(CALLBACKS))
  Register[DOC][cb] = `The ${cb} registry, called ${CALLBACKS[cb]}. register(fn, name) adds a function and returns one that removes it; clear() removes them all.`;
