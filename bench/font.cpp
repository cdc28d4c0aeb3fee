// Font baking with its atlas (the archive's fonts at their sizes and an
// outline font at two sizes), the data check alone, and text meshes from
// script: glyphs per ms of make_text_buffer on a 10,000-character text.
#include <benchmark/benchmark.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "font.h"
#include "font_check.h"
#include "jsffi/graphics/fonts.h"
#include "support/font_fixture.h"
#include "support/script_bench.h"

namespace {

std::vector<uint8_t> read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct bake_case {
  const char *path;
  int size;
};

const bake_case BAKES[] = {
    {VANTREL_BINARY_DIR "/core/fonts/c64.ttf", 8},
    {VANTREL_BINARY_DIR "/core/fonts/dos.ttf", 16},
    {VANTREL_BINARY_DIR "/core/fonts/teenytinypixels.ttf", 10},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", 16},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", 64},
};

void BM_bake(benchmark::State &state) {
  const bake_case &c = BAKES[state.range(0)];
  std::vector<uint8_t> bytes = read_file(c.path);
  state.SetLabel(std::string(c.path).substr(std::string(c.path).rfind('/') + 1) + " at " + std::to_string(c.size));
  for (auto _ : state) {
    font *f = MakeFont(bytes.data(), bytes.size(), c.size);
    if (!f) {
      state.SkipWithError("the font does not bake");
      break;
    }
    benchmark::DoNotOptimize(f->glyphs['a'].advance);
    SDL_DestroySurface(f->atlas);
    font_free(f);
  }
}
BENCHMARK(BM_bake)->DenseRange(0, int(std::size(BAKES)) - 1)->Unit(benchmark::kMillisecond);

// The check before baking alone, a share of BM_bake.
void BM_data_check(benchmark::State &state) {
  const bake_case &c = BAKES[state.range(0)];
  std::vector<uint8_t> bytes = read_file(c.path);
  for (auto _ : state) benchmark::DoNotOptimize(font_data_check(bytes.data(), bytes.size(), c.size));
}
BENCHMARK(BM_data_check)->Arg(1)->Arg(3)->Unit(benchmark::kMicrosecond);

const js_function_entry TEXT_FUNCTIONS[] = {
    {"make_font", 2, js_make_font},
    {"make_text_buffer", 6, js_make_text_buffer},
};

void install_text_functions(actor_context &ac) {
  ac.set_global_functions("g", TEXT_FUNCTIONS);
  std::vector<uint8_t> bytes = read_file("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
  ac.set_global("FONT_BYTES", JS_NewArrayBufferCopy(ac.ctx, bytes.data(), bytes.size()));
}

constexpr int TEXT_LENGTH = 10000;

// Words of printable characters, a space or a newline between them: about
// nine glyphs in ten make a quad.
void BM_text_buffer(benchmark::State &state) {
  call_per_iteration(state,
                     "var f = g.make_font(FONT_BYTES, 16); var text = '';"
                     "for (var i = 0; text.length < 10000; i++) text += 'Glyph' + (i % 97) + (i % 13 ? ' ' : '\\n');"
                     "text = text.slice(0, 10000);",
                     "(function () { return g.make_text_buffer(text, {x: 0, y: 0}, 0, [1, 1, 1, 1], 800, f); })",
                     install_text_functions);
  state.SetItemsProcessed(int64_t(state.iterations()) * TEXT_LENGTH);
}
BENCHMARK(BM_text_buffer)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
