// The soloud module's costs: mix(1024) called from a script with 32 voices
// playing (the ArrayBuffer included), beside the mixer called natively; and
// decoding ten seconds of music per format, our decoder against the
// library alone on the same file, alternating in one run.
//
// Figures (RelWithDebInfo, medians of 5 to 10 repetitions on a shared host
// with a load of 8 to 11; ratio is our speed over the library's):
//   script mix(1024), 32 voices   65 us a call   (native mixing alone: 55 us)
//   decode wav  (1.76 MB, s16)    2551 MB/s  library 2311 MB/s  ratio 1.09
//   decode flac (0.75 MB)          141 MB/s  library  140 MB/s  ratio 1.01
//   decode mp3  (0.24 MB, 192k)     21 MB/s  library   21 MB/s  ratio 1.00
//   decode ogg  (0.13 MB, q5)      9.8 MB/s  library  9.8 MB/s  ratio 1.01
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>
#include "miniaudio.h"
#include "mixer/mixer.h"
#include "soloud.h"
#include "support/actor_context.h"

namespace {

const char *VOICES = R"js(
var soloud = use_embed("soloud");
soloud.init();
var sources = [];
var playing = [];
for (var i = 0; i < 32; i++) {
  var channels = 1 + i % 2;
  var samples = new Float32Array(44100 * channels).map(() => Math.random() - 0.5);
  sources.push(soloud.load_pwm(samples.buffer, 44100, channels));
  var v = soloud.play(sources[i]);
  v.loop = 1; v.volume = 1 / 8; v.pan = i / 16 - 1; v.relativePlaySpeed = 0.9 + i / 160;
  playing.push(v);
}
var mix = () => soloud.mix(1024);
soloud.profile().voices
)js";

void script_mix(benchmark::State &state) {
  actor_context ac;
  if (ac.run(VOICES) != "32") {
    state.SkipWithError("voices did not start");
    return;
  }
  JSValue mix = ac.eval("mix");
  for (auto _ : state) {
    JSValue out = JS_Call(ac.ctx, mix, JS_UNDEFINED, 0, nullptr);
    benchmark::DoNotOptimize(out);
    JS_FreeValue(ac.ctx, out);
  }
  JS_FreeValue(ac.ctx, mix);
  if (ac.run("soloud.profile().voices") != "32") state.SkipWithError("voices ended early");
}

// The same voices mixed natively into one buffer.
void native_mix(benchmark::State &state) {
  actor_context ac;
  if (ac.run(VOICES) != "32") {
    state.SkipWithError("voices did not start");
    return;
  }
  std::vector<float> out(2 * 1024);
  for (auto _ : state) {
    mixer_mix(out.data(), 1024);
    benchmark::DoNotOptimize(out.data());
  }
}

std::vector<uint8_t> music(const char *ext) {
  std::ifstream f(std::string(VANTREL_SOUND_FIXTURES) + "/bench/music." + ext, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// miniaudio's own whole-file decode to float.
size_t library_miniaudio(const std::vector<uint8_t> &file) {
  ma_decoder_config config = ma_decoder_config_init(ma_format_f32, 0, 0);
  ma_uint64 frames = 0;
  void *pcm = nullptr;
  if (ma_decode_memory(file.data(), file.size(), &config, &frames, &pcm) != MA_SUCCESS) return 0;
  ma_free(pcm, nullptr);
  return size_t(frames);
}

// stb_vorbis's float decode into a buffer of the stream's length.
size_t library_vorbis(const std::vector<uint8_t> &file) {
  stb_vorbis *v = stb_vorbis_open_memory(file.data(), int(file.size()), nullptr, nullptr);
  if (!v) return 0;
  int channels = stb_vorbis_get_info(v).channels;
  size_t frames = stb_vorbis_stream_length_in_samples(v);
  std::vector<float> out(frames * size_t(channels));
  int got = stb_vorbis_get_samples_float_interleaved(v, channels, out.data(), int(out.size()));
  stb_vorbis_close(v);
  return size_t(got);
}

size_t ours(const std::vector<uint8_t> &file) {
  sound_data sound;
  if (!sound_decode(file.data(), file.size(), SOUND_MAX_SAMPLES, &sound)) return 0;
  return sound.count / sound.channels;
}

template <typename F>
double seconds_of(F &&decode, const std::vector<uint8_t> &file, size_t *frames) {
  auto start = std::chrono::steady_clock::now();
  *frames = decode(file);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void decode(benchmark::State &state, const char *ext, size_t (*library)(const std::vector<uint8_t> &)) {
  std::vector<uint8_t> file = music(ext);
  double mine = 0;
  double theirs = 0;
  size_t frames = 0;
  size_t their_frames = 0;
  for (auto _ : state) {
    mine += seconds_of(ours, file, &frames);
    theirs += seconds_of(library, file, &their_frames);
  }
  if (frames == 0 || frames < their_frames) state.SkipWithError("decoders disagree");
  double megabytes = double(file.size()) * double(state.iterations()) / 1e6;
  state.counters["ours_MBps"] = megabytes / mine;
  state.counters["library_MBps"] = megabytes / theirs;
  state.counters["ratio"] = theirs / mine;
  state.counters["frames"] = double(frames);
}

}  // namespace

BENCHMARK(script_mix)->Unit(benchmark::kMicrosecond);
BENCHMARK(native_mix)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(decode, wav, "wav", library_miniaudio)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode, flac, "flac", library_miniaudio)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode, mp3, "mp3", library_miniaudio)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode, ogg, "ogg", library_vorbis)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
