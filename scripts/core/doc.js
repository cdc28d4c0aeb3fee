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

vantrel[DOC] = {
  doc: "The engine's own object in every actor.",
  DOC: "The symbol under which documentation is kept.",
  on: "Add a listener for a dispatched name; returns a function that removes it.",
  dispatch: "Call the listeners of a name with data.",
  PATH: "The folders searched for modules, in order.",
  c_types: "The prototypes of the native classes by class name."
};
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
  assert: "Panic when a condition is falsy."
};
Register[DOC] = {
  doc: "Callback registries called by the frame loop.",
  add_cb: "Make a registry and its caller vantrel[name].",
  pull_registers: "The registry names an object has a function for.",
  register_obj: "Register an object's bound member in a registry.",
  check_registers: "Register an object in every registry it answers to."
};
