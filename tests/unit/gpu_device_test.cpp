// The device and the resources it makes, on a real device; every argument
// SDL checks only in debug mode is refused before SDL sees it.
#include <gtest/gtest.h>
#include "support/gpu_device.h"

namespace {

// Adds nothing to the harness and only gives these tests a suite name. The tests use `ac` and
// script names such as `gpu`, `sprite_vert` and `flat_pipeline` without setting them up, so they
// rely on the fixture having done so.
class GpuDevice : public gpu_harness_test {};

TEST_F(GpuDevice, OneDeviceForTheProcess) {
  // The property lists are compared as text in definition order, so adding, removing or moving a
  // method on the device prototype changes the expected row. The render pass, compute pass and
  // command buffer rows check only how many names there are.
  const case_row rows[] = {
      {"win.make_gpu(false, 'vulkan')", "ReferenceError: A gpu has already been created somewhere."},
      {"gpu.shader_format().join()", "spv"},
      {"gpu.driver()", "vulkan"},
      {"Object.getOwnPropertyNames(vantrel.c_types.SDL_GPUDevice).join()",
       "claim_window,make_pipeline,compute_pipeline,set_swapchain,sort_sprite,make_sampler,load_texture,texture,"
       "make_quad,driver,make_shader,acquire_cmd_buffer,upload,wait_for_fences,query_fence,shader_format"},
      {"Object.getOwnPropertyNames(vantrel.c_types.SDL_GPUTexture).join()", "name"},
      {"Object.getOwnPropertyNames(vantrel.c_types.SDL_GPUBuffer).join()", "name"},
      {"Object.getOwnPropertyNames(vantrel.c_types.SDL_GPUCommandBuffer).length", "18"},
      {"Object.getOwnPropertyNames(vantrel.c_types.SDL_GPURenderPass).length", "11"},
      {"Object.getOwnPropertyNames(vantrel.c_types.SDL_GPUComputePass).length", "6"},
      {"gpu.set_swapchain('sdr', 'vsync')", "undefined"},
      {"gpu.set_swapchain('hdr', 'vsync')", "ReferenceError: Could not set: "},
      {"gpu.shader_format.call({})", "TypeError: SDL_GPUDevice object expected"},
  };
  // Only the first characters are compared, up to the length of the expected text, because the
  // message after "Could not set: " ends in text that the row leaves open. A result shorter than
  // the expected text still fails.
  for (const case_row &r : rows) {
    std::string got = ac.run(r.code);
    EXPECT_EQ(got.substr(0, strlen(r.expected)), r.expected) << r.code;
  }
  // Both reasons to refuse apply here, since a device exists and the caller is another actor. The
  // root actor message shows that the actor check comes first.
  EXPECT_EQ(ac.run_on_thread("win.make_gpu(false, 'vulkan')"),
            "InternalError: This can only be called from the root actor.");
}

// Arguments of the wrong kind raise a TypeError, while a well-formed request with unusable
// contents raises a ReferenceError that names the reason.
TEST_F(GpuDevice, ShadersAreCheckedBeforeSdlSeesThem) {
  // Only a real ArrayBuffer counts as code, so a typed array is refused. The 24 zero bytes are
  // long enough for a SPIR-V header but lack its magic number. The 22-byte slice starts correctly
  // but is no whole number of 32-bit words. Counts are checked against a limit for each kind of
  // resource, and 1e20 fails as too large instead of wrapping to a small number. The detach row
  // works on a copy from slice(0), so `sprite_vert` stays usable for other rows.
  const case_row rows[] = {
      {"gpu.make_shader({})", "TypeError: shader.code must be an ArrayBuffer"},
      {"gpu.make_shader(5)", "TypeError: make_shader expects an object with code, stage, num_samplers, num_textures, "
                             "num_storage_buffers, num_uniform_buffers"},
      {"gpu.make_shader()", "TypeError: make_shader expects an object with code, stage, num_samplers, num_textures, "
                            "num_storage_buffers, num_uniform_buffers"},
      {"gpu.make_shader({code: new Uint8Array(8)})", "TypeError: shader.code must be an ArrayBuffer"},
      {"gpu.make_shader({code: new ArrayBuffer(0), entrypoint: 'main'})",
       "ReferenceError: Unable to create shader: the code is empty"},
      {"gpu.make_shader({code: new ArrayBuffer(24), entrypoint: 'main'})",
       "ReferenceError: Unable to create shader: the code is no SPIR-V"},
      {"gpu.make_shader({code: sprite_vert.slice(0, 22), entrypoint: 'main'})",
       "ReferenceError: Unable to create shader: the code is no SPIR-V"},
      {"gpu.make_shader({code: sprite_vert, entrypoint: 'main', format: 'msl'})",
       "ReferenceError: Unable to create shader: the device does not take this shader format"},
      {"gpu.make_shader({code: sprite_vert, entrypoint: 'main', num_samplers: 17})",
       "ReferenceError: Unable to create shader: more than 16 samplers"},
      {"gpu.make_shader({code: sprite_vert, entrypoint: 'main', num_uniform_buffers: 5})",
       "ReferenceError: Unable to create shader: more than 4 uniform buffers"},
      {"gpu.make_shader({code: sprite_vert, entrypoint: 'main', num_textures: 1e20})",
       "ReferenceError: Unable to create shader: more than 8 storage textures"},
      {"Object.getPrototypeOf(shader(sprite_vert, 'vertex', 0, 2).gpu) === vantrel.c_types.SDL_GPUShader", "true"},
      // The code's buffer is read after every key: a getter that detaches it
      // is seen.
      {"var code = sprite_vert.slice(0); gpu.make_shader({code: code, get entrypoint() { detach(code); "
       "return 'main'; }})",
       "ReferenceError: Unable to create shader: the code's buffer is detached"},
  };
  // The array is passed as a pointer, so its length goes along; taking it from std::size means a
  // new row needs no other edit.
  expect_rows(rows, std::size(rows));
}

// Nearly all refusals share one message, so a row cannot tell which check refused it. Keep each
// refused description wrong in a single way, with flat_pipeline() without arguments as the working
// case to compare against.
TEST_F(GpuDevice, PipelinesKeepTheirShadersAndRefuseWhatSdlWouldCrashOn) {
  // State is checked only where it is used: the unknown compare name 'greater_equal' is refused
  // with the depth test on and accepted with it off, and a stencil without operations passes while
  // disabled. Enabled blending without factors or operations leaves them at the invalid value 0,
  // so it is refused. An enabled stencil needs every operation on both faces; the accepted row
  // also names a depth format with stencil bits. The object with length 1e9 has no elements and is
  // refused for its claimed length. SDL requires an instance step rate of 0.
  const case_row rows[] = {
      {"gpu.make_pipeline()", "TypeError: gpu_pipeline requires a pipeline object"},
      {"gpu.make_pipeline(4)", "TypeError: gpu_pipeline argument must be an object"},
      {"Object.getPrototypeOf(flat_pipeline()) === vantrel.c_types.SDL_GPUGraphicsPipeline", "true"},
      // No fragment shader, or a shader of the wrong stage.
      {"quad_pipeline(undefined)", "InternalError: Failed to create GPU pipeline"},
      {"quad_pipeline({gpu: 5})", "InternalError: Failed to create GPU pipeline"},
      {"quad_pipeline(shader(sprite_vert, 'vertex', 0, 2))", "InternalError: Failed to create GPU pipeline"},
      {"flat_pipeline({vertex: {}})", "InternalError: Failed to create GPU pipeline"},
      // Vertex formats: float and float1 are one float, unknown names refused.
      {"flat_pipeline({vertex_attributes: [{location: 0, buffer_slot: 0, format: 'float5'}]})",
       "InternalError: Failed to create GPU pipeline"},
      {"flat_pipeline({vertex_attributes: [{location: 0, buffer_slot: 0, format: 'float2'},"
       " {location: 1, buffer_slot: 1, format: 'float2'}, {location: 2, buffer_slot: 2, format: 'color'},"
       " {location: 3, buffer_slot: 2, format: 'float1'}]}) !== undefined",
       "true"},
      {"flat_pipeline({vertex_attributes: [{location: 0, buffer_slot: 0, format: 'float2'},"
       " {location: 1, buffer_slot: 1, format: 'float2'}, {location: 2, buffer_slot: 2, format: 'color'},"
       " {location: 3, buffer_slot: 2, format: 'float'}]}) !== undefined",
       "true"},
      // An attribute of a slot no buffer describes; two at one location.
      {"flat_pipeline({vertex_attributes: [{location: 0, buffer_slot: 5, format: 'float2'}]})",
       "InternalError: Failed to create GPU pipeline"},
      {"flat_pipeline({vertex_attributes: [{location: 0, buffer_slot: 0, format: 'float2'},"
       " {location: 0, buffer_slot: 1, format: 'float2'}]})",
       "InternalError: Failed to create GPU pipeline"},
      {"flat_pipeline({vertex_buffer_descriptions: new Array(17).fill({slot: 0, pitch: 8})})",
       "InternalError: Failed to create GPU pipeline"},
      {"flat_pipeline({vertex_buffer_descriptions: {length: 1e9}})", "InternalError: Failed to create GPU pipeline"},
      {"flat_pipeline({vertex_buffer_descriptions: [{slot: 0, pitch: 8, instance_step_rate: 2}]})",
       "InternalError: Failed to create GPU pipeline"},
      // Targets: a colour target of no format, of a depth format, too many.
      {"flat_pipeline({target: {color_targets: [{format: 'rgb8'}]}})", "InternalError: Failed to create GPU pipeline"},
      {"flat_pipeline({target: {color_targets: [{format: 'd16'}]}})", "InternalError: Failed to create GPU pipeline"},
      {"flat_pipeline({target: {color_targets: new Array(5).fill({format: 'rgba8'})}})",
       "InternalError: Failed to create GPU pipeline"},
      {"flat_pipeline({target: {color_targets: [{format: 'rgba8'}], depth: 'rgba8'}})",
       "InternalError: Failed to create GPU pipeline"},
      {"flat_pipeline({target: {color_targets: [{format: 'rgba8', blend: {enabled: true}}]}})",
       "InternalError: Failed to create GPU pipeline"},
      {"flat_pipeline({depth: {test: true, compare: 'greater_equal'}})", "InternalError: Failed to create GPU pipeline"},
      {"flat_pipeline({depth: {test: false, compare: 'greater_equal'}}) !== undefined", "true"},
      {"flat_pipeline({stencil: {enabled: true, front: {compare: 'equal'}}})",
       "InternalError: Failed to create GPU pipeline"},
      {"flat_pipeline({stencil: {enabled: false, compare_mask: 255}}) !== undefined", "true"},
      {"flat_pipeline({target: {color_targets: [{format: 'rgba8'}], depth: 'd32 float s8'},"
       " stencil: {enabled: true, front: {compare: 'equal', fail: 'keep', depth_fail: 'keep', pass: 'keep'},"
       " back: {compare: 'equal', fail: 'keep', depth_fail: 'keep', pass: 'keep'}}}) !== undefined",
       "true"},
  };
  expect_rows(rows, std::size(rows));
}

// Every vertex and pixel shader pair of the set makes a pipeline from its
// reflection alone, the way the render script makes them.
TEST_F(GpuDevice, EveryShaderPairOfTheSetMakesAPipeline) {
  // The vertex shaders of the sprite and model pairs appear with more than one fragment shader, so
  // a pairing can fail even though the same vertex shader works elsewhere.
  const char *const pairs[][2] = {{"sprite.vert", "sprite.frag"},  {"post.vert", "post.frag"},
                                  {"model.vert", "model.frag"},    {"model.vert", "model_lit.frag"},
                                  {"ps1.vert", "ps1.frag"},        {"dbgline.vert", "dbgline.frag"},
                                  {"sprite.vert", "rectangle.frag"}};
  for (const auto &pair : pairs) {
    // The script yields one text: whether the prototype is right, a comma, then each vertex buffer
    // as name:pitch. For the sprite pair that is "true,pos:8 uv:8 color:16".
    std::string code = std::string("var made = set_pipeline('") + pair[0] + "', '" + pair[1] +
                       "'); [Object.getPrototypeOf(made.gpu) === vantrel.c_types.SDL_GPUGraphicsPipeline,"
                       " made.buffers.map(b => b.name + ':' + b.pitch).join(' ')].join()";
    std::string got = ac.run(code.c_str());
    // Only the "true," part is required here. The buffer list differs from pair to pair, so it
    // goes into the failure message instead.
    EXPECT_EQ(got.substr(0, 5), "true,") << pair[0] << " " << pair[1] << ": " << got;
  }
  // Pitches are bytes per vertex: two 4-byte floats for the position and for the uv make 8 each,
  // and four for the colour make 16.
  EXPECT_EQ(ac.run("set_pipeline('sprite.vert', 'sprite.frag').buffers.map(b => b.name + ':' + b.pitch).join(' ')"),
            "pos:8 uv:8 color:16");
  // Model positions and normals have three floats, hence 12, where a sprite position has two. The
  // order of the list is checked as well.
  EXPECT_EQ(ac.run("set_pipeline('model.vert', 'model.frag').buffers.map(b => b.name + ':' + b.pitch).join(' ')"),
            "pos:12 uv:8 color:16 norm:12");
}

// The rows depend on their order: the first one creates the global `desc`, and later rows copy it
// with Object.assign and change one key, which leaves `desc` itself untouched.
TEST_F(GpuDevice, ComputePipelinesReadAFormatKey) {
  // A missing `format` is taken as SPIR-V, so the first two rows both succeed, while 'msl' is
  // refused because this device does not accept it. A thread count of 0 would dispatch no work and
  // is refused, as are 9 read-write textures against a limit of 8. Calling without an argument
  // gives the same error as a shader that is not an ArrayBuffer.
  const case_row rows[] = {
      {"var desc = {shader: fill_comp, entrypoint: 'main', num_readwrite_storage_textures: 1, threadcount_x: 8,"
       " threadcount_y: 8, threadcount_z: 1}; "
       "Object.getPrototypeOf(gpu.compute_pipeline(desc)) === vantrel.c_types.SDL_GPUComputePipeline",
       "true"},
      {"Object.getPrototypeOf(gpu.compute_pipeline(Object.assign({}, desc, {format: 'spv'}))) !== null", "true"},
      {"gpu.compute_pipeline(Object.assign({}, desc, {format: 'msl'}))",
       "ReferenceError: Could not create compute pipeline: the device does not take this shader format"},
      {"gpu.compute_pipeline(Object.assign({}, desc, {threadcount_z: 0}))",
       "ReferenceError: Could not create compute pipeline: every thread count must be at least 1"},
      {"gpu.compute_pipeline(Object.assign({}, desc, {num_readwrite_storage_textures: 9}))",
       "ReferenceError: Could not create compute pipeline: more than 8 read-write storage textures or buffers"},
      {"gpu.compute_pipeline(Object.assign({}, desc, {shader: 'code'}))",
       "ReferenceError: Could not create compute pipeline: shader must be an ArrayBuffer"},
      {"gpu.compute_pipeline()", "ReferenceError: Could not create compute pipeline: shader must be an ArrayBuffer"},
  };
  expect_rows(rows, std::size(rows));
}

TEST_F(GpuDevice, TexturesFromDescriptors) {
  // The combination works on the device but not under SDL's debug checks, so it runs only outside
  // the debug run. Its result also shows that `dim` holds width and height as a pair.
  if (!gpu_debug_run()) {
    // SDL's debug mode refuses a sampled texture that is also storage-read.
    EXPECT_EQ(ac.run("var t = gpu.texture({width: 4, height: 4, layers: 1, mip_levels: 1, format: 'rgba8',"
                     " sampler: true, read: true}); [t.width, t.height, t.dim.join(' ')].join()"),
              "4,4,4 4");
  }
  // The larger side sets the number of mip levels: 8 x 2 allows four (8, 4, 2, 1), whereas 4 x 4
  // allows three (4, 2, 1), so asking for four is refused. `samples` is SDL's enum value and not a
  // count, so 4 is out of range although four samples exist as value 2. A width of -5 saturates to
  // 0 and gets the same message as 0. Each refused row breaks one rule and keeps the other keys
  // valid, so the message identifies the check.
  const case_row rows[] = {
      {"var u = gpu.texture({width: 8, height: 2, layers: 1, mip_levels: 4, format: 'rgba8', sampler: true,"
       " color_target: true}); Object.keys(u).join()",
       "width,height,dim"},
      {"gpu.texture({width: 4, height: 4, layers: 1, mip_levels: 1, format: 'rgb8', sampler: true})",
       "ReferenceError: Unable to create texture: no texture format"},
      {"gpu.texture({width: 4, height: 4, layers: 1, mip_levels: 1, format: 'rgba8', samples: 4, color_target: true})",
       "ReferenceError: Unable to create texture: samples must be 0 to 3"},
      {"gpu.texture({width: 0, height: 4, layers: 1, mip_levels: 1, format: 'rgba8', sampler: true})",
       "ReferenceError: Unable to create texture: width, height, layers and mip levels must be at least 1"},
      {"gpu.texture({width: -5, height: 4, layers: 1, mip_levels: 1, format: 'rgba8', sampler: true})",
       "ReferenceError: Unable to create texture: width, height, layers and mip levels must be at least 1"},
      {"gpu.texture({width: 4, height: 4, layers: 1, mip_levels: 4, format: 'rgba8', sampler: true})",
       "ReferenceError: Unable to create texture: more mip levels than the size has"},
      {"gpu.texture({type: 'cube', width: 4, height: 8, layers: 6, mip_levels: 1, format: 'rgba8', sampler: true})",
       "ReferenceError: Unable to create texture: a cube is square, one sample"},
      {"gpu.texture({type: 'cube', width: 4, height: 4, layers: 1, mip_levels: 1, format: 'rgba8', sampler: true})",
       "ReferenceError: Unable to create texture: a cube has 6 layers"},
      {"gpu.texture({width: 4, height: 4, layers: 1, mip_levels: 1, format: 'd32 float', depth_target: true,"
       " color_target: true})",
       "ReferenceError: Unable to create texture: a depth texture is only a depth target or sampled"},
      {"gpu.texture({width: 4, height: 4, layers: 1, mip_levels: 1, format: 'r32 uint', sampler: true})",
       "ReferenceError: Unable to create texture: an integer texture cannot be sampled"},
      {"gpu.texture({width: 4, height: 4, layers: 1, mip_levels: 1, format: 'bc1', color_target: true})",
       "ReferenceError: Unable to create texture: the device does not support the format"},
      {"gpu.texture({type: '3d', width: 4096, height: 4, layers: 4, mip_levels: 1, format: 'rgba8', sampler: true})",
       "ReferenceError: Unable to create texture: a 3D texture is at most 2048 texels a side"},
  };
  expect_rows(rows, std::size(rows));
  // `u` was left as a global by the first row. Its script keys are only width, height and dim, so
  // the usage flags have to be read from the native object.
  JSValue u = get_global(ac.ctx, "u");
  EXPECT_EQ(js2gpu_texture(ac.ctx, u)->usage, SDL_GPU_TEXTUREUSAGE_SAMPLER | SDL_GPU_TEXTUREUSAGE_COLOR_TARGET);
  // Freed only after the usage is read, because the pointer from js2gpu_texture belongs to this
  // object.
  JS_FreeValue(ac.ctx, u);
}

TEST_F(GpuDevice, SamplersAndQuads) {
  // Missing sampler keys take defaults, so even a call without an argument makes a sampler. The
  // quad's colour buffer holds sixteen ones, which is four vertices of four channels, all white;
  // one vertex takes 16 bytes. Six indices draw the two triangles.
  const case_row rows[] = {
      {"Object.getPrototypeOf(gpu.make_sampler({min_filter: 'nearest', mag_filter: 'linear', u: 'clamp'}))"
       " === vantrel.c_types.SDL_GPUSampler",
       "true"},
      {"Object.getPrototypeOf(gpu.make_sampler()) === vantrel.c_types.SDL_GPUSampler", "true"},
      // Past what devices filter: held to 16, which the validation run checks.
      {"Object.getPrototypeOf(gpu.make_sampler({anistropy: true, max_anisotropy: 1000})) !== null", "true"},
      {"var q = gpu.make_quad(); [q.color.stride, Array.from(q.color).join(''), q.num_indices].join()",
       "16,1111111111111111,6"},
  };
  expect_rows(rows, std::size(rows));
}

// A layer difference gives just 1 or -1, but a height difference is returned as it is, so callers
// may rely on the sign and not on the size of the result.
TEST_F(GpuDevice, SortSpriteComparesLayersThenHeightThenImage) {
  // Layers are cut to integers first, so 1.9 and 1.2 tie and the height decides. The height result
  // is the second y minus the first, which puts larger y first: 20 - 10 gives 10, and a missing
  // rect counts as y 0, giving 5 - 0. Which of two different images comes first is not fixed, so
  // the row checks only that the answer is 1 or -1, flips when swapped and repeats. The last row
  // passes the method as a bare callback, so it has to work without the device as `this`.
  const case_row rows[] = {
      {"gpu.sort_sprite({layer: 1}, {layer: 0})", "1"},
      {"gpu.sort_sprite({layer: 0}, {layer: 1})", "-1"},
      // Saturated, then compared: no overflow of a difference.
      {"gpu.sort_sprite({layer: 3e9}, {layer: -3e9})", "1"},
      {"gpu.sort_sprite({layer: -2147483648}, {layer: 2147483647})", "-1"},
      {"gpu.sort_sprite({layer: 1.9}, {layer: 1.2, rect: {x: 0, y: 5, width: 1, height: 1}})", "5"},
      {"gpu.sort_sprite({rect: {x: 0, y: 10, width: 1, height: 1}}, {rect: {x: 0, y: 20, width: 1, height: 1}})", "10"},
      {"gpu.sort_sprite({rect: {x: 0, y: 10.25, width: 1, height: 1}}, {rect: {x: 0, y: 10.5, width: 1, height: 1}})",
       "0.25"},
      {"var img = {}; gpu.sort_sprite({image: img}, {image: img})", "0"},
      {"var a = {}, b = {}; var ab = gpu.sort_sprite({image: a}, {image: b}), ba = gpu.sort_sprite({image: b},"
       " {image: a}); [Math.abs(ab), ab === -ba, ab === gpu.sort_sprite({image: a}, {image: b})].join()",
       "1,true,true"},
      {"[{layer: 2}, {layer: 0, rect: {x: 0, y: 1, width: 1, height: 1}}, {layer: 0, rect: {x: 0, y: 9,"
       " width: 1, height: 1}}].sort(gpu.sort_sprite).map(s => s.layer + ':' + (s.rect ? s.rect.y : '')).join()",
       "0:9,0:1,2:"},
  };
  expect_rows(rows, std::size(rows));
}

// A resource finds its device through its own `gpu` property. Without one, name() returns
// undefined and raises no error, so both cases look the same to a script.
TEST_F(GpuDevice, NamesGoToTheDeviceInTheGpuProperty) {
  // The throwing toString reaches the caller here, unlike in the enum converters, which turn it
  // into 0. In the buffer row, `q.pos.gpu` is the buffer that exists once upload has run, and
  // `q.pos.gpu.gpu` is the device set on it, so the upload must come before either name() call.
  // Calling name on a plain object fails the class check before any property matters.
  const case_row rows[] = {
      {"var t = target(4, 4); t.name('plain')", "undefined"},
      {"t.gpu = gpu; t.name('named')", "undefined"},
      {"t.name({toString() { throw new Error('no text'); }})", "Error: no text"},
      {"var q = gpu.make_quad(); var cmd = gpu.acquire_cmd_buffer(); gpu.upload(cmd, [q.pos]); cmd.submit();"
       " q.pos.gpu.name('positions'); q.pos.gpu.gpu = gpu; q.pos.gpu.name('positions')",
       "undefined"},
      {"vantrel.c_types.SDL_GPUTexture.name.call({}, 'x')", "TypeError: SDL_GPUTexture object expected"},
  };
  expect_rows(rows, std::size(rows));
}

}  // namespace
