// GPU binding figures on the real device (Vulkan under Xvfb): one frame's
// upload of 10,000 quads beside SDL doing the same alone, textures loaded
// from 1024 x 1024 surfaces beside stb_dxt compressing alone, and a frame
// that draws 10,000 quads, blits them to the window and presents.
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>
#include "jsffi/classes.h"
#include "jsffi/graphics/surface.h"
#include "jsffi/gpu/gpu.h"
#include "jsffi/window.h"
#include "support/actor_context.h"
#define STB_DXT_STATIC
#define STB_DXT_IMPLEMENTATION
#include "stb/stb_dxt.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Seconds as a double, the unit SetIterationTime expects.
double since(clock_type::time_point t) { return std::chrono::duration<double>(clock_type::now() - t).count(); }

// The process's window, device and an actor context holding the scripts.
actor_context &session() {
  // The static is set up on the first call, and later calls share its window, device and script
  // globals. The context is never deleted, so no teardown of it runs at exit.
  static actor_context *ac = [] {
    main_thread = SDL_GetCurrentThreadID();
    // The hint has to come before SDL_Init, which picks the video driver.
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "x11");
    SDL_Init(SDL_INIT_VIDEO);
    auto *c = new actor_context;
    // The window is claimed before its swapchain is set, as SDL requires. Immediate mode is tried
    // first so that presenting does not wait for the display; where it is refused, vsync is used
    // and frame times may then follow the refresh rate.
    c->run("globalThis.win = vantrel.engine_start({title: 'gpu bench', width: 1280, height: 720});"
           "globalThis.gpu = win.make_gpu(false, 'vulkan'); gpu.claim_window(win);"
           "try { gpu.set_swapchain('sdr', 'immediate'); } catch (e) { gpu.set_swapchain('sdr', 'vsync'); }");
    return c;
  }();
  return *ac;
}

// Runs src; a failure stops the benchmark with its message.
bool run(benchmark::State &state, const std::string &src) {
  // The appended expression makes a script that ran to its end yield ok, so any other text is
  // taken as the failure. Src may end without a semicolon because one is added here.
  std::string out = session().run((src + "; 'ok'").c_str());
  if (out != "ok") state.SkipWithError(out.c_str());
  return out == "ok";
}

// Calls the global function name and releases the result.
void call(const char *name) {
  // The function is looked up by name on each call, so a later run() that redefines it takes
  // effect. That lookup is part of the time measured.
  actor_context &ac = session();
  JSValue global = JS_GetGlobalObject(ac.ctx);
  JSValue fn = JS_GetPropertyStr(ac.ctx, global, name);
  JSValue r = JS_Call(ac.ctx, fn, global, 0, nullptr);
  // Taking the exception out leaves none pending for the next call; the value is owned here and
  // must be freed.
  if (JS_IsException(r)) JS_FreeValue(ac.ctx, JS_GetException(ac.ctx));
  JS_FreeValue(ac.ctx, r);
  JS_FreeValue(ac.ctx, fn);
  JS_FreeValue(ac.ctx, global);
}

// Four vertices a quad make pos and uv 80,000 floats each (320,000 bytes), color 160,000 floats
// (640,000 bytes), and six indices a quad 120,000 bytes: 1,400,000 in all. The highest index is 4
// * 9999 + 3 = 39,999, which fits 16 bits. Corners reach at most 1279 and 719, inside 1280 x 720.
// The globals use var so that the text can be run again in the same session; a rerun zeroes made
// but leaves staging as it was.
const char *QUAD_ARRAYS =
    "function data_array(Type, n, elements, index) { var a = new Type(n); a.stride = a.BYTES_PER_ELEMENT * elements;"
    "  a.elen = a.BYTES_PER_ELEMENT; a.index = !!index; return a; }"
    "var QUADS = 10000;"
    "var pos = data_array(Float32Array, QUADS * 8, 2), uv = data_array(Float32Array, QUADS * 8, 2);"
    "var color = data_array(Float32Array, QUADS * 16, 4).fill(1), indices = data_array(Uint16Array, QUADS * 6, 1, true);"
    "for (var q = 0; q < QUADS; q++) {"
    "  var x = (q * 37) % 1272, y = (q * 91) % 712, b = 4 * q;"
    "  pos.set([x, y, x + 8, y, x, y + 8, x + 8, y + 8], q * 8); uv.set([0, 0, 1, 0, 0, 1, 1, 1], q * 8);"
    "  indices.set([b, b + 2, b + 1, b + 2, b + 3, b + 1], q * 6);"
    "}"
    "var arrays = [pos, uv, color, indices]; var staging; var made = 0; var cmd;";

// One frame's upload through the binding, staging buffer kept.
void BM_upload_10000_quads(benchmark::State &state) {
  // One untimed round runs first, so the staging buffer exists before the loop. Setting made back
  // to 0 then leaves it counting only the buffers made during the timed iterations.
  if (!run(state, std::string(QUAD_ARRAYS) +
                      "function begin() { cmd = gpu.acquire_cmd_buffer(); }"
                      "function up() { var s = gpu.upload(cmd, arrays, staging); if (s !== staging) made++;"
                      "  staging = s; }"
                      "function end() { gpu.wait_for_fences([cmd.submit()], true); }"
                      "begin(); up(); end(); made = 0"))
    return;
  // Only the upload is timed. Acquiring the command buffer and waiting for its fence stay outside,
  // and the wait keeps an iteration from overlapping the GPU work of the one before.
  for (auto _ : state) {
    call("begin");
    auto t = clock_type::now();
    call("up");
    state.SetIterationTime(since(t));
    call("end");
  }
  // run gives the value back as text, hence the parsing. A count of 0 means the one staging buffer
  // served every iteration.
  state.counters["buffers_made"] = std::stod(session().run("made"));
  state.SetBytesProcessed(int64_t(state.iterations()) * std::stoll(session().run("staging.size")));
}
BENCHMARK(BM_upload_10000_quads)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same bytes through SDL alone: one mapping with cycling, four copies.
void BM_upload_sdl_alone(benchmark::State &state) {
  // Called for its effect: the device behind global_gpu has to exist before the SDL calls below.
  session();
  // The byte sizes of pos, uv, color and indices in QUAD_ARRAYS, adding up to the 1,400,000 used
  // below. A change to the quad count or vertex layout there must be carried over here by hand.
  const uint32_t sizes[] = {320000, 320000, 640000, 120000};
  std::vector<uint8_t> bytes(1400000, 1);
  SDL_GPUTransferBufferCreateInfo info = {SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD, 1400000, 0};
  SDL_GPUTransferBuffer *staging = SDL_CreateGPUTransferBuffer(global_gpu, &info);
  SDL_GPUBuffer *buffers[4];
  for (int i = 0; i < 4; i++) {
    SDL_GPUBufferCreateInfo b = {i == 3 ? SDL_GPU_BUFFERUSAGE_INDEX : SDL_GPU_BUFFERUSAGE_VERTEX, sizes[i], 0};
    buffers[i] = SDL_CreateGPUBuffer(global_gpu, &b);
  }
  for (auto _ : state) {
    SDL_GPUCommandBuffer *cmd = SDL_AcquireGPUCommandBuffer(global_gpu);
    // The clock starts after the command buffer is acquired and stops before the submit, matching
    // what the binding's benchmark leaves out.
    auto t = clock_type::now();
    SDL_GPUCopyPass *pass = SDL_BeginGPUCopyPass(cmd);
    // Cycling lets SDL hand out other memory when the buffer is still in use by the GPU, so the
    // map neither waits nor overwrites data in flight.
    auto *map = static_cast<uint8_t *>(SDL_MapGPUTransferBuffer(global_gpu, staging, true));
    uint32_t offset = 0;
    // The step adds the size just copied and only then moves i on, so the offsets run 0, 320000,
    // 640000, 1280000.
    for (int i = 0; i < 4; offset += sizes[i++]) memcpy(map + offset, bytes.data() + offset, sizes[i]);
    // SDL wants the buffer unmapped before uploads from it are recorded.
    SDL_UnmapGPUTransferBuffer(global_gpu, staging);
    offset = 0;
    for (int i = 0; i < 4; offset += sizes[i++]) {
      SDL_GPUTransferBufferLocation from = {staging, offset};
      SDL_GPUBufferRegion to = {buffers[i], 0, sizes[i]};
      SDL_UploadToGPUBuffer(pass, &from, &to, true);
    }
    SDL_EndGPUCopyPass(pass);
    state.SetIterationTime(since(t));
    SDL_GPUFence *fence = SDL_SubmitGPUCommandBufferAndAcquireFence(cmd);
    SDL_WaitForGPUFences(global_gpu, true, &fence, 1);
    SDL_ReleaseGPUFence(global_gpu, fence);
  }
  // Each iteration waited for its fence, so the GPU no longer uses these buffers.
  for (SDL_GPUBuffer *b : buffers) SDL_ReleaseGPUBuffer(global_gpu, b);
  SDL_ReleaseGPUTransferBuffer(global_gpu, staging);
  state.SetBytesProcessed(int64_t(state.iterations()) * 1400000);
}
BENCHMARK(BM_upload_sdl_alone)->UseManualTime()->Unit(benchmark::kMillisecond);

// A 1024 x 1024 picture of format, as global `surface`.
SDL_Surface *picture(SDL_PixelFormat format) {
  const int N = 1024;
  SDL_Surface *s = SDL_CreateSurface(N, N, format);
  std::mt19937 rng(7);
  for (int y = 0; y < N; y++) {
    // Rows are stepped by pitch, in bytes, since a surface may pad its rows.
    auto *row = reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(s->pixels) + y * s->pitch);
    // With red in the lowest byte, x drives blue, y drives green and six bits of noise (0 to 63)
    // drive red; at x = 512 blue is 512 * 255 / 1024 = 127. The top byte, 0xC0, is alpha where the
    // format has one. The fixed seed gives the same picture each time.
    for (int x = 0; x < N; x++) row[x] = ((x * 255 / N) << 16 | (y * 255 / N) << 8 | (rng() & 0x3F)) | 0xC0000000u;
  }
  actor_context &ac = session();
  JSValue global = JS_GetGlobalObject(ac.ctx);
  // Script gets its own duplicate, so the returned surface stays the caller's to destroy.
  JS_SetPropertyStr(ac.ctx, global, "surface", SDL_Surface2js(ac.ctx, SDL_DuplicateSurface(s)));
  JS_FreeValue(ac.ctx, global);
  return s;
}

// stb_dxt over the picture's blocks, gathered from its RGBA rows.
void stb_alone(SDL_Surface *s, bool alpha, std::vector<uint8_t> &out) {
  // Blocks are 4 x 4 pixels, 16 bytes each with alpha and 8 without: 256 x 256 blocks here, so
  // 1,048,576 or 524,288 bytes. The division drops partial blocks, so the sides must be multiples
  // of four to be fully covered.
  int across = s->w / 4, down = s->h / 4, block = alpha ? 16 : 8;
  out.resize(size_t(across) * down * block);
  uint8_t texels[64];
  for (int by = 0; by < down; by++)
    for (int bx = 0; bx < across; bx++) {
      // Each of the block's four rows gives 4 pixels of 4 bytes, hence 16 bytes a copy and 16
      // bytes a block across.
      for (int k = 0; k < 4; k++)
        memcpy(texels + k * 16, static_cast<uint8_t *>(s->pixels) + (by * 4 + k) * s->pitch + bx * 16, 16);
      // Without alpha the fourth byte carries no meaning, so it is set opaque before compressing.
      if (!alpha)
        for (int i = 0; i < 16; i++) texels[i * 4 + 3] = 255;
      stb_compress_dxt_block(out.data() + (size_t(by) * across + bx) * block, texels, alpha, STB_DXT_HIGHQUAL);
    }
}

// load_texture at a level; for the compressed levels the same run times
// stb_dxt alone on the picture and reports ours over it.
void load_texture_bench(benchmark::State &state, SDL_PixelFormat format, int level, bool alpha) {
  SDL_Surface *s = picture(format);
  if (!run(state, "function load() { return gpu.load_texture(surface, " + std::to_string(level) + "); }")) return;
  double ours = 0, alone = 0;
  std::vector<uint8_t> blocks;
  for (auto _ : state) {
    auto t = clock_type::now();
    call("load");
    // Read once, so the ratio and the reported time rest on the same measurement.
    double d = since(t);
    ours += d;
    state.SetIterationTime(d);
    // Runs in the same iteration, so both compressors see the same machine state, yet stays out of
    // the manual time reported for load_texture.
    if (level > 0) {
      t = clock_type::now();
      stb_alone(s, alpha, blocks);
      alone += since(t);
      benchmark::DoNotOptimize(blocks.data());
    }
  }
  // Above 1 is slower than stb_dxt alone: 1.2 means a fifth more time, which also covers whatever
  // load_texture does besides compressing.
  if (level > 0) state.counters["over_stb_dxt"] = ours / alone;
  SDL_DestroySurface(s);
  // Drops the script's reference to its picture and collects, so that less garbage is carried into
  // the next benchmark.
  session().run("surface = undefined; use_embed('js').gc()");
}

void BM_load_texture_rgba(benchmark::State &state) { load_texture_bench(state, SDL_PIXELFORMAT_ABGR8888, 0, true); }
// This format has no alpha, matching the 8-byte blocks that false selects in stb_alone.
void BM_load_texture_bc1_high(benchmark::State &state) {
  load_texture_bench(state, SDL_PIXELFORMAT_XBGR8888, 2, false);
}
void BM_load_texture_bc3_high(benchmark::State &state) {
  load_texture_bench(state, SDL_PIXELFORMAT_ABGR8888, 2, true);
}
BENCHMARK(BM_load_texture_rgba)->UseManualTime()->Unit(benchmark::kMillisecond);
// The fixed count spares the trial runs the library would otherwise make to choose one, each of
// which would rebuild the picture and compress it twice per iteration.
BENCHMARK(BM_load_texture_bc1_high)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_load_texture_bc3_high)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// A whole frame: upload, 10,000 textured quads in one draw into a 1280 x 720
// picture, blitted to the window and presented; the next frame waits for it.
void BM_draw_blit_present(benchmark::State &state) {
  session();
  SDL_Surface *tile = SDL_CreateSurface(8, 8, SDL_PIXELFORMAT_ABGR8888);
  // In this format the value reads alpha FF, blue 80, green C0, red FF.
  SDL_FillSurfaceRect(tile, nullptr, 0xFF80C0FF);
  actor_context &ac = session();
  JSValue global = JS_GetGlobalObject(ac.ctx);
  JS_SetPropertyStr(ac.ctx, global, "tile", SDL_Surface2js(ac.ctx, tile));
  for (const char *name : {"sprite.vert", "sprite.frag"}) {
    std::string path = std::string(VANTREL_BINARY_DIR) + "/core/shaders/spv/" + name + ".spv";
    size_t size = 0;
    void *code = SDL_LoadFile(path.c_str(), &size);
    if (!code) {
      state.SkipWithError(("no shader " + path).c_str());
      JS_FreeValue(ac.ctx, global);
      return;
    }
    // The dot becomes an underscore so the script below can name the code as sprite_vert and
    // sprite_frag.
    std::string key = name;
    key[key.find('.')] = '_';
    JS_SetPropertyStr(ac.ctx, global, key.c_str(), JS_NewArrayBufferCopy(ac.ctx, static_cast<uint8_t *>(code), size));
    SDL_free(code);
  }
  JS_FreeValue(ac.ctx, global);
  // The buffer pitches of 8, 8 and 16 must match the strides of pos, uv and color. The model block
  // is a 4 x 4 identity and four ones, 80 bytes. The upload comes before the render pass and the
  // blit after its end, since SDL allows neither inside one. A frame that gets no swapchain
  // texture skips the blit but still submits. The closing frame() draws once untimed, so an error
  // shows up here and skips the benchmark.
  if (!run(state, std::string(QUAD_ARRAYS) +
                      "function shader(code, stage, samplers, ubos) { return {gpu: gpu.make_shader({code: code,"
                      "  stage: stage, format: 'spv', entrypoint: 'main', num_samplers: samplers,"
                      "  num_uniform_buffers: ubos})}; }"
                      "var pipeline = gpu.make_pipeline({"
                      "  vertex_buffer_descriptions: [{slot: 0, pitch: 8}, {slot: 1, pitch: 8}, {slot: 2, pitch: 16}],"
                      "  vertex_attributes: [{location: 0, buffer_slot: 0, format: 'float2'},"
                      "    {location: 1, buffer_slot: 1, format: 'float2'}, {location: 2, buffer_slot: 2, format: 'color'}],"
                      "  vertex: shader(sprite_vert, 'vertex', 0, 2), fragment: shader(sprite_frag, 'fragment', 1, 0),"
                      "  target: {color_targets: [{format: 'rgba8', blend: {enabled: true, src_rgb: 'src_alpha',"
                      "    dst_rgb: 'one_minus_src_alpha', op_rgb: 'add', src_alpha: 'one', dst_alpha: 'zero',"
                      "    op_alpha: 'add'}}]}});"
                      "var picture = gpu.texture({width: 1280, height: 720, layers: 1, mip_levels: 1, format: 'rgba8',"
                      "  color_target: true, sampler: true});"
                      "var image = gpu.load_texture(tile, 0); var smp = gpu.make_sampler({});"
                      "var model = new Float32Array([1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1, 1,1,1,1]).buffer;"
                      "function frame() {"
                      "  var cmd = gpu.acquire_cmd_buffer(); staging = gpu.upload(cmd, arrays, staging);"
                      "  var pass = cmd.render_pass({color_targets: [{texture: picture, load: 'clear',"
                      "    clear: [0.24, 0.38, 0.44, 1]}]});"
                      "  pass.bind_pipeline(pipeline); cmd.hud([1280, 720], 0); cmd.push_vertex_uniform_data(1, model);"
                      "  pass.bind_buffers(0, [pos, uv, color]); pass.bind_index_buffer(indices);"
                      "  pass.bind_samplers(false, 0, [{texture: image, sampler: smp}]);"
                      "  pass.draw_indexed(QUADS * 6, 1, 0, 0, 0); pass.end();"
                      "  var screen = cmd.acquire_swapchain();"
                      "  if (screen) cmd.blit({src: picture, dst: screen, filter: 'nearest'});"
                      "  gpu.wait_for_fences([cmd.submit()], true);"
                      "}"
                      "frame()"))
    return;
  for (auto _ : state) call("frame");
  state.SetItemsProcessed(int64_t(state.iterations()) * 10000);
}
// Real time is reported because the frame waits on a fence, and CPU time would leave that wait
// out.
BENCHMARK(BM_draw_blit_present)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
