// The sound module in real actor contexts on SDL's dummy driver: finding
// and caching sounds, cry and music, and the audio pump, whose timer the
// test drives itself (tick) at the pump's own rate.
#include <gtest/gtest.h>
#include <physfs.h>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include "support/script_support.h"

namespace {

const std::string GAME = VANTREL_BINARY_DIR "/tests/fixtures/sound/game";

class SoundEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("SDL_AUDIO_DRIVER", "dummy", 0);
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_AUDIO)) << SDL_GetError();
    ASSERT_TRUE(PHYSFS_init(nullptr));
    ASSERT_TRUE(PHYSFS_mount(GAME.c_str(), "/", 1)) << GAME;
  }
  void TearDown() override {
    PHYSFS_deinit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
};

const auto *const environment = ::testing::AddGlobalTestEnvironment(new SoundEnvironment);

// What the bootstrap gives a module: use over the modules loaded here, and
// $_.delay, whose calls wait for tick(). The playback stream the module
// opens is kept as `stream`, counting the bytes put into it, and every
// voice the module starts is kept in `played`.
const char *HOST = R"js(
vantrel.PATH = ["/"];
globalThis.loaded = {};
globalThis.use = function (name) { return loaded[name]; };
var timers = [];
globalThis.$_ = {delay(fn, seconds) { timers.push(fn); return function () {}; }};
globalThis.tick = function () { var due = timers; timers = []; due.forEach(f => f()); };
var native_use_embed = use_embed;
globalThis.put_bytes = 0;
globalThis.played = [];
globalThis.use_embed = function (name) {
  var m = native_use_embed(name);
  if (name === "soloud")
    return Object.assign({}, m, {play(wav) { var v = m.play(wav); played.push(v); return v; }});
  if (name !== "sdl_audio") return m;
  return {open_stream(kind, spec) {
    var s = m.open_stream(kind, spec);
    s.put = function (data) { put_bytes += data.byteLength; return Object.getPrototypeOf(s).put.call(s, data); };
    globalThis.stream = s;
    return s;
  }};
};
globalThis.soloud = native_use_embed("soloud");
function voices() { return soloud.profile().voices; }
function pwm(frames, value) {
  var a = new Float32Array(frames).fill(value);
  return soloud.load_pwm(a.buffer, 44100, 1);
}
)js";

struct sound_actor : script_context {
  std::string load() {
    std::string err = boot();
    if (!err.empty()) return err;
    err = failure(eval(HOST));
    if (!err.empty()) return err;
    JSValue none = JS_NewObject(ctx);
    err = load_module("resources", none, "resources");
    if (err.empty()) err = failure(eval("loaded.resources = resources;"));
    if (err.empty()) err = load_module("sound", none, "audio");
    JS_FreeValue(ctx, none);
    return err;
  }
};

constexpr int CHUNK_BYTES = 8192;
constexpr double TICK_SECONDS = 1.0 / 240;

void sleep_tick() { std::this_thread::sleep_for(std::chrono::duration<double>(TICK_SECONDS)); }

class Sound : public ::testing::Test {
 protected:
  sound_actor a;

  void SetUp() override {
    ASSERT_EQ(a.load(), "");
    ASSERT_EQ(a.run("voices()"), "0") << "a previous test left voices playing";
  }
};

TEST_F(Sound, ModuleMembersAreDocumented) {
  EXPECT_EQ(a.strict("[audio, audio.pcm, audio.play, audio.cry, audio.music].every(x => typeof x[vantrel.DOC] === 'string')"
                     " + ' ' + Object.keys(audio).join()"),
            "true pcm,play,cry,music");
  EXPECT_EQ(a.strict("JSON.stringify(stream.get_format().src)"), R"({"format":"f32","channels":2,"samplerate":44100})");
}

TEST_F(Sound, PcmFindsDecodesAndCachesByFoundPath) {
  const expect_case cases[] = {
      {"(() => { try { audio.pcm('nosuch'); } catch (e) { return e.name + ': ' + e.message; } })()",
       R"("Error: Could not findfile nosuch")"},
      {"audio.pcm('snd') === audio.pcm('snd.wav')", "true"},
      {"Object.getPrototypeOf(audio.pcm('snd')) === vantrel.c_types.Wav", "true"},
      {"audio.pcm('snd') !== audio.pcm('other')", "true"},
      {"(() => { try { audio.pcm('chime'); } catch (e) { return e.name + ': ' + e.message; } })()",
       R"("ReferenceError: buffer data not wav data")"},
  };
  a.check(cases);
}

TEST_F(Sound, PlayGivesAVoiceCryGivesItsStopper) {
  EXPECT_EQ(a.strict("var v = audio.play('snd'); [Object.getPrototypeOf(v) === vantrel.c_types.voice, voices()].join()"),
            "true,1");
  EXPECT_EQ(a.strict("v.stop(); var stop = audio.cry('snd'); var playing = voices(); stop(); var after = voices();"
                     "var again; try { stop(); again = 'no throw'; } catch (e) { again = e.name; }"
                     "[playing, after, again].join()"),
            "1,0,TypeError");
}

// One current song: the first plays once, a later one loops, the one it
// replaced plays on while its voice lives; no file silences the current song.
TEST_F(Sound, MusicSteps) {
  EXPECT_EQ(a.strict("audio.music(); played.length"), "0") << "no song, nothing to silence";
  EXPECT_EQ(a.strict("audio.music('tune'); var first = [played[0].volume, played[0].loop]; soloud.mix(4410 + 10);"
                     "[first, voices()].join()"),
            "1,false,0")
      << "the first song plays once";
  EXPECT_EQ(a.strict("audio.music('tune'); audio.music('other'); [played.length, played[2].volume, played[2].loop, voices()].join()"),
            "3,1,true,2")
      << "a later song loops; the replaced one plays on";
  EXPECT_EQ(a.strict("played[1] = undefined; voices()"), "1") << "until its voice goes";
  EXPECT_EQ(a.strict("var out = new Float32Array(soloud.mix(3 * 4410)); [voices(), out.some(x => x !== 0)].join()"),
            "1,true");
  EXPECT_EQ(a.strict("audio.music(); var out = new Float32Array(soloud.mix(1000));"
                     "[played[2].volume, voices(), out.every(x => x === 0)].join()"),
            "0,1,true")
      << "no file: the current song is silenced, not stopped";
  EXPECT_EQ(a.strict("audio.music('tune', 0); soloud.mix(3 * 4410); [played[3].volume, played[3].loop, voices()].join()"),
            "1,true,2")
      << "no fade: the new song loops at once";
}

TEST_F(Sound, PumpKeepsAtMostFourChunksQueuedAsTheDeviceDrains) {
  int most = 0;
  for (int i = 0; i < 120; i++) {
    a.run("tick()");
    most = std::max(most, std::stoi(a.run("stream.queued()")));
    sleep_tick();
  }
  int put = std::stoi(a.run("put_bytes"));
  int queued = std::stoi(a.run("stream.queued()"));
  EXPECT_LE(most, 4 * CHUNK_BYTES);
  EXPECT_GE(most, 3 * CHUNK_BYTES) << "the pump keeps the stream ahead";
  EXPECT_GT(put - queued, 4 * CHUNK_BYTES) << "the device took what was put";
  EXPECT_EQ(put % CHUNK_BYTES, 0);
}

// With the module in two actors, only the first actor's pump feeds its
// device; the other's sounds still play. A sound of one second consumes a
// second of frames at the device, not half of one.
TEST(SoundActors, OnePumpFeedsTheDeviceTheNextTakesOver) {
  auto first = std::make_unique<sound_actor>();
  sound_actor second;
  ASSERT_EQ(first->load(), "");
  ASSERT_EQ(second.load(), "");
  ASSERT_EQ(first->run("var w = pwm(44100, 0.25); var v = soloud.play(w); var w2 = audio.pcm('snd'); voices()"), "1");
  ASSERT_EQ(second.run("var mine = audio.play('snd'); voices()"), "2");
  int consumed_at_end = -1;
  bool second_sound_ended = false;
  for (int i = 0; i < 240 * 5 && consumed_at_end < 0; i++) {
    first->run("tick()");
    second.run("tick()");
    if (second.run("mine.volume") == "0") second_sound_ended = true;
    if (first->run("voices()") == "0")
      consumed_at_end = std::stoi(first->run("(put_bytes - stream.queued()) / 8"));
    sleep_tick();
  }
  EXPECT_TRUE(second_sound_ended) << "the second actor's sound is mixed by the first one's pump";
  EXPECT_GE(consumed_at_end, 44100 * 8 / 10) << "frames the device took while the sound played";
  EXPECT_LE(consumed_at_end, 44100 + 1024);
  EXPECT_EQ(second.run("put_bytes"), "0") << "the second pump waits";
  first.reset();
  for (int i = 0; i < 24; i++) {
    second.run("tick()");
    sleep_tick();
  }
  EXPECT_GT(std::stoi(second.run("put_bytes")), 0) << "the second pump takes over";
}

}  // namespace
