// The 2D renderer's costs under Xvfb (SDL's default renderer: opengl on
// Mesa): the mesh conversion of a 16,384-quad mesh, the geometry and rects
// calls with SDL's queueing (rasterising paused out of the timing), and whole
// frames of 1,000 sprites through the 2D back end.
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>
#include "host/funclist.h"
#include "jsffi/graphics/sprites.h"
#include "jsffi/graphics/surface.h"
#include "jsffi/window.h"
#include "render.h"
#include "support/script_module_support.h"

namespace {

const size_t QUADS = 16384;

// The engine's own work for a mesh: positions to the screen, and the check
// that every vertex can be drawn.
void BM_geometry_conversion(benchmark::State &state) {
  camera_view c{};
  c.size = {1280, 720};
  c.rotation = {0, 0, 0, 1};
  c.ortho = true;
  c.anchor = {0.5f, 0.5f};
  TransformBuffer t = camera_block(c, 0);
  size_t n = 4 * QUADS;
  std::vector<float> pos(2 * n), uv(2 * n), color(4 * n, 1.0f), xy(2 * n);
  for (size_t i = 0; i < n; i++) {
    pos[2 * i] = float(i % 1280) - 640;
    pos[2 * i + 1] = float(i % 720) - 360;
    uv[2 * i] = float(i & 1);
    uv[2 * i + 1] = float((i >> 1) & 1);
  }
  for (auto _ : state) {
    positions_to_screen(t, reinterpret_cast<const uint8_t *>(pos.data()), 8, n, xy.data());
    std::vector<uint8_t> ok = drawable_vertices(xy.data(), reinterpret_cast<const uint8_t *>(uv.data()), 8,
                                                reinterpret_cast<const uint8_t *>(color.data()), 16, n);
    benchmark::DoNotOptimize(std::find(ok.begin(), ok.end(), 0) == ok.end());
  }
  state.SetItemsProcessed(int64_t(state.iterations() * n));
}
BENCHMARK(BM_geometry_conversion)->Unit(benchmark::kMicrosecond);

const js_function_entry GRAPHICS_STAND_INS[] = {
    {"make_sprite", 1, js_make_sprite},
    {"make_sprite_queue", 4, js_make_sprite_queue},
    {"make_sprite_mesh", 2, js_make_sprite_mesh},
};

// The 2D back end over its 500 x 500 window, with eight 16 x 16 textures as
// image handles, a mesh of 16,384 one-unit quads, 10,000 rects and 1,000
// sprites.
const char *const SCENE = R"js(
loaded_modules.os = os;
loaded_modules.geometry = {};
"ok"
)js";

const char *const FRAME = R"js(
render.initialize();
var surface = globalThis.bench_surface;
var images = [];
for (var i = 0; i < 8; i++) {
  var t = render.load_texture(surface);
  images.push({texture: t, rect: {x: 0, y: 0, width: 1, height: 1}, rect_px: {x: 0, y: 0, width: 16, height: 16}});
}
var elements = [];
for (var i = 0; i < 16384; i++)
  elements.push({rect: {x: (i % 500) - 250, y: (i % 499) - 250, width: 1, height: 1}});
var mesh = graphics.make_sprite_mesh(elements);
var rects = [];
for (var i = 0; i < 10000; i++) rects.push({x: (i * 7) % 500 - 250, y: (i * 13) % 500 - 250, width: 4, height: 4});
var sprites = [], commands = [];
for (var i = 0; i < 1000; i++) {
  var s = graphics.make_sprite({pos: [(i * 7919) % 480 - 240, (i % 48) * 10 - 240], center: [0.5, 0.5], scale: [1, 1],
    rotation: i / 1000, layer: i % 4});
  s.set_image(images[i % 8]);
  sprites.push(s);
  commands.push({type: "sprite", image: images[i % 8],
    rect: {x: (i * 7919) % 480 - 240, y: (i % 48) * 10 - 240, width: 16, height: 16}});
}
// The same commands one image after another: 8 draws instead of 1,000.
var grouped = commands.slice().sort(function (a, b) { return images.indexOf(a.image) - images.indexOf(b.image); });
render.camera(vantrel.camera);
"ok"
)js";

struct scene {
  actor_context ac;
  SDL_Renderer *renderer = nullptr;
  std::string error;
  scene() {
    main_thread = SDL_GetCurrentThreadID();
    if (!SDL_Init(SDL_INIT_VIDEO)) {
      error = SDL_GetError();
      return;
    }
    JSValue graphics = JS_NewObject(ac.ctx);
    set_functions(ac.ctx, graphics, GRAPHICS_STAND_INS);
    JSValue global = JS_GetGlobalObject(ac.ctx);
    JS_SetPropertyStr(ac.ctx, global, "graphics", graphics);
    SDL_Surface *s = SDL_CreateSurface(16, 16, SDL_PIXELFORMAT_RGBA32);
    SDL_FillSurfaceRect(s, nullptr, 0xffffffff);
    JS_SetPropertyStr(ac.ctx, global, "bench_surface", SDL_Surface2js(ac.ctx, s));
    JS_FreeValue(ac.ctx, global);
    const char *steps[] = {SCRIPT_HOST_SETUP, SCENE};
    for (const char *step : steps)
      if ((error = ac.run(step)) != "ok") return;
    error = load_script_module(ac, "util", "use_embed('util')");
    if (error.empty()) error = load_script_module(ac, "sdl_render", "({})");
    if (!error.empty()) return;
    if ((error = ac.run("globalThis.render = use('sdl_render'); 'ok'")) != "ok") return;
    if ((error = ac.run(FRAME)) != "ok") return;
    renderer = SDL_GetRenderer(global_window);
    SDL_SetRenderVSync(renderer, 0);
    error.clear();
  }
};

scene &the_scene() {
  static scene *s = new scene;
  return *s;
}

// Calls fn once per iteration; SDL's queued commands are drawn between
// iterations, outside the timing, unless the call itself presents.
void per_call(benchmark::State &state, const char *fn_src, int64_t items, bool flush) {
  scene &sc = the_scene();
  if (!sc.error.empty()) {
    state.SkipWithError(sc.error.c_str());
    return;
  }
  JSValue fn = sc.ac.eval(fn_src);
  for (auto _ : state) {
    JSValue r = JS_Call(sc.ac.ctx, fn, JS_UNDEFINED, 0, nullptr);
    if (JS_IsException(r)) {
      JSValue e = JS_GetException(sc.ac.ctx);
      state.SkipWithError(sc.ac.thrown_text(e).c_str());
      JS_FreeValue(sc.ac.ctx, e);
      break;
    }
    JS_FreeValue(sc.ac.ctx, r);
    if (flush) {
      state.PauseTiming();
      SDL_FlushRenderer(sc.renderer);
      state.ResumeTiming();
    }
  }
  JS_FreeValue(sc.ac.ctx, fn);
  state.SetItemsProcessed(state.iterations() * items);
}

void BM_geometry_16384_quads(benchmark::State &state) {
  per_call(state, "(function () { render.geometry(images[0], mesh); })", int64_t(QUADS), true);
}
BENCHMARK(BM_geometry_16384_quads)->Unit(benchmark::kMicrosecond);

void BM_rects_10000(benchmark::State &state) {
  per_call(state, "(function () { render.rects(rects); })", 10000, true);
}
BENCHMARK(BM_rects_10000)->Unit(benchmark::kMicrosecond);

// The floor under the frames: clearing and presenting the window.
void BM_frame_empty(benchmark::State &state) {
  per_call(state,
           "(function () { vantrel.draw = function () {}; vantrel.hud = function () {};"
           " render.setup_draw(); render.setup_hud(); render.present(); })",
           1, false);
}
BENCHMARK(BM_frame_empty)->Unit(benchmark::kMillisecond);

// A frame: the sprite queue of 1,000 sprite objects drawn through queue,
// between setup_draw and present.
void BM_frame_sprite_queue_1000(benchmark::State &state) {
  per_call(state,
           "(function () { vantrel.draw = function () { render.queue(graphics.make_sprite_queue(sprites)); };"
           " vantrel.hud = function () {}; render.setup_draw(); render.setup_hud(); render.present(); })",
           1000, false);
}
BENCHMARK(BM_frame_sprite_queue_1000)->Unit(benchmark::kMillisecond);

// A frame of 1,000 "sprite" commands whose images alternate, so each is a
// draw of its own: Mesa's cost per draw dominates.
void BM_frame_sprite_commands_1000(benchmark::State &state) {
  per_call(state,
           "(function () { vantrel.draw = function () { render.queue(commands); };"
           " vantrel.hud = function () {}; render.setup_draw(); render.setup_hud(); render.present(); })",
           1000, false);
}
BENCHMARK(BM_frame_sprite_commands_1000)->Unit(benchmark::kMillisecond);

void BM_frame_sprite_commands_grouped_1000(benchmark::State &state) {
  per_call(state,
           "(function () { vantrel.draw = function () { render.queue(grouped); };"
           " vantrel.hud = function () {}; render.setup_draw(); render.setup_hud(); render.present(); })",
           1000, false);
}
BENCHMARK(BM_frame_sprite_commands_grouped_1000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  scene &sc = the_scene();
  const char *name = sc.renderer ? SDL_GetRendererName(sc.renderer) : "none";
  int w = 0, h = 0;
  if (sc.renderer) SDL_GetRenderOutputSize(sc.renderer, &w, &h);
  printf("renderer: %s, output %d x %d\n", name ? name : "none", w, h);
  return 0;
}
