// The GPU back end: draw commands queued during the frame's draw and HUD
// hooks become one frame on the GPU device, drawn into the camera's
// off-screen target with the shader set and blitted into the window.
var sdl_gpu = this;
var io = use("io");
var os = use("os");
// Taken for its input bindings, which the frame step's procdown runs.
var controller = use("controller");
var tracy = use("tracy");
var graphics = use("graphics");

// The developer GUI is optional: without the module there is no GUI.
var imgui;
try {
  imgui = use("imgui");
} catch (e) {
  imgui = undefined;
}

sdl_gpu[vantrel.DOC] = `The GPU back end of rendering: queue draw commands in vantrel.draw (the world, through vantrel.camera) and vantrel.hud (screen units, y up from the lower-left corner), then present draws them on the GPU and shows the frame in the window.
A command is {type, mesh, image, first_index, num_indices}: "sprite" commands share one quad mesh built from their rect or transform, src and color; "geometry" commands draw their own mesh {pos, uv, color, indices}.
A command's image is an SDL_GPUTexture, or anything whose texture is one (image handles and fonts when the game's render module returns sdl_gpu, whose load_texture then loads them); it is sampled with the standard sampler. A command without an image draws its vertex colours.`;

// The device and the shader format it takes, set by initialize.
var context;
var shader_type;
// Shader records by file path.
var shader_cache = {};

var render_queue = [];
var hud_queue = [];
var current_queue = render_queue;

// Kept between frames: the upload staging buffer, the standard sampler, the
// white texture commands without an image sample, the off-screen target
// while the camera keeps its size, and each queue's last sprite mesh.
var staging;
var std_sampler;
var white_texture;
var target;
var sprite_meshes = {render: undefined, hud: undefined};

var unit_transform = os.make_transform();
var sprite_model = {model: unit_transform, color: [1, 1, 1, 1]};

var CLEAR_COLOR = [62 / 255, 96 / 255, 113 / 255, 1];

if (tracy && typeof tracy.gpu_init === "function") tracy.gpu_init();

// Pipeline records: the pipeline maker reads what it knows of them; the
// other keys are kept as settings of the record.
var base_pipeline = {
  vertex: "sprite.vert",
  fragment: "sprite.frag",
  primitive: "triangle",
  fill: true,
  depth: {compare: "greater_equal", test: false, write: false, bias: 0, bias_slope_scale: 0, bias_clamp: 0},
  stencil: {
    enabled: true,
    front: {compare: "equal", fail: "keep", depth_fail: "keep", pass: "keep"},
    back: {compare: "equal", fail: "keep", depth_fail: "keep", pass: "keep"},
    test: true,
    compare_mask: 0,
    write_mask: 0
  },
  blend: {
    enabled: false, src_rgb: "zero", dst_rgb: "zero", op_rgb: "add", src_alpha: "one", dst_alpha: "zero", op_alpha: "add"
  },
  cull: "none",
  face: "cw",
  alpha_to_coverage: false,
  multisample: {count: 1, mask: 0xFFFFFFFF, domask: false},
  label: "scripted pipeline",
  target: {}
};

var sprite_blend = {
  enabled: true, src_rgb: "src_alpha", dst_rgb: "one_minus_src_alpha", op_rgb: "add",
  src_alpha: "one", dst_alpha: "zero", op_alpha: "add"
};
var sprite_pipeline = Object.create(base_pipeline);
sprite_pipeline.blend = sprite_blend;
sprite_pipeline.target = {color_targets: [{format: "rgba8", blend: sprite_blend}], depth: "d32 float s8"};

function count(list) {
  return Array.isArray(list) ? list.length : 0;
}

// spirv-cross lists storage buffers under ssbos.
function storage_buffer_count(reflection) {
  return count(reflection.ssbos) + count(reflection.separate_storage_buffers);
}

function load_shader(name) {
  var file = `shaders/${shader_type}/${name}.${shader_type}`;
  if (shader_cache[file]) return shader_cache[file];
  var reflection = JSON.parse(io.slurp(`shaders/reflection/${name}.json`));
  var shader = context.make_shader({
    code: io.slurpbytes(file),
    format: shader_type,
    stage: name.endsWith("vert") ? "vertex" : "fragment",
    num_samplers: count(reflection.separate_samplers),
    num_textures: 0,
    num_storage_buffers: storage_buffer_count(reflection),
    num_uniform_buffers: count(reflection.ubos),
    entrypoint: shader_type === "msl" ? "main0" : "main"
  });
  var record = {gpu: shader, reflection: reflection, file: name};
  shader_cache[file] = record;
  return record;
}

// A vertex input's buffer and attribute formats by its reflected type.
function input_layout(input) {
  if (input.type === "vec2") return {pitch: 8, format: "float2"};
  if (input.type === "vec3") return {pitch: 12, format: "float3"};
  if (input.type === "vec4")
    return {pitch: 16, format: String(input.name).toUpperCase().includes("COLOR") ? "color" : "float4"};
  return {pitch: 4, format: "float1"};
}

// One vertex buffer per input, not interleaved, named after the input.
function describe_vertex_input(pipeline, inputs) {
  pipeline.vertex_buffer_descriptions = [];
  pipeline.vertex_attributes = [];
  inputs.forEach(function (input, i) {
    var layout = input_layout(input);
    var name = String(input.name);
    pipeline.vertex_buffer_descriptions.push({
      slot: i, pitch: layout.pitch, input_rate: "vertex", instance_step_rate: 0,
      name: name.slice(name.lastIndexOf(".") + 1)
    });
    pipeline.vertex_attributes.push({location: input.location, buffer_slot: i, format: layout.format, offset: 0});
  });
}

function make_pipeline(pipeline) {
  if (Object.hasOwn(pipeline, "gpu")) return pipeline.gpu;
  if (typeof pipeline.vertex === "string") pipeline.vertex = load_shader(pipeline.vertex);
  if (typeof pipeline.fragment === "string") pipeline.fragment = load_shader(pipeline.fragment);
  var inputs = pipeline.vertex.reflection.inputs;
  if (Array.isArray(inputs)) describe_vertex_input(pipeline, inputs);
  pipeline.gpu = context.make_pipeline(pipeline);
  return pipeline.gpu;
}

// The slot of the first uniform block whose name ends with name.
function uniform_slot(shader, name) {
  var ubos = shader.reflection.ubos || [];
  for (var i = 0; i < ubos.length; i++) if (String(ubos[i].name).endsWith(name)) return i;
  return undefined;
}

var FLOAT_SIZES = {float: 4, vec2: 8, vec3: 12, vec4: 16, mat4: 64};

function member_size(member) {
  var size = FLOAT_SIZES[member.type];
  if (size === undefined) throw new Error("Unknown or unsupported float-based type: " + member.type);
  return size;
}

function transposed(m) {
  var t = [];
  for (var row = 0; row < 4; row++) for (var col = 0; col < 4; col++) t.push(m[col * 4 + row]);
  return t;
}

function member_numbers(name, value) {
  if (name === "model") return transposed(typeof value.array === "function" ? value.array() : value);
  return typeof value === "number" ? [value] : value;
}

// The bytes of the model block, laid out by its reflected type, from the
// values named by its members.
function model_block(shader, values) {
  var ubos = shader.reflection.ubos || [];
  var block = ubos.find(function (u) { return String(u.name).endsWith("model"); }) || ubos[ubos.length - 1];
  var members = block ? shader.reflection.types[block.type].members : [];
  var sizes = members.map(member_size);
  var bytes = new ArrayBuffer(sizes.reduce(function (a, b) { return a + b; }, 0));
  var view = new DataView(bytes);
  members.forEach(function (member, m) {
    var value = values[member.name];
    if (!value) throw new Error("Could not find " + member.name + " on supplied object");
    var numbers = member_numbers(member.name, value);
    var n = Math.min(numbers.length, sizes[m] / 4);
    for (var i = 0; i < n; i++) view.setFloat32(member.offset + 4 * i, numbers[i], true);
  });
  return bytes;
}

function bind_mesh(pass, pipeline, mesh) {
  var buffers = pipeline.vertex_buffer_descriptions.map(function (desc) {
    var array = mesh ? mesh[desc.name] : undefined;
    if (!array) throw new Error("could not find buffer " + desc.name + " on model");
    return array;
  });
  pass.bind_buffers(0, buffers);
  pass.bind_index_buffer(mesh.indices);
}

function is_gpu_texture(value) {
  return typeof value === "object" && value !== null &&
    Object.getPrototypeOf(value) === vantrel.c_types.SDL_GPUTexture;
}

// The texture a command's image stands for: the image itself, or its
// texture; none for a command without an image.
function gpu_texture_of(image) {
  if (image === undefined || image === null) return white_texture;
  if (is_gpu_texture(image)) return image;
  var texture = image.texture;
  return is_gpu_texture(texture) ? texture : undefined;
}

// The sampler bindings of an image: its texture with the standard sampler
// for the fragment shader's first image; every image the shader reads must
// be given.
function image_bindings(pipeline, image) {
  var texture = gpu_texture_of(image);
  var names = (pipeline.fragment.reflection.separate_images || []).map(function (entry) { return entry.name; });
  var material = {};
  if (texture !== undefined && names.length) material[names[0]] = {texture: texture, sampler: std_sampler};
  return names.map(function (name) {
    var entry = material[name];
    if (!entry) throw new Error("could not find all necessary images: " + name);
    return {texture: entry.texture, sampler: entry.sampler};
  });
}

// Bindings are worked out once a frame for each image: images alternating
// between draws are rebound without it.
function bind_image(pass, pipeline, image, frame_bindings) {
  var bindings = frame_bindings.get(image);
  if (bindings === undefined) {
    bindings = image_bindings(pipeline, image);
    frame_bindings.set(image, bindings);
  }
  pass.bind_samplers(false, 0, bindings);
}

// The camera's target, made anew only when its size changes.
function camera_target(cam) {
  var width = Math.trunc(cam.size[0]), height = Math.trunc(cam.size[1]);
  if (target && target.width === width && target.height === height) return target;
  var desc = {type: "2d", width: width, height: height, layers: 1, mip_levels: 1, samples: 0, sampler: true};
  target = {
    width: width,
    height: height,
    color: context.texture(Object.assign({format: "rgba8", color_target: true}, desc)),
    depth: context.texture(Object.assign({format: "d32 float s8", depth_target: true}, desc))
  };
  return target;
}

// Every array the frame draws from, in the order they are uploaded: the
// render queue's sprite mesh, its meshes, the HUD queue's sprite mesh and
// its geometry.
function frame_arrays() {
  var arrays = sprite_mesh_arrays(render_queue, "render");
  push_mesh_arrays(arrays, render_queue, function (cmd) { return cmd.type !== "sprite"; });
  arrays = arrays.concat(sprite_mesh_arrays(hud_queue, "hud"));
  push_mesh_arrays(arrays, hud_queue, function (cmd) { return cmd.type === "geometry"; });
  return arrays.filter(function (a) { return a !== undefined; });
}

// The queue's sprite mesh, in the arrays of the last frame's while they are
// large enough: they keep their GPU buffers, which the upload fills again.
function sprite_mesh_arrays(queue, which) {
  var arrays = graphics.queue_sprite_mesh(queue, sprite_meshes[which]);
  var first = queue.find(function (cmd) { return cmd && cmd.type === "sprite"; });
  if (first) sprite_meshes[which] = first.mesh;
  return arrays;
}

// The arrays of each distinct mesh of the queue's chosen commands.
function push_mesh_arrays(arrays, queue, chosen) {
  var meshes = new Set();
  for (var cmd of queue) if (cmd && cmd.mesh && chosen(cmd)) meshes.add(cmd.mesh);
  for (var mesh of meshes) arrays.push(mesh.pos, mesh.color, mesh.uv, mesh.indices);
}

function upload_frame(frame) {
  frame.upload = context.acquire_cmd_buffer();
  staging = context.upload(frame.upload, frame_arrays(), staging);
  frame.upload.submit();
  frame.upload = undefined;
}

// How many commands from i on draw as one: the same mesh and image, each
// starting where the one before ends, as a queue's sprites do.
function run_length(queue, i) {
  var first = queue[i], end = first.first_index + first.num_indices, n = 1;
  for (var next = queue[i + n]; next && next.mesh === first.mesh && next.image === first.image &&
    next.first_index === end; next = queue[i + n]) {
    end += next.num_indices;
    n++;
  }
  return {count: n, num_indices: end - first.first_index};
}

// Draws a queue's commands; last holds the mesh and image bound before.
function draw_queue(pass, queue, last) {
  for (var i = 0; i < queue.length; i++) {
    var cmd = queue[i];
    if (!cmd) continue;
    if (cmd.mesh !== last.mesh || !last.bound) {
      bind_mesh(pass, sprite_pipeline, cmd.mesh);
      last.mesh = cmd.mesh;
      last.bound = true;
    }
    if (cmd.image !== last.image || !last.imaged) {
      bind_image(pass, sprite_pipeline, cmd.image, last.bindings);
      last.image = cmd.image;
      last.imaged = true;
    }
    var run = run_length(queue, i);
    pass.draw_indexed(run.num_indices, 1, cmd.first_index, 0, 0);
    i += run.count - 1;
  }
}

function debug_group(frame, name, fn) {
  frame.cmd.push_debug_group(name);
  frame.groups++;
  fn();
  frame.cmd.pop_debug_group();
  frame.groups--;
}

function render_camera(frame, cam) {
  var t = camera_target(cam);
  upload_frame(frame);
  var cmd = frame.cmd;
  var pipeline = make_pipeline(sprite_pipeline);
  frame.pass = cmd.render_pass({
    color_targets: [{texture: t.color, mip_level: 0, layer: 0, load: "clear", store: "store", clear: CLEAR_COLOR}],
    depth_stencil: {
      texture: t.depth, clear: 1, load: "dont_care", store: "dont_care",
      stencil_load: "dont_care", stencil_store: "dont_care", clear_stencil: 0
    }
  });
  var pass = frame.pass;
  pass.bind_pipeline(pipeline);
  var vertex = sprite_pipeline.vertex;
  var transform_slot = uniform_slot(vertex, "TransformBuffer");
  var model_slot = uniform_slot(vertex, "model");
  if (transform_slot !== undefined) cmd.camera(cam, transform_slot);
  if (model_slot !== undefined) cmd.push_vertex_uniform_data(model_slot, model_block(vertex, sprite_model));
  var last = {bindings: new Map()};
  debug_group(frame, "draw", function () { draw_queue(pass, render_queue, last); });
  debug_group(frame, "hud", function () {
    if (transform_slot !== undefined) cmd.hud(cam.size, transform_slot);
    draw_queue(pass, hud_queue, last);
  });
  pass.end();
  frame.pass = undefined;
  empty_queues();
}

function empty_queues() {
  render_queue.length = 0;
  hud_queue.length = 0;
}

function show_frame(frame) {
  var cmd = frame.cmd;
  var swapchain = cmd.acquire_swapchain();
  if (!swapchain) {
    cmd.cancel();
    return;
  }
  frame.acquired = true;
  var r = vantrel.camera.draw_rect(vantrel.window.size);
  cmd.blit({
    src: target.color,
    dst: {texture: swapchain, x: r.x, y: r.y, width: r.width, height: r.height},
    load: "clear",
    filter: "nearest"
  });
  if (imgui) debug_group(frame, "imgui", function () { draw_gui(frame, swapchain); });
  cmd.submit();
}

function draw_gui(frame, swapchain) {
  try {
    imgui.prepend(frame.cmd);
  } catch (e) {
    // No GUI frame was started (a game stepping without the developer
    // menu): the frame is shown without the GUI.
    if (e instanceof InternalError) return;
    throw e;
  }
  frame.pass = frame.cmd.render_pass({color_targets: [{texture: swapchain}]});
  imgui.endframe(frame.cmd, frame.pass);
  frame.pass.end();
  frame.pass = undefined;
}

// A failed frame leaves nothing open and nothing queued: its pass ends, its
// command buffers are given up (one holding a swapchain texture cannot be
// canceled, so it is submitted), and the next frame starts afresh.
function abandon(frame) {
  var attempts = [
    function () { if (frame.pass) frame.pass.end(); },
    function () { while (frame.groups-- > 0) frame.cmd.pop_debug_group(); },
    function () { if (frame.upload) frame.upload.cancel(); },
    function () { if (frame.acquired) frame.cmd.submit(); else frame.cmd.cancel(); }
  ];
  for (var attempt of attempts) {
    try {
      attempt();
    } catch (e) {
      // The frame's own error is the one reported.
    }
  }
  empty_queues();
}

sdl_gpu.initialize = function initialize(config) {
  var version = `${vantrel.version}-${vantrel.revision}`;
  var defaults = {
    title: `Vantrel [${vantrel.version}-${vantrel.revision}]`,
    width: 1280,
    height: 720,
    icon: graphics.make_texture(io.slurpbytes("icons/moon.gif")),
    high_dpi: 0,
    alpha: 1,
    fullscreen: 0,
    sample_count: 1,
    enable_clipboard: true,
    enable_dragndrop: true,
    max_dropped_files: 1,
    swap_interval: 1,
    name: "Vantrel",
    version: version,
    identifier: "vantrel.game",
    creator: "Vantrel",
    copyright: "Made with Vantrel",
    url: "",
    type: "game"
  };
  if (config === undefined || config === null) config = {};
  Object.setPrototypeOf(config, defaults);
  vantrel.camera = use("ext/camera").make({size: [config.width, config.height]});
  vantrel.window = vantrel.engine_start(config);
  context = vantrel.window.make_gpu(false, os.platform() === "macOS" ? "metal" : "vulkan");
  context.window = vantrel.window;
  context.claim_window(vantrel.window);
  context.set_swapchain("sdr", "vsync");
  if (imgui) imgui.init(context, vantrel.window);
  shader_type = context.shader_format()[0];
  std_sampler = context.make_sampler({min_filter: "nearest", mag_filter: "nearest"});
  var white = graphics.make_surface([1, 1]);
  white.fill([1, 1, 1, 1]);
  white_texture = sdl_gpu.load_texture(white);
};
sdl_gpu.initialize[vantrel.DOC] = `Open the window as vantrel.window, make the GPU device on it ("metal" on macOS, else "vulkan") with the sdr composition and vsync, set vantrel.camera to a camera of the window's size, and start the developer GUI when its module is present.
:param config: The window record given to vantrel.engine_start; it inherits the defaults (title "Vantrel [version-revision]", width 1280, height 720, the moon icon, name "Vantrel", type "game", ...). Undefined takes them all.
:return: undefined. Errors of the window or the device are thrown.`;

sdl_gpu.queue = function queue(cmd) {
  if (Array.isArray(cmd)) for (var c of cmd) current_queue.push(c);
  else current_queue.push(cmd);
};
sdl_gpu.queue[vantrel.DOC] = `Queue draw commands for this frame, on the world queue during setup_draw and on the HUD queue during setup_hud.
:param cmd: A command {type "sprite" or "geometry", mesh, image, first_index, num_indices, ...} or an array of them.
:return: undefined.`;

sdl_gpu.setup_draw = function setup_draw() {
  current_queue = render_queue;
  vantrel.draw();
};
sdl_gpu.setup_draw[vantrel.DOC] = `Make the world queue current and call vantrel.draw, which queues the world's commands, drawn through vantrel.camera.
:return: undefined.`;

sdl_gpu.setup_hud = function setup_hud() {
  current_queue = hud_queue;
  vantrel.hud();
};
sdl_gpu.setup_hud[vantrel.DOC] = `Make the HUD queue current and call vantrel.hud, which queues commands in screen units: the camera's size, y up from the lower-left corner.
:return: undefined.`;

sdl_gpu.present = function present() {
  os.clean_transforms();
  var frame = {cmd: context.acquire_cmd_buffer(), groups: 0};
  try {
    render_camera(frame, vantrel.camera);
    show_frame(frame);
  } catch (e) {
    abandon(frame);
    throw e;
  }
};
sdl_gpu.present[vantrel.DOC] = `Draw the queued commands into the camera's picture, the world queue then the HUD over it, on the clear colour (62, 96, 113); fit the picture into the window (letterboxed in white by the camera's draw_rect), draw the developer GUI over it when a GUI frame was started (velm.step's menu starts one), and show it. Both queues are emptied.
A frame whose window has no swapchain texture is dropped. An error (a mesh lacking an array the pipeline reads, an image without a texture, the binding's refusals) is thrown after the frame is given up, so the next frame draws afresh.
:return: undefined.`;

sdl_gpu.load_texture = function load_texture(surface) {
  return context.load_texture(surface, 0);
};
sdl_gpu.load_texture[vantrel.DOC] = `Make a GPU texture of a surface's pixels, uncompressed.
:param surface: An SDL_Surface.
:return: An SDL_GPUTexture with width and height, to use as a command's image.`;

return sdl_gpu;
