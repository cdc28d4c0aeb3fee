// The GPU back end script: first over a device that records its calls
// (shader files, the pipeline made from the reflection, uniform slots, the
// model block, binding, the frame's steps and a failed frame), then on the
// real device under Xvfb with the window's pixels read back.
#include <gtest/gtest.h>
#include <physfs.h>
#include <string>
#include <vector>
#include "host/convert.h"
#include "support/gpu_device.h"
#include "support/script_module_support.h"
#include "support/script_test.h"

namespace {

// What the back end takes through use, over the built core archive's
// shaders and icons: io as it is but serving served_files first and noting
// reads, os with a settable platform, and the real graphics and camera
// scripts.
const char *const HOST = R"js(
var real_io = use_embed("io");
real_io.mount(CORE, "/");
globalThis.reads = [];
globalThis.served_files = {};
globalThis.platform = "Linux";
loaded_modules.io = {
  slurp(path) { reads.push(path); return path in served_files ? served_files[path] : real_io.slurp(path); },
  slurpbytes(path) { reads.push(path); return real_io.slurpbytes(path); }
};
globalThis.real_io = real_io;
// A shader's reflection served changed by edit(reflection).
globalThis.edit_reflection = function (name, edit) {
  var file = "shaders/reflection/" + name + ".json";
  var r = JSON.parse(real_io.slurp(file));
  edit(r);
  served_files[file] = JSON.stringify(r);
};
loaded_modules.os = Object.create(os);
loaded_modules.os.platform = function () { return platform; };
loaded_modules.resources = {find_image(name) { return undefined; }, find_font(name) { return undefined; }};
loaded_modules.controller = {};
globalThis.profiled = [];
loaded_modules.tracy = {gpu_init() { profiled.push("gpu_init"); }};
"ok"
)js";

// Gives an empty string on success, else the text of the step that failed, and stops there. The
// order matters: HOST mounts the CORE path, and the modules it puts in loaded_modules have to be
// there before the graphics and camera scripts load.
std::string load_host(actor_context &ac) {
  // PhysFS holds one state for the whole process, and PHYSFS_init fails when it is already up.
  // Several contexts are opened in one run, so the first one initializes it and the later ones
  // skip this.
  if (!PHYSFS_isInit()) PHYSFS_init(nullptr);
  std::string r = set_up_script_host(ac);
  if (r != "ok") return r;
  // HOST calls real_io.mount(CORE, "/"), so the global has to exist before HOST runs.
  set_global(ac.ctx, "CORE", JS_NewString(ac.ctx, VANTREL_BINARY_DIR "/core"));
  // The last expression of HOST is "ok", so any other text means the script did not reach its end.
  if ((r = ac.run(HOST)) != "ok") return r;
  // The two helpers report success differently: run gives the script's last value, here "ok",
  // while load_script_module gives an empty string.
  if (!(r = load_script_module(ac, "graphics", "use_embed('graphics')")).empty()) return r;
  if (!(r = load_script_module(ac, "ext/camera", "({})")).empty()) return r;
  return "";
}

// A geometry command over a two-triangle quad, its arrays named as given.
const char *const QUAD = R"js(
// A GPU data array: a typed array with its layout as own properties.
globalThis.data_array = function (Type, values, elements, index) {
  var a = new Type(values);
  a.stride = a.BYTES_PER_ELEMENT * elements;
  a.elen = a.BYTES_PER_ELEMENT;
  a.index = !!index;
  return a;
};
globalThis.quad = function (keys, pos, color) {
  var c = color || [1, 1, 1, 1];
  var mesh = {pos: data_array(Float32Array, pos || [0, 0, 10, 0, 0, 10, 10, 10], 2),
    uv: data_array(Float32Array, [0, 1, 1, 1, 0, 0, 1, 0], 2),
    color: data_array(Float32Array, c.concat(c, c, c), 4),
    indices: data_array(Uint16Array, [0, 2, 1, 2, 3, 1], 1, true)};
  for (var k of keys || []) delete mesh[k];
  return mesh;
};
globalThis.geometry = function (mesh, image) {
  return {type: "geometry", mesh: mesh, image: image, first_index: 0, num_indices: 6};
};
)js";

// A context's back end over the recording device, the given code run before
// it loads, initialized with config: empty on success, else what went wrong.
std::string open_back_end(actor_context &ac, const std::string &before,
                          const char *config = "{width: 320, height: 240}") {
  // Runs in four steps: the host, the recording device with the test's own code, the sdl_gpu
  // script, then initialize. The test's code comes after the stubs so that it can set fields such
  // as stub.formats or call edit_reflection, and before sdl_gpu loads so that the script meets the
  // changed world from its first line.
  std::string r = load_host(ac);
  if (!r.empty()) return r;
  // The stubs, QUAD and the test's code run as one script. The semicolons let an empty or
  // unterminated snippet be pasted in, and the closing 'ok' is the value of a run in which nothing
  // threw.
  std::string stubs = read_source("tests/fixtures/gpu/stub_device.js") + QUAD + "; " + before + "; 'ok'";
  if ((r = ac.run(stubs.c_str())) != "ok") return r;
  if (!(r = load_script_module(ac, "sdl_gpu", "({})")).empty()) return r;
  // The config is pasted in as JavaScript source, not passed as a value, so it must be the text of
  // an object literal such as {width: 200, title: 'mine'}.
  std::string init = std::string(
                         "globalThis.gpu_back_end = use('sdl_gpu'); "
                         "gpu_back_end.initialize(") +
                     config + "); 'ok'";
  r = ac.run(init.c_str());
  // Turns the script's "ok" into the empty string that callers compare against; any other text
  // passes through as the failure.
  return r == "ok" ? "" : r;
}

// A frame whose hooks queue nothing.
const char *const EMPTY_FRAME =
    "vantrel.draw = vantrel.hud = function () {}; gpu_back_end.setup_draw();"
    " gpu_back_end.setup_hud(); gpu_back_end.present(); 'ok'";

// The back end over the recording device, started by start.
class GpuScript : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so recorded calls, cached shaders and changed
  // stubs do not pass from one test to the next. Tests that walk a table of setups leave this one
  // unused and open a context per row.
  actor_context ac;

  // ASSERT_EQ returns from the function it stands in without a value, so this has to be a void
  // function and cannot hand the error text back.
  void start(const std::string &before = "", const char *config = "{width: 320, height: 240}") {
    ASSERT_EQ(open_back_end(ac, before, config), "");
  }

  // One frame: the draw and HUD hooks queue the given commands.
  std::string frame(const std::string &draw, const std::string &hud = "") {
    // The arguments become the bodies of the two hooks, so they are statements, not expressions.
    // Both setup calls come before present, and the result is 'drawn' only if none of the three
    // threw; tests therefore assert on that text before they look at the calls.
    std::string code = "vantrel.draw = function () { " + draw + " }; vantrel.hud = function () { " + hud +
                       " }; gpu_back_end.setup_draw(); gpu_back_end.setup_hud(); "
                       "gpu_back_end.present(); 'drawn'";
    return ac.run(code.c_str());
  }

  // Takes the recorded calls and leaves the list empty, so a test calls it once after start() to
  // drop what initialize recorded, and again after a frame to get that frame alone. Entries are
  // JSON text: a call with arguments is an array such as ["submit","cmd1"], one without is a
  // quoted name such as "end".
  std::vector<std::string> calls() {
    std::vector<std::string> out;
    JSValue list = ac.eval("take_calls()");
    int n = js_arrlen(ac.ctx, list);
    for (int i = 0; i < n; i++) {
      // The element comes back as a new reference, which is released after its text is copied; the
      // list itself is released after the loop.
      JSValue v = JS_GetPropertyUint32(ac.ctx, list, i);
      out.push_back(ac.text(v));
      JS_FreeValue(ac.ctx, v);
    }
    JS_FreeValue(ac.ctx, list);
    return out;
  }

  int count_of(const std::vector<std::string> &list, const std::string &entry) {
    int n = 0;
    // The comparison adds 1 or 0. It is on the whole entry, so the quotes and arguments have to
    // match exactly: ["submit","cmd1"] does not count as ["submit","cmd2"].
    for (const std::string &s : list) n += s == entry;
    return n;
  }
};

// Both rows offer the same two formats in a different order, so what is tested is that the first
// one listed wins. The entry point follows the format: SPIR-V keeps main, while the MSL that
// spirv-cross writes calls it main0, as main is reserved there.
TEST_F(GpuScript, TheShaderFormatPicksTheFileAndEntryPoint) {
  const struct {
    const char *formats, *file, *entry;
  } rows[] = {{"['msl', 'spv']", "shaders/msl/sprite.vert.msl", "main0"},
              {"['spv', 'msl']", "shaders/spv/sprite.vert.spv", "main"}};
  for (const auto &r : rows) {
    // Shaders are cached by the back end, so a context shared between the rows could answer the
    // second row with the first row's format.
    actor_context fresh;
    ASSERT_EQ(open_back_end(fresh, std::string("stub.formats = ") + r.formats), "");
    ASSERT_EQ(fresh.run(EMPTY_FRAME), "ok");
    EXPECT_EQ(fresh.run((std::string("reads.includes('") + r.file + "')").c_str()), "true") << r.file;
    std::string shaders = fresh.run(
        "JSON.stringify(calls.filter(c => c[0] === "
        "'make_shader').map(c => c[1]))");
    // The search text spans two neighbouring keys, so it ties the entry point to its stage. It
    // relies on JSON.stringify keeping the order in which the description's keys were set.
    EXPECT_NE(shaders.find(std::string("\"stage\":\"vertex\",\"entrypoint\":\"") + r.entry + "\""), std::string::npos)
        << shaders;
    EXPECT_NE(shaders.find(std::string("\"stage\":\"fragment\",\"entrypoint\":\"") + r.entry + "\""), std::string::npos)
        << shaders;
  }
}

TEST_F(GpuScript, ShadersAreDescribedByTheirReflectionAndCachedByPath) {
  start();
  ASSERT_EQ(frame(""), "drawn");
  // The second frame is what tests the cache: without it the list below would hold four shaders
  // instead of two.
  ASSERT_EQ(frame(""), "drawn");
  // The byte counts are asked of real_io, not of the recording io module, so the test follows
  // whatever size the built shaders have and leaves reads alone. The vertex stage has two uniform
  // buffers, the camera's and the model's; the fragment stage has one sampler and no uniforms.
  EXPECT_EQ(ac.run("JSON.stringify(calls.filter(c => c[0] === 'make_shader').map(c "
                   "=> c[1]))"),
            "[{\"format\":\"spv\",\"stage\":\"vertex\",\"entrypoint\":\"main\","
            "\"bytes\":" +
                ac.run("real_io.slurpbytes('shaders/spv/sprite.vert.spv').byteLength") +
                ",\"num_samplers\":0,\"num_textures\":0,\"num_storage_buffers\":0,"
                "\"num_uniform_buffers\":2},"
                "{\"format\":\"spv\",\"stage\":\"fragment\",\"entrypoint\":\"main\","
                "\"bytes\":" +
                ac.run("real_io.slurpbytes('shaders/spv/sprite.frag.spv').byteLength") +
                ",\"num_samplers\":1,\"num_textures\":0,\"num_storage_buffers\":0,"
                "\"num_uniform_buffers\":0}]");
  // Two frames have been drawn by now, so a count of one means the pipeline is kept along with its
  // shaders.
  EXPECT_EQ(ac.run("calls.filter(c => c[0] === 'make_pipeline').length"), "1");
}

// spirv-cross lists storage buffers under ssbos; each is counted.
TEST_F(GpuScript, StorageBuffersOfTheReflectionAreCounted) {
  // The edit replaces the whole ssbos array, so the count is two whatever the built reflection
  // lists. Only the fragment shader's file is changed; the vertex stage has to stay at zero, which
  // gives "0,2".
  start(
      "edit_reflection('sprite.frag', function (r) {"
      " r.ssbos = [{type: '_9', name: 'lights', block_size: 16, set: 2, "
      "binding: 1},"
      "   {type: '_9', name: 'tiles', block_size: 16, set: 2, binding: 2}];"
      "})");
  ASSERT_EQ(frame(""), "drawn");
  EXPECT_EQ(ac.run("calls.filter(c => c[0] === 'make_shader').map(c => "
                   "c[1].num_storage_buffers).join()"),
            "0,2");
}

TEST_F(GpuScript, TheSpritePipelineTakesOneBufferPerReflectedInput) {
  start();
  ASSERT_EQ(frame(""), "drawn");
  // The attributes are not interleaved: each has a buffer of its own, and the pitch is the size of
  // one element. Two floats of 4 bytes make 8 for pos and uv, four make 16 for color.
  EXPECT_EQ(ac.run("JSON.stringify(made_pipeline.vertex_buffer_descriptions)"),
            "[{\"slot\":0,\"pitch\":8,\"input_rate\":\"vertex\",\"instance_"
            "step_rate\":0,\"name\":\"pos\"},"
            "{\"slot\":1,\"pitch\":8,\"input_rate\":\"vertex\",\"instance_step_"
            "rate\":0,\"name\":\"uv\"},"
            "{\"slot\":2,\"pitch\":16,\"input_rate\":\"vertex\",\"instance_"
            "step_rate\":0,\"name\":\"color\"}]");
  // As each buffer holds a single attribute, the offsets are all 0 and buffer_slot is what tells
  // them apart. The third has the format "color" where a plain four-float input has "float4".
  EXPECT_EQ(ac.run("JSON.stringify(made_pipeline.vertex_attributes)"),
            "[{\"location\":0,\"buffer_slot\":0,\"format\":\"float2\",\"offset\":0},"
            "{\"location\":1,\"buffer_slot\":1,\"format\":\"float2\",\"offset\":0},"
            "{\"location\":2,\"buffer_slot\":2,\"format\":\"color\",\"offset\":0}]");
  // The colour factors mix source and target by the source's alpha, while alpha itself uses one
  // and zero: the target's alpha is replaced by the source's, not blended.
  EXPECT_EQ(ac.run("JSON.stringify([made_pipeline.blend, made_pipeline.target.depth,"
                   " made_pipeline.target.color_targets[0].format, "
                   "made_pipeline.label, made_pipeline.face])"),
            "[{\"enabled\":true,\"src_rgb\":\"src_alpha\",\"dst_rgb\":\"one_minus_"
            "src_alpha\",\"op_rgb\":\"add\","
            "\"src_alpha\":\"one\",\"dst_alpha\":\"zero\",\"op_alpha\":\"add\"},"
            "\"d32 float s8\",\"rgba8\","
            "\"scripted pipeline\",\"cw\"]");
}

// Input types and names of our own reflection files' kinds.
TEST_F(GpuScript, InputLayoutFollowsTypeAndName) {
  // The locations are out of order on purpose, so that slot and location cannot be mistaken for
  // each other: the slot is the input's place in the list, the location is taken from the
  // reflection. The names cover one prefix, two prefixes and none.
  start(
      "edit_reflection('sprite.vert', function (r) {"
      " r.inputs = [{type: 'vec3', name: 'input.norm', location: 3}, {type: "
      "'vec4', name: 'in.var.COLOR0', location: 1},"
      "   {type: 'vec4', name: 'input.tint', location: 0}, {type: 'float', "
      "name: 'weight', location: 2}];"
      "})");
  ASSERT_EQ(frame(""), "drawn");
  // A buffer's name is what follows the last dot: "input.norm" gives norm, "in.var.COLOR0" gives
  // COLOR0, and "weight" stays whole. The name is also the key under which the mesh's array is
  // looked up.
  EXPECT_EQ(ac.run("JSON.stringify(made_pipeline.vertex_buffer_descriptions.map(d => "
                   "[d.slot, d.pitch, d.name]))"),
            "[[0,12,\"norm\"],[1,16,\"COLOR0\"],[2,16,\"tint\"],[3,4,\"weight\"]]");
  // COLOR0 and tint are both vec4, yet only the first becomes "color": the name decides that, in
  // either case of letters. The first entry reads as location 3 fed from slot 0 with three floats.
  EXPECT_EQ(ac.run("JSON.stringify(made_pipeline.vertex_attributes.map(a => "
                   "[a.location, a.buffer_slot, a.format]))"),
            "[[3,0,\"float3\"],[1,1,\"color\"],[0,2,\"float4\"],[2,3,\"float1\"]]");
}

// The slot of a block is the first whose name ends with the wanted one.
TEST_F(GpuScript, UniformSlotsComeFromTheBlockNames) {
  // The rows keep the shader's own blocks, swap them, and then rename both. After the swap the
  // camera has to move to slot 1 and the model to slot 0, which shows that the slot is found by
  // name and not by a fixed position.
  const struct {
    const char *ubos, *camera, *model;
  } rows[] = {
      {"[r.ubos[0], r.ubos[1]]", "[\"camera\",0,[320,240]]", "[\"push_vertex_uniform_data\",1,80]"},
      {"[r.ubos[1], r.ubos[0]]", "[\"camera\",1,[320,240]]", "[\"push_vertex_uniform_data\",0,80]"},
      {"[Object.assign({}, r.ubos[0], {name: 'type.TransformBuffer'}), "
       "Object.assign({}, r.ubos[1], {name: 'type.model'})]",
       "[\"camera\",0,[320,240]]", "[\"push_vertex_uniform_data\",1,80]"},
  };
  for (const auto &row : rows) {
    actor_context fresh;
    ASSERT_EQ(open_back_end(fresh,
                            std::string("edit_reflection('sprite.vert', function (r) { r.ubos = ") + row.ubos + "; })"),
              "");
    ASSERT_EQ(fresh.run(EMPTY_FRAME), "ok");
    // The hud entries are gathered too, though no row checks them: they appear in the message when
    // one of the searches below fails.
    std::string seen = fresh.run(
        "JSON.stringify(calls.filter(c => c[0] === "
        "'camera' || c[0] === 'hud' ||"
        " c[0] === 'push_vertex_uniform_data'))");
    EXPECT_NE(seen.find(row.camera), std::string::npos) << row.ubos << ": " << seen;
    EXPECT_NE(seen.find(row.model), std::string::npos) << row.ubos << ": " << seen;
  }
}

// The unit transform is made through os.make_transform; here it is moved,
// so its transposition shows: the translation lands in the last column.
TEST_F(GpuScript, TheModelBlockIsTheTransposedMatrixThenTheColour) {
  // The original function is kept in make before the replacement is stored, else the new one would
  // call itself. This has to happen before sdl_gpu loads, which is why it goes in through start().
  start(
      "var make = os.make_transform; loaded_modules.os.make_transform = "
      "function () {"
      " var t = make(); t.pos = [5, 6, 7]; t.scale = [2, 3, 4]; return t; }");
  ASSERT_EQ(frame(""), "drawn");
  // Twenty floats: four groups of four for the matrix, then the colour, white. The scales 2, 3 and
  // 4 lie on the diagonal and the position 5, 6, 7 ends the first three groups, at indices 3, 7
  // and 11; untransposed it would be at 12, 13 and 14.
  EXPECT_EQ(ac.run("Array.from(new Float32Array(pushed_model)).join()"), "2,0,0,5,0,3,0,6,0,0,4,7,0,0,0,1,1,1,1,1");
}

TEST_F(GpuScript, EachFailureHasItsMessage) {
  // The first two rows break a member of the model block through the reflection and need no
  // command, since that block is pushed even for an empty frame. The last two leave the shaders
  // alone and queue a bad command: a mesh without uv, and an image whose texture is not one.
  const struct {
    const char *setup, *draw, *message;
  } rows[] = {
      {"edit_reflection('sprite.vert', function (r) {"
       " r.types[r.ubos[1].type].members[1].type = 'ivec4';"
       "})",
       "", "Unknown or unsupported float-based type: ivec4"},
      {"edit_reflection('sprite.vert', function (r) {"
       " r.types[r.ubos[1].type].members[1].name = 'tint';"
       "})",
       "", "Could not find tint on supplied object"},
      {"", "gpu_back_end.queue(geometry(quad(['uv'])))", "could not find buffer uv on model"},
      {"", "gpu_back_end.queue(geometry(quad(), {texture: 'not a texture'}))",
       "could not find all necessary images: diffuse"},
  };
  for (const auto &row : rows) {
    actor_context fresh;
    ASSERT_EQ(open_back_end(fresh, row.setup), "");
    // Only present stands inside thrown, which gives back the message of the error it catches, so
    // the setup calls have to succeed for every row.
    std::string code = std::string("vantrel.draw = function () { ") + row.draw +
                       " }; vantrel.hud = function () {}; "
                       "gpu_back_end.setup_draw(); gpu_back_end.setup_hud();"
                       " thrown(() => gpu_back_end.present())";
    EXPECT_EQ(fresh.run(code.c_str()), row.message);
  }
}

// A frame that throws leaves no pass open, gives up its command buffer and
// its commands, so the next frame draws.
TEST_F(GpuScript, AFailedFrameIsGivenUpAndTheNextDraws) {
  start();
  calls();
  // The good geometry comes first and the one without uv second, so the error strikes inside the
  // pass, after something has been drawn. That is the hard case: a pass and a debug group are open
  // and a command buffer is recorded but not submitted.
  EXPECT_EQ(ac.run("vantrel.draw = function () { gpu_back_end.queue([geometry(quad()), "
                   "geometry(quad(['uv']))]); };"
                   " vantrel.hud = function () {}; gpu_back_end.setup_draw(); "
                   "gpu_back_end.setup_hud();"
                   " thrown(() => gpu_back_end.present())"),
            "could not find buffer uv on model");
  std::vector<std::string> failed = calls();
  EXPECT_EQ(count_of(failed, "\"end\""), 1);
  // Every pop is counted but only the draw group's pushes, so the two agree only if the group was
  // closed and the HUD's group was not reached.
  EXPECT_EQ(count_of(failed, "[\"push_debug_group\",\"draw\"]"), count_of(failed, "\"pop_debug_group\""));
  // cmd1 is the frame's own command buffer, the one its render pass is recorded on; cmd2 is the
  // one that carries the uploads.
  EXPECT_EQ(count_of(failed, "[\"cancel\",\"cmd1\"]"), 1);
  // The first geometry was drawn before the second failed.
  EXPECT_EQ(count_of(failed, "[\"draw_indexed\",6,1,0]"), 1);
  ASSERT_EQ(frame("gpu_back_end.queue(geometry(quad()))"), "drawn");
  std::vector<std::string> next = calls();
  EXPECT_EQ(count_of(next, "[\"draw_indexed\",6,1,0]"), 1) << "only the new frame's command is drawn";
  // Command buffers are numbered on across frames. The failed frame used cmd1 and cmd2, so cmd3 is
  // the new frame's own buffer.
  EXPECT_EQ(count_of(next, "[\"submit\",\"cmd3\"]"), 1);
}

// Once the swapchain texture is had the command buffer cannot be canceled:
// a failure after it submits the buffer instead.
TEST_F(GpuScript, AFrameFailingAfterTheSwapchainIsSubmitted) {
  start();
  calls();
  EXPECT_EQ(ac.run("vantrel.camera.draw_rect = function () { throw new "
                   "Error('no rect'); };"
                   " vantrel.draw = vantrel.hud = function () {}; "
                   "gpu_back_end.setup_draw(); gpu_back_end.setup_hud();"
                   " thrown(() => gpu_back_end.present())"),
            "no rect");
  std::vector<std::string> failed = calls();
  EXPECT_EQ(count_of(failed, "[\"submit\",\"cmd2\"]"), 1);
  EXPECT_EQ(count_of(failed, "[\"cancel\",\"cmd2\"]"), 0);
}

TEST_F(GpuScript, EmptyQueuesStillBeginAndEndThePass) {
  start();
  calls();
  ASSERT_EQ(frame(""), "drawn");
  std::vector<std::string> c = calls();
  // The upload buffer is submitted before the render pass begins, so the data is queued ahead of
  // the draws that read it. The frame's buffer, cmd1, is submitted last, after the blit to the
  // swapchain. The HUD sets its own projection in the same uniform slot the camera used.
  std::vector<std::string> want = {"[\"upload\",\"cmd2\",0]",
                                   "[\"submit\",\"cmd2\"]",
                                   "[\"render_pass\",\"cmd1\"]",
                                   "[\"bind_pipeline\",\"scripted pipeline\"]",
                                   "[\"camera\",0,[320,240]]",
                                   "[\"push_vertex_uniform_data\",1,80]",
                                   "[\"push_debug_group\",\"draw\"]",
                                   "\"pop_debug_group\"",
                                   "[\"push_debug_group\",\"hud\"]",
                                   "[\"hud\",0,[320,240]]",
                                   "\"pop_debug_group\"",
                                   "\"end\"",
                                   "\"acquire_swapchain\"",
                                   "[\"blit\",0,0,320,240,\"clear\",\"nearest\"]",
                                   "[\"submit\",\"cmd1\"]"};
  std::vector<std::string> drawn;
  // The first frame also creates shaders, a pipeline and its target textures. Those entries are
  // left out here so that the list holds just the steps of drawing.
  for (const std::string &s : c)
    if (s.rfind("[\"make_", 0) != 0 && s.rfind("[\"texture\"", 0) != 0) drawn.push_back(s);
  EXPECT_EQ(drawn, want);
}

TEST_F(GpuScript, WithoutASwapchainTextureTheFrameIsDropped) {
  start("stub.swapchain = false");
  calls();
  ASSERT_EQ(frame(""), "drawn");
  std::vector<std::string> c = calls();
  // No swapchain texture was handed out, so the frame's buffer may still be canceled, and it is
  // canceled instead of submitted. The frame still counts as drawn: no error reaches the script.
  EXPECT_EQ(count_of(c, "[\"cancel\",\"cmd1\"]"), 1);
  EXPECT_EQ(count_of(c, "[\"submit\",\"cmd1\"]"), 0);
}

// The target is made anew only when the camera's size changes.
TEST_F(GpuScript, TheTargetIsKeptWhileTheCameraKeepsItsSize) {
  start();
  // A target is two textures, colour and depth, so a new one shows as 2. The second and fourth
  // rows change nothing and must make none, the fourth against the size set in the third.
  const struct {
    const char *before;
    int made;
  } rows[] = {{"", 2}, {"", 0}, {"vantrel.camera.size = [100, 50]", 2}, {"", 0}};
  for (const auto &r : rows) {
    ASSERT_EQ(ac.run((std::string(r.before) + "; 'ok'").c_str()), "ok");
    calls();
    ASSERT_EQ(frame(""), "drawn");
    std::vector<std::string> c = calls();
    int made = 0;
    // Any texture made during the frame is counted, whatever its size or format, so a needless one
    // of another kind would show here as well.
    for (const std::string &s : c) made += s.rfind("[\"texture\"", 0) == 0;
    EXPECT_EQ(made, r.made) << r.before;
  }
  EXPECT_EQ(ac.run("JSON.stringify(calls)"), "[]");
}

// Commands without an image sample the white texture; the others bind their
// texture with the standard sampler, only when it changes.
TEST_F(GpuScript, ImagesBindTheirTextureWithTheStandardSampler) {
  start();
  calls();
  // All four commands share the mesh m, so its index buffer is bound once. The last names the same
  // texture inside an image object instead of directly, which covers both forms an image can take.
  ASSERT_EQ(frame("var t = device.texture({format: 'rgba8', width: 4, height: "
                  "4, name: 'tex'});"
                  " var m = quad(); gpu_back_end.queue([geometry(m), "
                  "geometry(m, t), geometry(m, t),"
                  " geometry(m, {texture: t})]);"),
            "drawn");
  std::vector<std::string> binds;
  for (const std::string &s : calls())
    if (s.rfind("[\"bind_samplers\"", 0) == 0 || s == "\"bind_index_buffer\"") binds.push_back(s);
  // Four commands give three sampler binds: the white texture, then t, nothing for the repeated t,
  // then a bind for the wrapped t, since that image is a different object even though its texture
  // is the same.
  std::vector<std::string> want = {"\"bind_index_buffer\"", "[\"bind_samplers\",false,0,[[\"loaded 1x1\",true]]]",
                                   "[\"bind_samplers\",false,0,[[\"tex\",true]]]",
                                   "[\"bind_samplers\",false,0,[[\"tex\",true]]]"};
  EXPECT_EQ(binds, want);
  EXPECT_EQ(ac.run("JSON.stringify(calls.length)"), "0");
}

// Consecutive sprites of one image are one draw; another image, or a
// command between them, starts another.
TEST_F(GpuScript, SpriteCommandsShareOneMeshUploadedFirst) {
  start();
  calls();
  ASSERT_EQ(frame("var t = device.texture({format: 'rgba8', width: 4, height: "
                  "4, name: 'tex'});"
                  " var sprite = function (x, image) { return {type: 'sprite', "
                  "image: image,"
                  "   rect: {x: x, y: 0, width: 4, height: 4}}; };"
                  " gpu_back_end.queue([sprite(0), sprite(8), sprite(16), "
                  "sprite(24, t), sprite(32, t), sprite(40)])",
                  "gpu_back_end.queue({type: 'sprite', rect: {x: 1, y: 1, "
                  "width: 2, height: 2}})"),
            "drawn");
  std::vector<std::string> c = calls();
  // Two meshes of four arrays each, pos, uv, color and indices, make eight buffers: one mesh for
  // the draw queue and one for the HUD.
  EXPECT_EQ(count_of(c, "[\"upload\",\"cmd2\",8]"), 1);
  std::vector<std::string> draws;
  for (const std::string &s : c)
    if (s.rfind("[\"draw_indexed\"", 0) == 0) draws.push_back(s);
  // A sprite takes 6 indices. Three without an image give 18 from index 0, two with t give 12 from
  // 18, and the last gives 6 from 30. The HUD's sprite starts at 0 again because its mesh is
  // separate.
  std::vector<std::string> want = {"[\"draw_indexed\",18,1,0]", "[\"draw_indexed\",12,1,18]",
                                   "[\"draw_indexed\",6,1,30]", "[\"draw_indexed\",6,1,0]"};
  EXPECT_EQ(draws, want);
  EXPECT_EQ(count_of(c, "\"bind_index_buffer\""), 2) << "the HUD's mesh is another";
}

// A queue's sprite mesh fills last frame's arrays while they are large
// enough, so their GPU buffers are kept; more sprites get new ones.
TEST_F(GpuScript, SpriteMeshArraysAreKeptBetweenFrames) {
  start();
  ASSERT_EQ(ac.run("globalThis.sprites = function (n) { var list = [];"
                   " for (var i = 0; i < n; i++) list.push({type: 'sprite', "
                   "rect: {x: i, y: 0, width: 1, height: 1}});"
                   " return list; }; globalThis.pos_of = []; 'ok'"),
            "ok");
  // Three sprites allocate, three again reuse, two fit in the space for three, and four outgrow
  // it; the last row shows that the larger arrays are then kept in turn.
  const struct {
    int sprites;
    const char *same_as_before;
  } rows[] = {{3, "false"}, {3, "true"}, {2, "true"}, {4, "false"}, {4, "true"}};
  for (const auto &r : rows) {
    // The list is stored in vantrel.seen because the back end sets the mesh on the command objects
    // themselves, where the test can read it after the frame.
    std::string draw =
        "var list = sprites(" + std::to_string(r.sprites) + "); gpu_back_end.queue(list); vantrel.seen = list;";
    ASSERT_EQ(frame(draw), "drawn");
    // Identity is compared, not content, since keeping the same array object is the point. On the
    // first row pos_of is empty, so the lookup gives undefined and the answer is "false".
    EXPECT_EQ(ac.run("var pos = vantrel.seen[0].mesh.pos; var same = pos === "
                     "pos_of[pos_of.length - 1];"
                     " pos_of.push(pos); String(same)"),
              r.same_as_before)
        << r.sprites << " sprites";
  }
  // Four sprites of 6 indices. The number in use is kept on the mesh, as reused arrays may be
  // longer than the frame needs.
  EXPECT_EQ(ac.run("vantrel.seen[0].mesh.num_indices"), "24");
}

TEST_F(GpuScript, InitializeOpensTheWindowAndTheDevice) {
  // Of the three platforms only macOS asks for metal. The platform is set in the code run before
  // the script loads, as the driver is chosen during initialize.
  const struct {
    const char *platform, *driver;
  } rows[] = {{"Linux", "vulkan"}, {"Windows", "vulkan"}, {"macOS", "metal"}};
  for (const auto &r : rows) {
    actor_context fresh;
    ASSERT_EQ(open_back_end(fresh, std::string("platform = '") + r.platform + "'", "{width: 200, title: 'mine'}"), "");
    // The order is part of the test: the window is claimed by the device before the swapchain is
    // configured on it, as SDL requires.
    EXPECT_EQ(fresh.run("JSON.stringify(calls.slice(0, 5))"),
              std::string("[\"engine_start\",[\"make_gpu\",false,\"") + r.driver +
                  "\"],[\"claim_window\",true],[\"set_swapchain\",\"sdr\",\"vsync\"],"
                  "[\"make_sampler\",{\"min_filter\":\"nearest\",\"mag_filter\":"
                  "\"nearest\"}]]");
    // The config gives no height, yet 720 is read back while Object.keys lists just width and
    // title: the defaults are inherited by the caller's object, not copied into it. The camera
    // takes the same completed size.
    EXPECT_EQ(fresh.run("JSON.stringify([window_config.title, "
                        "window_config.width, window_config.height,"
                        " window_config.type, Object.keys(window_config), "
                        "vantrel.camera.size,"
                        " device.window === vantrel.window, profiled])"),
              "[\"mine\",200,720,\"game\",[\"width\",\"title\"],[200,720],true,"
              "[\"gpu_init\"]]");
    EXPECT_EQ(fresh.run("[window_config.icon.width > 0, vantrel.window === "
                        "stub.window].join()"),
              "true,true");
  }
}

TEST_F(GpuScript, EveryFunctionIsDocumented) {
  start();
  // Builds a list of the functions without a non-empty DOC string, and adds 'module' if the module
  // itself has none, so a failure prints the names at fault.
  EXPECT_EQ(ac.run("['initialize', 'queue', 'setup_draw', 'setup_hud', "
                   "'present', 'load_texture']"
                   ".filter(k => typeof gpu_back_end[k][vantrel.DOC] !== "
                   "'string' || !gpu_back_end[k][vantrel.DOC])"
                   ".concat(typeof gpu_back_end[vantrel.DOC] === 'string' ? [] "
                   ": ['module']).join()"),
            "");
}

// On the device: frames of a 320 x 240 window read back from the window.
class GpuFrames : public ::testing::Test {
 protected:
  // One context, window and device serve the whole suite, as opening them is slow and needs the
  // display. State that a test leaves behind therefore reaches the next one unless SetUp puts it
  // back.
  static actor_context *ac;

  static void SetUpTestSuite() {
    // SDL reads the hint when video starts, so it must be set before init_video_with_retries.
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "x11");
    main_thread = SDL_GetCurrentThreadID();
    ASSERT_TRUE(init_video_with_retries()) << SDL_GetError();
    ac = new actor_context;
    ASSERT_EQ(load_host(*ac), "");
    ASSERT_EQ(ac->run((std::string(QUAD) + "; 'ok'").c_str()), "ok");
    ASSERT_EQ(load_script_module(*ac, "sdl_gpu", "({})"), "");
    ASSERT_EQ(ac->run("globalThis.gpu_back_end = use('sdl_gpu');"
                      " gpu_back_end.initialize({title: 'gpu frames', width: "
                      "320, height: 240}); 'ok'"),
              "ok");
    // The window is opened by initialize, so it can be redirected only after that has succeeded.
    redirect_window();
  }

  static void TearDownTestSuite() {
    delete ac;
    ac = nullptr;
  }

  void SetUp() override {
    // The pointer is still null if video could not be started, and then each test stops here
    // instead of using it.
    ASSERT_NE(ac, nullptr);
    // A new camera for every test, because the letterbox test replaces it with a square one and
    // the others count on 320 x 240.
    ASSERT_EQ(ac->run("vantrel.camera = use('ext/camera').make({size: [320, "
                      "240]}); 'ok'"),
              "ok");
  }

  std::string frame(const std::string &draw, const std::string &hud = "") {
    std::string code = "vantrel.draw = function () { " + draw + " }; vantrel.hud = function () { " + hud +
                       " }; gpu_back_end.setup_draw(); gpu_back_end.setup_hud(); "
                       "gpu_back_end.present(); 'drawn'";
    return ac->run(code.c_str());
  }

  // The window once it shows the frame whose pixel at (x, y) is want.
  std::vector<uint8_t> shown(int x, int y, rgba want, int *w, int *h) {
    // An idle GPU does not mean that the window system shows the frame yet, so the loop below also
    // polls the window: up to 50 tries, 20 ms apart, about a second in all.
    SDL_WaitForGPUIdle(global_gpu);
    std::vector<uint8_t> px;
    for (int tries = 0; tries < 50; tries++) {
      px = window_pixels(w, h);
      if (!px.empty()) {
        // Four bytes a pixel, rows from the top. The match allows 2 per channel for rounding and
        // leaves alpha out. Callers pick a pixel whose colour tells the new frame from the one
        // shown before it.
        const uint8_t *p = &px[(size_t(y) * *w + x) * 4];
        if (abs(p[0] - want.r) <= 2 && abs(p[1] - want.g) <= 2 && abs(p[2] - want.b) <= 2) break;
      }
      SDL_Delay(20);
    }
    // If the colour does not turn up, the last pixels read are returned as they are, and the
    // caller's expect_pixels reports the difference.
    return px;
  }
};

actor_context *GpuFrames::ac = nullptr;

const rgba CLEAR = {62, 96, 113, 255}, RED = {255, 0, 0, 255}, GREEN = {0, 255, 0, 255}, BLUE = {0, 0, 255, 255},
           WHITE = {255, 255, 255, 255};

// The right and bottom edges are outside, so neighbouring rectangles share no pixel: a square from
// 160 to 180 covers 20 columns.
bool inside(int x, int y, int x0, int y0, int x1, int y1) { return x >= x0 && x < x1 && y >= y0 && y < y1; }

TEST_F(GpuFrames, EmptyQueuesShowTheClearColour) {
  ASSERT_EQ(frame(""), "drawn");
  int w = 0, h = 0;
  std::vector<uint8_t> px = shown(160, 120, CLEAR, &w, &h);
  ASSERT_EQ(w, 320);
  expect_pixels(
      px, w, h, [](int, int) { return CLEAR; }, "sdl_gpu_clear");
}

// The camera is centred on the origin: world (x, y) is window pixel
// (160 + x, 120 - y). The HUD is screen units from the lower-left corner.
// Neither command has an image: they draw their vertex colours.
TEST_F(GpuFrames, WorldAndHudCommandsLandWhereTheySay) {
  // The red quad spans world x 40 to 80 and y 20 to 60, so pixels 200 to 240 across and, with y
  // turned over, 60 to 100 down. The green one spans y 10 to 50 from the bottom of a 240-high
  // window, so rows 190 to 230.
  ASSERT_EQ(frame("gpu_back_end.queue(geometry(quad([], [40, 20, 80, 20, 40, "
                  "60, 80, 60], [1, 0, 0, 1])));",
                  "gpu_back_end.queue(geometry(quad([], [10, 10, 30, 10, 10, "
                  "50, 30, 50], [0, 1, 0, 1])));"),
            "drawn");
  int w = 0, h = 0;
  std::vector<uint8_t> px = shown(210, 80, RED, &w, &h);
  expect_pixels(
      px, w, h,
      [](int x, int y) {
        if (inside(x, y, 200, 60, 240, 100)) return RED;
        if (inside(x, y, 10, 190, 30, 230)) return GREEN;
        return CLEAR;
      },
      "sdl_gpu_places");
}

// Sprites blend by their alpha over what is drawn before them.
TEST_F(GpuFrames, TranslucentColoursBlendOverTheFrame) {
  ASSERT_EQ(frame("gpu_back_end.queue(geometry(quad([], [-20, -20, 20, -20, -20, 20, 20, 20], [1, 0, 0, 0.5])));"),
            "drawn");
  // Half red over the clear colour (62, 96, 113): red is 127.5 + 31 = 158.5, green 48 and blue
  // 56.5, which are taken as 159, 48 and 56.
  const rgba HALF = {159, 48, 56, 255};
  int w = 0, h = 0;
  std::vector<uint8_t> px = shown(160, 120, HALF, &w, &h);
  expect_pixels(
      px, w, h, [&](int x, int y) { return inside(x, y, 140, 100, 180, 140) ? HALF : CLEAR; }, "sdl_gpu_blend");
}

// A 2 x 2 image, red and green on its top row, blue and white below, drawn
// as a sprite 40 units a side at the origin's lower-left.
TEST_F(GpuFrames, ASpriteShowsItsTexelsUpright) {
  // The four texels differ, so a flip in either direction or a swap of colour channels would
  // change the picture. Row 0 of the surface is its top row.
  ASSERT_EQ(ac->run("var s = use('graphics').make_surface([2, 2]);"
                    " s.rect({x: 0, y: 0, width: 1, height: 1}, [1, 0, 0, 1]);"
                    " s.rect({x: 1, y: 0, width: 1, height: 1}, [0, 1, 0, 1]);"
                    " s.rect({x: 0, y: 1, width: 1, height: 1}, [0, 0, 1, 1]);"
                    " s.rect({x: 1, y: 1, width: 1, height: 1}, [1, 1, 1, 1]);"
                    " globalThis.checker = gpu_back_end.load_texture(s); "
                    "[checker.width, checker.height].join()"),
            "2,2");
  ASSERT_EQ(frame("gpu_back_end.queue({type: 'sprite', image: checker, rect: "
                  "{x: 0, y: 0, width: 40, height: 40}})"),
            "drawn");
  int w = 0, h = 0;
  std::vector<uint8_t> px = shown(170, 90, RED, &w, &h);
  expect_pixels(
      px, w, h,
      [](int x, int y) {
        // The sprite covers world 0 to 40 both ways, which is pixels 160 to 200 across and 80 to
        // 120 down. Each texel becomes a 20 x 20 block with hard edges, as the sampler takes the
        // nearest texel.
        if (inside(x, y, 160, 80, 180, 100)) return RED;
        if (inside(x, y, 180, 80, 200, 100)) return GREEN;
        if (inside(x, y, 160, 100, 180, 120)) return BLUE;
        if (inside(x, y, 180, 100, 200, 120)) return WHITE;
        return CLEAR;
      },
      "sdl_gpu_sprite");
}

TEST_F(GpuFrames, ASquareCameraInAWideWindowIsLetterboxedInWhite) {
  ASSERT_EQ(ac->run("vantrel.camera = use('ext/camera').make({size: [240, 240]}); 'ok'"), "ok");
  ASSERT_EQ(frame(""), "drawn");
  int w = 0, h = 0;
  std::vector<uint8_t> px = shown(10, 120, WHITE, &w, &h);
  // The 240-wide picture is centred in 320 pixels, which leaves (320 - 240) / 2 = 40 columns on
  // each side: 0 to 39 and 280 to 319. The height fits exactly, so there are no bars above or
  // below.
  expect_pixels(
      px, w, h, [](int x, int) { return x < 40 || x >= 280 ? WHITE : CLEAR; }, "sdl_gpu_letterbox");
}

TEST_F(GpuFrames, AFailedFrameIsFollowedByAFrameThatDraws) {
  // The variable starts as 'nothing thrown', so a present that wrongly succeeds fails the
  // comparison with a readable text.
  EXPECT_EQ(ac->run("vantrel.draw = function () { "
                    "gpu_back_end.queue(geometry(quad(['uv']))); };"
                    " vantrel.hud = function () {}; gpu_back_end.setup_draw(); "
                    "gpu_back_end.setup_hud();"
                    " var e = 'nothing thrown'; try { gpu_back_end.present(); "
                    "} catch (x) { e = x.message; } e"),
            "could not find buffer uv on model");
  // The same context and device go on after the failure. Blue at the centre can come only from
  // this frame, so the check cannot pass on a picture left in the window.
  ASSERT_EQ(frame("gpu_back_end.queue(geometry(quad([], [-20, -20, 20, -20, "
                  "-20, 20, 20, 20], [0, 0, 1, 1])));"),
            "drawn");
  int w = 0, h = 0;
  std::vector<uint8_t> px = shown(160, 120, BLUE, &w, &h);
  expect_pixels(
      px, w, h, [](int x, int y) { return inside(x, y, 140, 100, 180, 140) ? BLUE : CLEAR; }, "sdl_gpu_after_failure");
}

}  // namespace
