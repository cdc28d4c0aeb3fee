// Command buffers and passes on a real device, read back by download: what
// they draw, and the calls SDL's release build would crash on, refused.
#include <gtest/gtest.h>
#include <map>
#include "host/convert.h"
#include "support/gpu_device.h"

namespace {

// Colours as an 8-bit target reads back: a clear of [0, 0, 0, 1] gives BLACK.
const rgba BLACK = {0, 0, 0, 255}, RED = {255, 0, 0, 255}, GREEN = {0, 255, 0, 255}, BLUE = {0, 0, 255, 255},
           WHITE = {255, 255, 255, 255};

// Finds GPU objects by script expression, so that a test can draw in JavaScript and check the
// result in C++. When the expression gives no object, both helpers record a failure and return an
// empty vector, and the test goes on to its other checks.
class GpuCommands : public gpu_harness_test {
 protected:
  std::vector<uint8_t> pixels_of(const char *expression, uint32_t w, uint32_t h) {
    SDL_GPUTexture *t = texture_of(expression);
    EXPECT_NE(t, nullptr) << expression;
    // Four bytes per texel are assumed, so this suits 8-bit rgba textures and not the float
    // formats. Widening w first keeps the product out of 32-bit arithmetic.
    return t ? download_texture(t, w, h, size_t(w) * h * 4) : std::vector<uint8_t>();
  }

  std::vector<uint8_t> buffer_of(const char *expression, uint32_t size) {
    JSValue v = ac.eval(expression);
    SDL_GPUBuffer *b = js2SDL_GPUBuffer(ac.ctx, v);
    // This reference goes before the download starts, so the expression must name something that a
    // script global still holds, as "a.gpu" does.
    JS_FreeValue(ac.ctx, v);
    EXPECT_NE(b, nullptr) << expression;
    return b ? download_buffer(b, size) : std::vector<uint8_t>();
  }
};

TEST_F(GpuCommands, UploadPlansItsStagingBuffer) {
  // Rows share one script context and rely on their order: a (400 bytes), b (200), t500 and t600
  // are reused further down. With no staging buffer passed in, the new one is exactly as large as
  // needed, 600 for a and b. One passed in comes back if it is large enough, so t600 just fits.
  // Otherwise a new one of one and a half times the need is made: 600 against 500 gives 900, and
  // 1000 against 600 gives 1500. Elements without bytes to copy, such as undefined, 7 or 'text',
  // are skipped.
  const case_row rows[] = {
      {"var cmd = gpu.acquire_cmd_buffer(); var a = data_array(Uint8Array, new Array(400).fill(1), 1);"
       " var b = data_array(Uint8Array, new Array(200).fill(2), 1);"
       " var t500 = gpu.upload(cmd, [data_array(Uint8Array, new Array(500).fill(0), 1)]); t500.size",
       "500"},
      {"var grown = gpu.upload(cmd, [a, b], t500); [grown !== t500, grown.size].join()", "true,900"},
      {"var t600 = gpu.upload(cmd, [data_array(Uint8Array, new Array(600).fill(0), 1)]);"
       " gpu.upload(cmd, [a, b], t600) === t600",
       "true"},
      {"gpu.upload(cmd, [a, b]).size", "600"},
      {"Object.getPrototypeOf(gpu.upload(cmd, [a])) === vantrel.c_types.SDL_GPUTransferBuffer", "true"},
      // Nothing to copy: the third argument comes back, and nothing is made.
      {"gpu.upload(cmd, [])", "undefined"},
      {"gpu.upload(cmd, [], t600) === t600", "true"},
      {"gpu.upload(cmd, [new Float32Array(0), undefined])", "undefined"},
      {"gpu.upload(cmd, [new Float32Array(0)], t500) === t500", "true"},
      {"var skipped = data_array(Uint8Array, new Array(8).fill(3), 1);"
       " gpu.upload(cmd, [skipped, undefined, 7, {}, 'text', new Float32Array(0)]).size",
       "8"},
      {"var gap = gpu.upload(cmd, [a, undefined, b]); gap.size", "600"},
      // The size the buffer was made with decides, not the property.
      {"t600.size = 1e9; var again = gpu.upload(cmd, [a, b, a], t600); [again !== t600, again.size].join()",
       "true,1500"},
      {"gpu.upload.call({}, cmd, [])", "TypeError: Invalid GPU device"},
      {"gpu.upload(5, [])", "TypeError: Invalid command buffer"},
      {"gpu.upload(cmd, 5)", "TypeError: buffers must be an array"},
      {"finish(cmd.submit())", "true"},
      {"gpu.upload(cmd, [a])", "ReferenceError: The command buffer was already submitted or canceled"},
  };
  // The row that submits cmd must follow the uploads and precede the downloads below, because
  // recorded copies run only once their command buffer is submitted.
  expect_rows(rows, std::size(rows));
  EXPECT_EQ(buffer_of("a.gpu", 400), std::vector<uint8_t>(400, 1));
  EXPECT_EQ(buffer_of("b.gpu", 200), std::vector<uint8_t>(200, 2));
  // This array sat among elements that were passed over, and must still have received its own 8
  // bytes.
  EXPECT_EQ(buffer_of("skipped.gpu", 8), std::vector<uint8_t>(8, 3));
}

// A staging buffer is mapped again while the copy that read it is still to
// run: cycling gives the second upload memory of its own.
// A fence object dropped while its work runs keeps its fence from SDL's
// pool, which would hand it to the next submission and reset it under the
// first; it is released once it has signalled.
TEST_F(GpuCommands, ADroppedFenceIsNotReusedWhileItsWorkRuns) {
  // The clear covers 4096 x 4096 texels of 16 bytes, 256 MiB, so that the first submission is
  // likely to be still running when its fence object is dropped a few statements later.
  ASSERT_EQ(ac.run("var big = gpu.texture({type: '2d', format: 'rgba32 float', width: 4096, height: 4096, layers: 1,"
                   " mip_levels: 1, color_target: true}); function clear_big() { var cmd = gpu.acquire_cmd_buffer();"
                   " cmd.render_pass({color_targets: [{texture: big, load: 'clear', store: 'store',"
                   " clear: [1, 0, 0, 1]}]}).end(); return cmd.submit(); }"
                   " var first = clear_big(); 'submitted'"),
            "submitted");
  JSValue first = ac.eval("first");
  // Just the address is kept, for the comparison further down; the script object still owns the
  // fence.
  SDL_GPUFence *dropped = js2SDL_GPUFence(ac.ctx, first);
  // This reference has to go before the script clears its own, or the object would live on and
  // nothing would be dropped.
  JS_FreeValue(ac.ctx, first);
  ASSERT_NE(dropped, nullptr);
  // The order inside the script matters: the object is dropped first, and then the next submission
  // asks SDL for a fence.
  ASSERT_EQ(ac.run("first = undefined; var second = clear_big(); 'again'"), "again");
  JSValue second = ac.eval("second");
  SDL_GPUFence *next = js2SDL_GPUFence(ac.ctx, second);
  JS_FreeValue(ac.ctx, second);
  EXPECT_NE(next, dropped) << "the next submission got the fence of work still running";
  // The dropped fence is parked, not released at once.
  EXPECT_GE(fences_awaiting_release(), 1u);
  EXPECT_EQ(ac.run("finish(second)"), "true");
  // Once the second clear has been waited for, dropping its object and finishing one more empty
  // submission must leave nothing parked.
  ASSERT_EQ(ac.run("second = undefined; finish(gpu.acquire_cmd_buffer().submit())"), "true");
  EXPECT_EQ(fences_awaiting_release(), 0u) << "released once signalled";
}

TEST_F(GpuCommands, StagingIsCycledWhileACopyIsPending) {
  // The second command buffer is submitted first, although the first had already recorded its copy
  // from the same staging object. If both uploads used the same memory, the second would have
  // overwritten the first and x would read 0x55. The two byte patterns differ in every bit, so a
  // mix-up cannot go unseen.
  ASSERT_EQ(ac.run("var x = data_array(Uint8Array, new Array(64).fill(0xAA), 1);"
                   " var y = data_array(Uint8Array, new Array(64).fill(0x55), 1);"
                   " var first = gpu.acquire_cmd_buffer(); var s = gpu.upload(first, [x]);"
                   " var second = gpu.acquire_cmd_buffer(); var same = gpu.upload(second, [y], s) === s;"
                   " [same, finish(second.submit()), finish(first.submit())].join()"),
            "true,true,true");
  EXPECT_EQ(buffer_of("x.gpu", 64), std::vector<uint8_t>(64, 0xAA));
  EXPECT_EQ(buffer_of("y.gpu", 64), std::vector<uint8_t>(64, 0x55));
}

// The arrays' bytes are read again once no more script runs: an array
// whose buffer went away meanwhile is refused, not read.
TEST_F(GpuCommands, UploadReadsTheBytesAgainBeforeCopying) {
  // v comes first in the list, and the index getter of w then detaches v's buffer. A pointer to
  // v's bytes taken before that would be stale, so the upload has to notice the change and throw.
  EXPECT_EQ(ac.run("var cmd = gpu.acquire_cmd_buffer(); var v = data_array(Uint8Array, [1, 2, 3, 4], 1);"
                   " var w = data_array(Uint8Array, [5, 6, 7, 8], 1);"
                   " Object.defineProperty(w, 'index', {get() { detach(v.buffer); return false; }});"
                   " thrown(() => gpu.upload(cmd, [v, w]))"),
            "TypeError: upload: an array changed while the upload read it");
  // The refused upload leaves the command buffer in a state where it can still be canceled.
  EXPECT_EQ(ac.run("cmd.cancel()"), "undefined");
}

TEST_F(GpuCommands, SixteenAndThirtyTwoBitIndicesDrawAlike) {
  // Both meshes hold the same quad, at (2, 2) and 8 by 4 units in size. elen is the size of one
  // index in bytes, 2 and 4. Reading one width as the other would pick the wrong vertices and so
  // give another picture.
  ASSERT_EQ(ac.run("var p = flat_pipeline(); var t16 = target(16, 16), t32 = target(16, 16);"
                   " var m16 = quads_mesh([[2, 2, 8, 4, [1, 0, 0, 1]]], Uint16Array);"
                   " var m32 = quads_mesh([[2, 2, 8, 4, [1, 0, 0, 1]]], Uint32Array);"
                   " [m16.indices.elen, m32.indices.elen, finish(draw_into(t16, [16, 16], p, m16)),"
                   " finish(draw_into(t32, [16, 16], p, m32))].join()"),
            "2,4,true,true");
  // Screen units run up from the bottom row.
  auto expected = [](int x, int y) { return x >= 2 && x < 10 && 15 - y >= 2 && 15 - y < 6 ? RED : BLACK; };
  // Downloaded rows run down from the top, so the quad's y range of 2 to 5 is expected in rows 10
  // to 13.
  expect_pixels(pixels_of("t16", 16, 16), 16, 16, expected, "indices16");
  expect_pixels(pixels_of("t32", 16, 16), 16, 16, expected, "indices32");
}

TEST_F(GpuCommands, CameraBlockPlacesWhatTheHudBlockDoes) {
  // The camera sits at the origin with its anchor in the corner, so its units match the target's
  // pixels and the quad covers columns 4 to 7. A near_z of -1 and a far_z of 1 keep geometry at z
  // = 0 inside the depth range.
  ASSERT_EQ(ac.run("var t = target(16, 16); var node = os.make_transform();"
                   " var camera = {size: [16, 16], transform: node, ortho: true, anchor: [0, 0], near_z: -1, far_z: 1};"
                   " var mesh = quads_mesh([[4, 0, 4, 16, [0, 0, 1, 1]]]);"
                   " finish(draw_into(t, [16, 16], flat_pipeline(), mesh, [0, 0, 0, 1],"
                   "   (pass, cmd) => cmd.camera(camera, 0)))"),
            "true");
  expect_pixels(pixels_of("t", 16, 16), 16, 16, [](int x, int y) { return x >= 4 && x < 8 ? BLUE : BLACK; },
                "camera");
}

// Debug lines multiply their position as a column vector: the screen
// block's translation places them.
TEST_F(GpuCommands, DebugLinesDrawWhereTheCameraPutsThem) {
  // The four points span x from 8 to 16 over the full height, and the six indices join them as the
  // triangles 0 2 1 and 2 3 1. Positions have three floats and colours four, bound together from
  // vertex slot 0, while the screen block goes to uniform slot 0. The upload is recorded before
  // the pass begins, because uploads are refused while a pass is open.
  ASSERT_EQ(ac.run("var line = set_pipeline('dbgline.vert', 'dbgline.frag'); var t = target(16, 16);"
                   " var pos = data_array(Float32Array, [8, 0, 0, 16, 0, 0, 8, 16, 0, 16, 16, 0], 3);"
                   " var color = data_array(Float32Array, [0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1], 4);"
                   " var indices = data_array(Uint16Array, [0, 2, 1, 2, 3, 1], 1, true);"
                   " var cmd = gpu.acquire_cmd_buffer(); gpu.upload(cmd, [pos, color, indices]);"
                   " var pass = cmd.render_pass({color_targets: [{texture: t, load: 'clear', clear: [0, 0, 0, 1]}]});"
                   " pass.bind_pipeline(line.gpu); cmd.hud([16, 16], 0); pass.bind_buffers(0, [pos, color]);"
                   " pass.bind_index_buffer(indices); pass.draw_indexed(6, 1, 0, 0, 0); pass.end();"
                   " finish(cmd.submit())"),
            "true");
  std::vector<uint8_t> px = pixels_of("t", 16, 16);
  // Red follows the time; green and blue tell where the line is.
  for (size_t i = 0; i < px.size(); i += 4) px[i] = 0;
  // GREEN and BLACK both have zero red, so they still fit the pixels whose red was just cleared.
  expect_pixels(px, 16, 16, [](int x, int y) { return x >= 8 ? GREEN : BLACK; }, "dbgline");
}

// Stencil value s passes "less" under mask 1 when odd, "equal" under mask
// 0xFE when 0 or 1: red on the left and green on the right only for 1. The
// depth format is d24 s8: Mesa 22.3's lavapipe can crash stencil-testing
// into d32 float s8 (SDL alone does it too, with one small upload first).
TEST_F(GpuCommands, ClearStencilTakesTheLowEightBits) {
  // Each picture clears the stencil to the value, then draws the left quad with the odd pipeline
  // and the right one with the low pipeline. The write mask is 0 and each operation is 'keep', so
  // the first draw cannot change what the second one tests. Pipelines and texture share ds_format
  // because a pipeline can only be bound in a pass whose targets match its own.
  ASSERT_EQ(ac.run("var ds_format = 'd24 s8';"
                   " function stencil_pipeline(compare, mask) {"
                   "   var s = {compare: compare, fail: 'keep', depth_fail: 'keep', pass: 'keep'};"
                   "   return flat_pipeline({target: {color_targets: [{format: 'rgba8'}], depth: ds_format},"
                   "     stencil: {enabled: true, front: s, back: s, compare_mask: mask, write_mask: 0}});"
                   " }"
                   " var odd = stencil_pipeline('less', 1), low = stencil_pipeline('equal', 0xFE);"
                   " function stencil_picture(value) {"
                   "   var t = target(8, 4);"
                   "   var ds = gpu.texture({width: 8, height: 4, layers: 1, mip_levels: 1, format: ds_format,"
                   "     depth_target: true});"
                   "   var left = quads_mesh([[0, 0, 4, 4, [1, 0, 0, 1]]]), right = quads_mesh([[4, 0, 4, 4, [0, 1, 0, 1]]]);"
                   "   var cmd = gpu.acquire_cmd_buffer(); upload(cmd, left); upload(cmd, right);"
                   "   var pass = cmd.render_pass({color_targets: [{texture: t, load: 'clear', clear: [0, 0, 0, 1]}],"
                   "     depth_stencil: {texture: ds, clear: 1, load: 'clear', store: 'dont_care',"
                   "       stencil_load: 'clear', stencil_store: 'dont_care', clear_stencil: value}});"
                   "   pass.bind_pipeline(odd); bind_mesh(cmd, pass, [8, 4], left); pass.draw_indexed(6, 1, 0, 0, 0);"
                   "   pass.bind_pipeline(low); bind_mesh(cmd, pass, [8, 4], right); pass.draw_indexed(6, 1, 0, 0, 0);"
                   "   pass.end(); finish(cmd.submit()); return t;"
                   " } 'ready'"),
            "ready");
  // value is script source that is pasted into the call, so a fraction such as 2.9 reaches the
  // descriptor unchanged.
  struct row {
    const char *value;
    rgba left, right;
  };
  // 257 keeps 1 in its low eight bits and so acts like 1. 256 keeps 0, which is not odd but is 0
  // under mask 0xFE, so only the right side draws. 255 is odd, and 255 & 0xFE is 254, so only the
  // left side draws. 2.9 becomes 2 and fails both tests; rounding it up to 3 would have turned the
  // left side red.
  const row rows[] = {{"257", RED, GREEN}, {"1", RED, GREEN}, {"255", RED, BLACK}, {"256", BLACK, GREEN},
                      {"2.9", BLACK, BLACK}};
  for (const row &r : rows) {
    // A failed script ends the test here, since picture could still hold the texture of the row
    // before and the comparison would mislead.
    ASSERT_EQ(ac.run((std::string("var picture = stencil_picture(") + r.value + "); 'drawn'").c_str()), "drawn");
    expect_pixels(pixels_of("picture", 8, 4), 8, 4, [&](int x, int y) { return x < 4 ? r.left : r.right; },
                  (std::string("stencil_") + r.value).c_str());
  }
}

TEST_F(GpuCommands, ScissorAndViewportInWholePixels) {
  // The scissor's fractions are cut off: x 1.7 becomes 1, y 2.2 becomes 2 and width 10.9 becomes
  // 10. Rounding to the nearest would give x 2 and width 11 and move both vertical edges.
  ASSERT_EQ(ac.run("var full = quads_mesh([[0, 0, 16, 16, [1, 1, 1, 1]]]); var p = flat_pipeline();"
                   " var cut = target(16, 16), small = target(16, 16);"
                   " [finish(draw_into(cut, [16, 16], p, full, [0, 0, 0, 1],"
                   "   pass => pass.scissor({x: 1.7, y: 2.2, width: 10.9, height: 5}))),"
                   "  finish(draw_into(small, [16, 16], p, full, [0, 0, 0, 1],"
                   "   pass => pass.viewport({x: 0, y: 0, width: 8, height: 8})))].join()"),
            "true,true");
  // Scissor rows count down from the top, unlike the mesh's units, so columns 1 to 10 and rows 2
  // to 6 remain.
  expect_pixels(pixels_of("cut", 16, 16), 16, 16,
                [](int x, int y) { return x >= 1 && x < 11 && y >= 2 && y < 7 ? WHITE : BLACK; }, "scissor");
  // The viewport is measured from the top left as well. It squeezes the full-size quad into that
  // quarter, and the rest keeps the clear colour.
  expect_pixels(pixels_of("small", 16, 16), 16, 16,
                [](int x, int y) { return x < 8 && y < 8 ? WHITE : BLACK; }, "viewport");
}

TEST_F(GpuCommands, TexturedDrawSamplesTheBoundTexture) {
  // src is first drawn into and then sampled, so one texture has to serve both uses. The quad's
  // own vertices are white: if the texture were not read, the left half would come out white
  // instead of green. The first draw is finished before the second is recorded.
  ASSERT_EQ(ac.run("var src = target(4, 4); finish(draw_into(src, [4, 4], flat_pipeline(),"
                   "   quads_mesh([[0, 0, 4, 4, [0, 1, 0, 1]]])));"
                   " var smp = gpu.make_sampler({min_filter: 'nearest', mag_filter: 'nearest'});"
                   " var dst = target(8, 8);"
                   " finish(draw_into(dst, [8, 8], textured_pipeline(), quads_mesh([[0, 0, 4, 8, [1, 1, 1, 1]]]),"
                   "   [0, 0, 0, 1], pass => pass.bind_samplers(false, 0, [{texture: src, sampler: smp}])))"),
            "true");
  expect_pixels(pixels_of("dst", 8, 8), 8, 8, [](int x, int y) { return x < 4 ? GREEN : BLACK; }, "textured");
}

// Four bands of two texels (red, green, blue, white) blitted at twice their
// size from x = -4: the destination shows the middle bands, clipped.
TEST_F(GpuCommands, BlitClipsItsDestinationAndScalesTheSource) {
  // The destination starts at -4 and scales by 16 / 8 = 2, so its column 0 shows source column (0
  // + 4) / 2 = 2, which is green, and column 4 shows source column 4, which is blue. The last blit
  // would cover columns -40 to -25 and misses its target altogether; it must be accepted, and the
  // submission must still finish.
  ASSERT_EQ(ac.run("var bands = target(8, 2); finish(draw_into(bands, [8, 2], flat_pipeline(), quads_mesh(["
                   "   [0, 0, 2, 2, [1, 0, 0, 1]], [2, 0, 2, 2, [0, 1, 0, 1]], [4, 0, 2, 2, [0, 0, 1, 1]],"
                   "   [6, 0, 2, 2, [1, 1, 1, 1]]])));"
                   " function blitted(flip) {"
                   "   var out = target(8, 2); var cmd = gpu.acquire_cmd_buffer();"
                   "   cmd.blit({src: bands, dst: {texture: out, x: -4, y: 0, width: 16, height: 2}, load: 'clear',"
                   "     color: [0, 0, 0, 1], filter: 'nearest', flip: flip});"
                   "   finish(cmd.submit()); return out;"
                   " }"
                   " var plain = blitted('none'), mirrored = blitted('horizontal');"
                   " var nothing = target(8, 2); var cmd = gpu.acquire_cmd_buffer();"
                   " cmd.blit({src: bands, dst: {texture: nothing, x: -40, y: 0, width: 16, height: 2}});"
                   " finish(cmd.submit())"),
            "true");
  // The red band would lie in columns -4 to -1 and the white one in 8 to 11, so both are clipped
  // away.
  expect_pixels(pixels_of("plain", 8, 2), 8, 2, [](int x, int y) { return x < 4 ? GREEN : BLUE; }, "blit");
  // Mirrored, the bands run white, blue, green, red from x = -4, so the two visible ones swap
  // places.
  expect_pixels(pixels_of("mirrored", 8, 2), 8, 2, [](int x, int y) { return x < 4 ? BLUE : GREEN; }, "blit_flip");
}

TEST_F(GpuCommands, ComputeDispatchWritesAStorageTexture) {
  // Two groups of 8 threads along x and along y cover all 16 x 16 texels. The texture to be
  // written is given when the pass begins, and that list has to be at least as long as the count
  // of read-write textures the pipeline declares, or the dispatch is refused.
  ASSERT_EQ(ac.run("var out = gpu.texture({width: 16, height: 16, layers: 1, mip_levels: 1, format: 'rgba8',"
                   "   write: true});"
                   " var fill = gpu.compute_pipeline({shader: fill_comp, entrypoint: 'main',"
                   "   num_readwrite_storage_textures: 1, threadcount_x: 8, threadcount_y: 8, threadcount_z: 1});"
                   " var cmd = gpu.acquire_cmd_buffer(); var pass = cmd.compute_pass([{texture: out}], []);"
                   " pass.pipeline(fill); pass.dispatch(2, 2, 1); pass.end(); finish(cmd.submit())"),
            "true");
  // The expected picture is a ramp: 255 / 15 is 17, so each step in x or y adds 17 and the last
  // column or row reaches 255 exactly, with no rounding to allow for.
  expect_pixels(pixels_of("out", 16, 16), 16, 16,
                [](int x, int y) { return rgba{x * 255 / 15, y * 255 / 15, 128, 255}; }, "compute");
}

// Every call SDL's release build crashes on is refused, and the process
// goes on drawing.
TEST_F(GpuCommands, CallsSdlWouldCrashOnThrow) {
  // Rows share script globals and rely on their order: mesh, flat and textured come from the
  // second row, cmd and tex serve many later ones, and pass stays open over a group of rows until
  // one ends it. A refusal must leave that state as it was, or the rows after it fail. The mesh
  // has 6 indices, so 7 from 0 and 6 from 1 both run over. 2 from 4294967295 would wrap to 1 in
  // 32-bit arithmetic and seem to fit, so the sum needs a wider type.
  const case_row rows[] = {
      {"thrown(() => in_pass(p => p.draw(3, 1, 0, 0)))", "TypeError: draw: no pipeline is bound"},
      {"var mesh = quads_mesh([[0, 0, 4, 4]]); var textured = textured_pipeline(), flat = flat_pipeline();"
       " var uc = gpu.acquire_cmd_buffer(); upload(uc, mesh); finish(uc.submit());"
       " thrown(() => in_pass((p, c) => { p.bind_pipeline(textured); bind_mesh(c, p, [4, 4], mesh);"
       "   p.draw_indexed(6, 1, 0, 0, 0); }))",
       "TypeError: draw_indexed: a sampler slot the pipeline reads is not bound"},
      {"thrown(() => in_pass((p, c) => { p.bind_pipeline(flat);"
       "   p.bind_buffers(0, [mesh.pos, mesh.uv, mesh.color]); p.draw_indexed(6, 1, 0, 0, 0); }))",
       "TypeError: draw_indexed: no index buffer is bound"},
      {"thrown(() => in_pass((p, c) => { p.bind_pipeline(flat); bind_mesh(c, p, [4, 4], mesh);"
       "   p.draw_indexed(7, 1, 0, 0, 0); }))",
       "TypeError: draw_indexed: the indices run past the end of the index buffer"},
      {"thrown(() => in_pass((p, c) => { p.bind_pipeline(flat); bind_mesh(c, p, [4, 4], mesh);"
       "   p.draw_indexed(6, 1, 1, 0, 0); }))",
       "TypeError: draw_indexed: the indices run past the end of the index buffer"},
      {"thrown(() => in_pass((p, c) => { p.bind_pipeline(flat); bind_mesh(c, p, [4, 4], mesh);"
       "   p.draw_indexed(2, 1, 4294967295, 0, 0); }))",
       "TypeError: draw_indexed: the indices run past the end of the index buffer"},
      {"thrown(() => in_pass((p, c) => { p.bind_pipeline(flat);"
       "   p.bind_buffers(0, [mesh.pos, mesh.uv]); p.draw(6, 1, 0, 0); }))",
       "TypeError: draw: a vertex buffer slot the pipeline reads is not bound"},
      {"in_pass((p, c) => { p.bind_pipeline(flat); bind_mesh(c, p, [4, 4], mesh);"
       "   p.draw_indexed(6, 1, 0, 0, 0); p.draw(6, 1, 0, 0); return 'drawn'; })",
       "drawn"},
      // Targets: none, one without a texture, one not made to be drawn into,
      // out of its mip levels or layers, or resolving into nothing.
      {"var cmd = gpu.acquire_cmd_buffer(); var tex = target(4, 4); thrown(() => cmd.render_pass({color_targets: [{}]}))",
       "InternalError: render_pass: Failed to begin render pass"},
      {"thrown(() => cmd.render_pass({color_targets: []}))", "InternalError: render_pass: Failed to begin render pass"},
      {"var sampled = gpu.texture({width: 4, height: 4, layers: 1, mip_levels: 1, format: 'rgba8', sampler: true});"
       " thrown(() => cmd.render_pass({color_targets: [{texture: sampled}]}))",
       "InternalError: render_pass: Failed to begin render pass"},
      {"thrown(() => cmd.render_pass({color_targets: [{texture: tex, mip_level: 1}]}))",
       "InternalError: render_pass: Failed to begin render pass"},
      {"thrown(() => cmd.render_pass({color_targets: [{texture: tex, layer: 3}]}))",
       "InternalError: render_pass: Failed to begin render pass"},
      {"thrown(() => cmd.render_pass({color_targets: [{texture: tex, store: 'resolve'}]}))",
       "InternalError: render_pass: Failed to begin render pass"},
      {"thrown(() => cmd.render_pass({color_targets: [{texture: tex}], depth_stencil: {texture: tex}}))",
       "InternalError: render_pass: Failed to begin render pass"},
      {"thrown(() => cmd.render_pass({color_targets: new Array(5).fill({texture: tex})}))",
       "InternalError: render_pass: Failed to begin render pass"},
      {"thrown(() => cmd.render_pass({}))", "TypeError: render_pass: colorTargets must be an array"},
      {"thrown(() => cmd.render_pass())", "TypeError: render_pass: Expected a render pass descriptor object"},
      // Blits: from no texture, into one not drawn into, within a pass.
      {"thrown(() => cmd.blit({src: {}, dst: tex}))", "TypeError: blit: a target holds no texture"},
      {"thrown(() => cmd.blit({src: tex, dst: sampled}))", "TypeError: blit: a texture was not made for this use"},
      {"thrown(() => cmd.blit({src: tex, dst: tex}))", "TypeError: blit: the source and destination are one texture"},
      // One pass at a time; uploads and submission outside passes.
      {"var pass = cmd.render_pass({color_targets: [{texture: tex}]});"
       " thrown(() => cmd.render_pass({color_targets: [{texture: tex}]}))",
       "TypeError: render_pass: a pass is open on the command buffer"},
      {"thrown(() => gpu.upload(cmd, [mesh.pos]))", "TypeError: upload: a pass is open on the command buffer"},
      {"thrown(() => cmd.submit())", "TypeError: submit: a pass is open on the command buffer"},
      {"thrown(() => cmd.blit({src: tex, dst: target(4, 4)}))", "TypeError: blit: a pass is open on the command buffer"},
      {"var deep = flat_pipeline({target: {color_targets: [{format: 'rgba8'}], depth: 'd32 float s8'}});"
       " thrown(() => pass.bind_pipeline(deep))",
       "TypeError: bind_pipeline: the pipeline draws to other targets than the pass's"},
      {"var ms = gpu.texture({type: '2d', format: 'rgba8', width: 4, height: 4, layers: 1, mip_levels: 1,"
       "   samples: 2, color_target: true});"
       " var mc = gpu.acquire_cmd_buffer(); var mp = mc.render_pass({color_targets: [{texture: ms}]});"
       " var r = thrown(() => mp.bind_pipeline(flat)); mp.end(); mc.cancel(); r",
       "TypeError: bind_pipeline: the pipeline's sample count is not the pass's"},
      {"thrown(() => pass.bind_pipeline({}))", "TypeError: bind_pipeline: the value is no graphics pipeline"},
      {"thrown(() => pass.bind_samplers(false, 0, [{texture: tex}]))",
       "TypeError: bind_samplers: a binding lacks its texture or sampler"},
      {"thrown(() => pass.bind_samplers(false, 15, [{texture: tex, sampler: gpu.make_sampler()},"
       " {texture: tex, sampler: gpu.make_sampler()}]))",
       "TypeError: bind_samplers: sampler slots are 0 to 15"},
      {"[pass.bind_samplers(true, 0, [{texture: tex, sampler: gpu.make_sampler()}]),"
       " pass.bind_samplers(false, 1, [])].join()",
       ","},
      {"thrown(() => pass.bind_index_buffer(mesh.pos))", "TypeError: bind_index_buffer: the array was not made for indices"},
      {"thrown(() => pass.bind_buffers(0, [mesh.indices]))", "TypeError: bind: an index array is no vertex buffer"},
      {"thrown(() => pass.bind_buffers(0, [new Float32Array(0)]))", "TypeError: bind: the value gives no GPU buffer"},
      {"thrown(() => pass.bind_buffers(15, [mesh.pos, mesh.uv]))", "TypeError: bind: vertex buffer slots are 0 to 15"},
      {"thrown(() => cmd.bind_index_buffer(mesh.indices, 1))",
       "TypeError: bind_index_buffer: the offset is past the end or between indices"},
      {"thrown(() => cmd.bind_vertex_buffer(0, mesh.pos, 4096))", "TypeError: bind: the offset is past the buffer's end"},
      {"[cmd.bind_vertex_buffer(0, mesh.pos, 8), cmd.bind_index_buffer(mesh.indices, 2),"
       " cmd.bind_fragment_sampler(0, tex, gpu.make_sampler())].join()",
       ",,"},
      {"pass.end(); thrown(() => pass.draw(3, 1, 0, 0))", "ReferenceError: The pass has ended"},
      {"thrown(() => pass.end())", "ReferenceError: The pass has ended"},
      {"thrown(() => cmd.bind_vertex_buffer(0, mesh.pos))",
       "TypeError: bind: no render pass is open on the command buffer"},
      {"thrown(() => cmd.bind_fragment_sampler(0, tex, gpu.make_sampler()))",
       "TypeError: bind_samplers: no render pass is open on the command buffer"},
      // A pass object of an earlier pass stays ended when another begins.
      {"var next = cmd.render_pass({color_targets: [{texture: tex}]}); var e = thrown(() => pass.end()); next.end(); e",
       "ReferenceError: The pass has ended"},
      // Uniforms: four slots, at most 32 KiB, from an ArrayBuffer.
      {"thrown(() => cmd.push_vertex_uniform_data(4, new ArrayBuffer(16)))",
       "TypeError: push_vertex_uniform_data: slots are 0 to 3"},
      {"thrown(() => cmd.push_fragment_uniform_data(-1, new ArrayBuffer(16)))",
       "TypeError: push_fragment_uniform_data: slots are 0 to 3"},
      {"thrown(() => cmd.push_compute_uniform_data(0, new ArrayBuffer(40000)))",
       "TypeError: push_compute_uniform_data: more than 32 KiB of uniform data"},
      {"thrown(() => cmd.push_vertex_uniform_data(0, new Float32Array(4)))",
       "TypeError: push_vertex_uniform_data: the data must be an ArrayBuffer"},
      {"thrown(() => cmd.camera(undefined, 7))", "TypeError: camera: slots are 0 to 3"},
      {"[cmd.push_vertex_uniform_data(0, new ArrayBuffer(0)), cmd.hud([4, 4], 3)].join()", ","},
      {"thrown(() => cmd.pop_debug_group())", "TypeError: pop_debug_group: no debug group is open"},
      {"cmd.push_debug_group('group'); cmd.debug_label('label'); cmd.pop_debug_group()", "undefined"},
      // Compute: textures made for storage writes, a pipeline, slots bound.
      {"thrown(() => cmd.compute_pass([{texture: tex}], []))",
       "ReferenceError: Unable to begin compute pass: a texture was not made for this use"},
      {"thrown(() => cmd.compute_pass([], [{buffer: mesh.pos.gpu}]))",
       "ReferenceError: Unable to begin compute pass: a buffer was not made for compute storage"},
      {"thrown(() => cmd.compute_pass(new Array(9).fill({}), []))",
       "ReferenceError: Unable to begin compute pass: more than 8 storage textures or buffers"},
      {"var storage = gpu.texture({width: 16, height: 16, layers: 1, mip_levels: 1, format: 'rgba8', write: true});"
       " var fill = gpu.compute_pipeline({shader: fill_comp, entrypoint: 'main', num_readwrite_storage_textures: 1,"
       " threadcount_x: 8, threadcount_y: 8, threadcount_z: 1});"
       " var cp = cmd.compute_pass([], []); thrown(() => cp.dispatch(1, 1, 1))",
       "TypeError: dispatch: no pipeline is bound"},
      {"cp.pipeline(fill); thrown(() => cp.dispatch(1, 1, 1))",
       "TypeError: dispatch: the pass began with fewer read-write bindings than the pipeline writes"},
      {"thrown(() => cp.storage_buffers([mesh.pos.gpu], 0))",
       "TypeError: storage_buffers: a buffer was not made for compute storage"},
      {"thrown(() => cp.storage_textures([tex], 0))",
       "TypeError: storage_textures: a texture was not made for compute storage reads"},
      {"cp.end(); var cp2 = cmd.compute_pass([{texture: storage}], []); cp2.pipeline(fill);"
       " var e = thrown(() => cp2.dispatch(70000, 1, 1)); cp2.end(); e",
       "TypeError: dispatch: more than 65535 groups along an axis"},
      {"thrown(() => cp2.pipeline(fill))", "ReferenceError: The pass has ended"},
      // Stale command buffers.
      {"cmd.cancel(); thrown(() => cmd.submit())",
       "ReferenceError: The command buffer was already submitted or canceled"},
      {"thrown(() => cmd.render_pass({color_targets: [{texture: tex}]}))",
       "ReferenceError: The command buffer was already submitted or canceled"},
      {"var done = gpu.acquire_cmd_buffer(); var fence = done.submit(); thrown(() => done.cancel())",
       "ReferenceError: The command buffer was already submitted or canceled"},
      {"[gpu.wait_for_fences([fence], true), gpu.query_fence(fence), gpu.wait_for_fences([], false)].join()",
       "true,true,true"},
      {"thrown(() => gpu.wait_for_fences([fence, {}], true))", "TypeError: wait_for_fences: an element holds no fence"},
      {"thrown(() => gpu.wait_for_fences(fence, true))", "TypeError: wait_for_fences: the fences must be an array"},
      {"thrown(() => gpu.query_fence(5))", "TypeError: query_fence: the value holds no fence"},
      {"thrown(() => vantrel.c_types.SDL_GPUCommandBuffer.submit.call(tex))",
       "TypeError: SDL_GPUCommandBuffer object expected"},
      {"thrown(() => vantrel.c_types.SDL_GPURenderPass.end.call(cmd))", "TypeError: SDL_GPURenderPass object expected"},
      // Still drawing.
      {"var after = target(4, 4); finish(draw_into(after, [4, 4], flat, quads_mesh([[0, 0, 4, 4, [0, 0, 1, 1]]])))",
       "true"},
  };
  // The full message is compared, so rewording an error means changing its row too. A result of
  // "," is two undefined values joined: both calls were accepted and returned nothing. Some rows
  // turn on arithmetic: two samplers from slot 15 would reach slot 16, an offset of 1 falls inside
  // an index while 2 is accepted, and 40000 bytes exceed the 32768 allowed.
  expect_rows(rows, std::size(rows));
  // The last row draws this picture on the same device, with the flat pipeline made near the top
  // of the table. Blue everywhere shows that the refusals left both in working order.
  expect_pixels(pixels_of("after", 4, 4), 4, 4, [](int, int) { return BLUE; }, "after_refusals");
}

// Script run while arguments are read may end the pass or submit the
// command buffer: the checks come after, so SDL never sees a stale handle.
TEST_F(GpuCommands, GettersThatEndThePassAreSeen) {
  // Each row hides a side effect in an argument: the getter of x ends the pass, the valueOf of a
  // slot number cancels the command buffer, and a texture getter ends the pass while the bindings
  // are being read. A check made only on entry would miss all three. In the last row the getter
  // has already ended the pass, so c2 can be canceled directly.
  const case_row rows[] = {
      {"var cmd = gpu.acquire_cmd_buffer(); var tex = target(4, 4); var mesh = quads_mesh([[0, 0, 4, 4]]);"
       " upload(cmd, mesh); var pass = cmd.render_pass({color_targets: [{texture: tex}]});"
       " thrown(() => pass.scissor({get x() { pass.end(); return 0; }, y: 0, width: 1, height: 1}))",
       "ReferenceError: The pass has ended"},
      {"thrown(() => cmd.push_vertex_uniform_data({valueOf() { cmd.cancel(); return 0; }}, new ArrayBuffer(4)))",
       "ReferenceError: The command buffer was already submitted or canceled"},
      {"var c2 = gpu.acquire_cmd_buffer(); var p2 = c2.render_pass({color_targets: [{texture: tex}]});"
       " var sneaky = {get texture() { p2.end(); return tex; }, sampler: gpu.make_sampler()};"
       " var e = thrown(() => p2.bind_samplers(false, 0, [sneaky])); c2.cancel(); e",
       "ReferenceError: The pass has ended"},
  };
  expect_rows(rows, std::size(rows));
}

TEST_F(GpuCommands, SwapchainPassClearsTheWindow) {
  int w = 0, h = 0;
  // The size is taken in pixels because pass.size is compared with it, and on high-density
  // displays window units differ from pixels.
  SDL_GetWindowSizeInPixels(global_window, &w, &h);
  // clear is pasted in as the whole argument list. The empty one leaves the colour out, and the
  // window must then turn white.
  const struct {
    const char *clear;
    rgba expected;
  } rows[] = {{"", WHITE}, {"[0, 0, 1, 1]", BLUE}};
  for (const auto &r : rows) {
    // pass.size is read before the pass ends and handed back as the script's last value, in the
    // form "w,h".
    std::string code = std::string("var cmd = gpu.acquire_cmd_buffer(); var pass = cmd.swapchain_pass(") + r.clear +
                       "); var size = pass.size.join(); pass.end(); finish(cmd.submit()); size";
    EXPECT_EQ(ac.run(code.c_str()), std::to_string(w) + "," + std::to_string(h));
    // Rendering is over after this, but the window may still show the previous picture, hence the
    // loop below.
    SDL_WaitForGPUIdle(global_gpu);
    std::vector<uint8_t> px;
    int pw = 0, ph = 0;
    // Presentation follows the submission's completion.
    for (int tries = 0; tries < 50; tries++) {
      px = window_pixels(&pw, &ph);
      // An empty read has no first pixel, so that is tested before indexing. Red and blue are
      // enough to tell the two pictures apart: WHITE has 255 in both, while BLUE has no red.
      if (!px.empty() && px[0] == r.expected.r && px[2] == r.expected.b) break;
      // At most 50 waits of 20 ms, about one second. Running out is no failure in itself: the last
      // picture read goes on to the checks below, which report what is wrong with it.
      SDL_Delay(20);
    }
    ASSERT_EQ(pw, w);
    expect_pixels(px, pw, ph, [&](int, int) { return r.expected; }, "swapchain");
  }
}

// One object per swapchain texture: the objects of frames that got the same
// texture are the same object, and different textures different objects.
TEST_F(GpuCommands, OneObjectPerSwapchainTexture) {
  // A frame that gets no texture is canceled and skipped, which is allowed as nothing was
  // acquired. In the others, a second acquire on the same command buffer must give the same
  // object. The refusal of cancel is tried in the first frame only, so that frame has to get a
  // texture. At least three frames must succeed, or there would be too little to compare.
  ASSERT_EQ(ac.run("var seen = []; var same = true;"
                   " for (var i = 0; i < 6; i++) {"
                   "   var cmd = gpu.acquire_cmd_buffer(); var t = cmd.acquire_swapchain();"
                   "   if (t === undefined) { cmd.cancel(); continue; }"
                   "   same = same && cmd.acquire_swapchain() === t;"
                   "   var pass = cmd.swapchain_pass([0, 0, 0, 1]); pass.end();"
                   "   if (i == 0) var refused = thrown(() => cmd.cancel());"
                   "   finish(cmd.submit()); seen.push(t);"
                   " } [same, seen.length > 2, refused].join()"),
            "true,true,TypeError: cancel: a swapchain texture was acquired: submit the command buffer instead");
  // The array keeps all the objects alive while they are compared, so no two of them can have had
  // the same address in turn, and comparing pointers is sound.
  JSValue seen = get_global(ac.ctx, "seen");
  int n = js_arrlen(ac.ctx, seen);
  // Maps an SDL texture handle to the address of the script object first seen for it.
  std::map<SDL_GPUTexture *, void *> by_handle;
  for (int i = 0; i < n; i++) {
    JSValue t = JS_GetPropertyUint32(ac.ctx, seen, i);
    gpu_texture *rec = js2gpu_texture(ac.ctx, t);
    ASSERT_NE(rec, nullptr);
    EXPECT_TRUE(rec->swapchain);
    // emplace adds a handle once and otherwise returns the entry already there, so later frames
    // are compared with the first object seen for that handle.
    auto found = by_handle.emplace(rec->handle, JS_VALUE_GET_PTR(t)).first;
    EXPECT_EQ(found->second, JS_VALUE_GET_PTR(t)) << "frame " << i;
    JS_FreeValue(ac.ctx, t);
  }
  JS_FreeValue(ac.ctx, seen);
  // The actor holds one entry for each distinct texture, not one for each frame.
  EXPECT_EQ(ac.a.swapchains.size(), by_handle.size());
  int w = 0, h = 0;
  SDL_GetWindowSizeInPixels(global_window, &w, &h);
  // The script object reports the size of the window in pixels, like the pass in the test above.
  EXPECT_EQ(ac.run("[seen[0].width, seen[0].height].join()"), std::to_string(w) + "," + std::to_string(h));
  // Used on a command buffer that did not acquire it, it is refused.
  EXPECT_EQ(ac.run("var other = gpu.acquire_cmd_buffer();"
                   " var e = thrown(() => other.render_pass({color_targets: [{texture: seen[0]}]})); other.cancel(); e"),
            "InternalError: render_pass: Failed to begin render pass");
}

// The actor's swapchain objects never release their textures: frames go on
// after an actor that held them is freed.
TEST_F(GpuCommands, FreeingTheActorLeavesTheSwapchain) {
  {
    // This actor lives in a scope of its own: the closing brace frees it together with its
    // swapchain objects, while the device, the window and ac go on.
    actor_context other;
    // The same device is wrapped for this actor, so both actors draw to one window.
    set_global(other.ctx, "gpu", SDL_GPUDevice2js(other.ctx, global_gpu));
    // Each frame's fence is waited for, so none of this actor's work is still running when it is
    // freed.
    ASSERT_EQ(other.run("for (var i = 0; i < 3; i++) { var cmd = gpu.acquire_cmd_buffer(); cmd.acquire_swapchain();"
                        " cmd.swapchain_pass().end(); gpu.wait_for_fences([cmd.submit()], true); } 'done'"),
              "done");
    // Makes sure there is something to free; without any swapchain objects the test would prove
    // nothing.
    EXPECT_GT(other.a.swapchains.size(), 0u);
  }
  // All three frames must still get a texture. Had freeing the other actor released the
  // swapchain's textures, these frames would be using textures that are gone.
  EXPECT_EQ(ac.run("var shown = 0; for (var i = 0; i < 3; i++) { var cmd = gpu.acquire_cmd_buffer();"
                   " if (cmd.acquire_swapchain()) shown++; cmd.swapchain_pass([0, 1, 0, 1]).end(); finish(cmd.submit()); }"
                   " shown"),
            "3");
}

}  // namespace
