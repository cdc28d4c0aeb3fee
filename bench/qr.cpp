// QR encoding of 100-byte payloads, and decoding a 1920x1080 frame holding
// one enlarged symbol, through the module as a script calls it.
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <unistd.h>
#include "support/actor_context.h"

namespace {

void run_or_abort(actor_context &ac, const char *src) {
  std::string r = ac.run(src);
  if (r.rfind("Error", 0) == 0 || r.find("Error:") != std::string::npos) {
    fprintf(stderr, "%s\n", r.c_str());
    abort();
  }
}

// Times calls of a script expression after the set-up has run.
void time_calls(benchmark::State &state, const char *setup, const char *call) {
  actor_context ac;
  run_or_abort(ac, setup);
  std::string wrapped = std::string("(function () { return ") + call + "; })";
  JSValue fn = ac.eval(wrapped.c_str());
  for (auto _ : state) {
    JSValue r = JS_Call(ac.ctx, fn, JS_UNDEFINED, 0, nullptr);
    benchmark::DoNotOptimize(r);
    JS_FreeValue(ac.ctx, r);
  }
  JS_FreeValue(ac.ctx, fn);
  state.SetItemsProcessed(int64_t(state.iterations()));
}

void qr_encode_100_bytes(benchmark::State &state) {
  time_calls(state, "var qr = use_embed('qr'); var payload = new Uint8Array(100).map((_, i) => i * 7).buffer;",
             "qr.encode(payload)");
}
BENCHMARK(qr_encode_100_bytes);

// A symbol of 100 bytes at 8 pixels a module in the middle of a grey frame.
const char *const FRAME = R"(
var qr = use_embed('qr');
var m = qr.encode(new Uint8Array(100).map((_, i) => i * 7).buffer);
var W = 1920, H = 1080, S = 8, x0 = 600, y0 = 200;
var px = new Uint8Array(W * H * 4).fill(200);
for (var i = 3; i < px.length; i += 4) px[i] = 255;
for (var y = -32; y < m.width * S + 32; y++)
  for (var x = -32; x < m.width * S + 32; x++) {
    var inside = y >= 0 && x >= 0 && y < m.width * S && x < m.width * S;
    var o = ((y0 + y) * W + x0 + x) * 4, v = inside && m.data[((y / S) | 0) * m.width + ((x / S) | 0)] ? 0 : 255;
    px[o] = px[o + 1] = px[o + 2] = v;
  }
var frame = px.buffer;
if (qr.decode(frame, W, H, W * 4).length != 1) throw new Error("the frame's symbol was not found");
)";

void qr_decode_1080p(benchmark::State &state) { time_calls(state, FRAME, "qr.decode(frame, W, H, W * 4)"); }
BENCHMARK(qr_decode_1080p)->Unit(benchmark::kMillisecond);

}  // namespace

// Each call reports itself on standard output, so the figures go to a copy
// of it taken before it is silenced.
int main(int argc, char **argv) {
  std::ofstream figures("/proc/self/fd/" + std::to_string(dup(1)));
  if (!freopen("/dev/null", "w", stdout)) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::ConsoleReporter reporter(benchmark::ConsoleReporter::OO_None);
  reporter.SetOutputStream(&figures);
  reporter.SetErrorStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  return 0;
}
