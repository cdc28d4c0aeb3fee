// The sdl_audio module on SDL's dummy driver, whose devices consume audio
// in real time and record silence, and once on the disk driver, which
// writes what reaches the device to a file.
#include <gtest/gtest.h>
#include <unistd.h>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>
#include "jsffi/classes.h"
#include "support/actor_context.h"

namespace {

// Drives the script-facing audio module from small scripts and compares the text they return,
// reaching past it to SDL where a script cannot see or set the state. A global test environment
// keeps SDL's audio subsystem running around the tests, and the fixture gives each test a fresh
// script context with the module in the global `audio`. Playback and capture start paused, so the
// tests that need data to move resume the stream and then poll, since devices run in real time.
// The disk test stands outside the fixture because it shuts the subsystem down, restarts it on
// another driver and must bring it back afterwards.
class AudioEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // The last argument 0 keeps a driver already set in the environment, so dummy is just the
    // default. It has to be set before the subsystem starts, which is when SDL picks its driver.
    setenv("SDL_AUDIO_DRIVER", "dummy", 0);
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_AUDIO)) << SDL_GetError();
  }
  void TearDown() override { SDL_QuitSubSystem(SDL_INIT_AUDIO); }
};

// The initializer does the work: it registers the environment during static initialization, before
// the tests run. GoogleTest owns the object, so it must not be deleted here.
const auto *const environment = ::testing::AddGlobalTestEnvironment(new AudioEnvironment);

class SdlAudio : public ::testing::Test {
 protected:
  actor_context ac;

  void SetUp() override { ASSERT_EQ(ac.run("var audio = use_embed('sdl_audio'); 'ok'"), "ok"); }

  // The stream held by a global of the script.
  SDL_AudioStream *stream(const char *global) {
    // The reference from eval is dropped before returning, so the script global is what keeps the
    // stream object alive. Use the pointer only while that global still holds it.
    JSValue v = ac.eval(global);
    SDL_AudioStream *s = js2SDL_AudioStream(ac.ctx, v);
    JS_FreeValue(ac.ctx, v);
    return s;
  }

  // Polls a script condition until it holds or seconds pass.
  bool eventually(const char *condition, double seconds = 5) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The condition is evaluated before the deadline is checked, so it runs at least once even
    // with zero seconds. It must yield exactly the text "true"; other truthy values keep the loop
    // going.
    while (ac.run(condition) != "true") {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
};

TEST_F(SdlAudio, DriversAndDevicesAreNames) {
  EXPECT_EQ(ac.run("var d = audio.drivers(); [d.includes('dummy'), d.includes('disk'), d.every(n => typeof n === 'string')].join()"),
            "true,true,true");
  EXPECT_EQ(ac.run("var p = audio.devices(); [Array.isArray(p), p.length > 0, p.every(n => typeof n === 'string')].join()"),
            "true,true,true");
  EXPECT_EQ(ac.run("[audio.drivers.length, audio.devices.length, audio.open_stream.length].join()"), "0,0,2");
}

TEST_F(SdlAudio, OnlyCaptureOpensTheRecordingDevice) {
  // Playback is the fallback: a different case, an unknown word, a number and undefined all land
  // there. The bool is whether SDL reports a playback device.
  const std::pair<const char *, bool> cases[] = {
      {"'capture'", false}, {"'playback'", true}, {"'Capture'", true}, {"'other'", true}, {"5", true}, {"undefined", true},
  };
  for (const auto &c : cases) {
    std::string src = std::string("var s = audio.open_stream(") + c.first + "); 'ok'";
    ASSERT_EQ(ac.run(src.c_str()), "ok") << c.first;
    SDL_AudioStream *s = stream("s");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SDL_IsAudioDevicePlayback(SDL_GetAudioStreamDevice(s)), c.second) << c.first;
    // Dropping the global's reference lets the engine release this stream before the next case
    // opens another. The pointer s must not be used after this.
    ac.run("s = undefined");
  }
}

TEST_F(SdlAudio, SpecsAreReadWithTheInputNamesOnly) {
  EXPECT_EQ(ac.run("var s = audio.open_stream('playback', {format: 'u8', channels: 1, samplerate: 8000});"
                   "JSON.stringify(s.get_format().src)"),
            R"({"format":"u8","channels":1,"samplerate":8000})");
  // Signed 8-bit is not read: the requested format stays 0, which SDL refuses.
  EXPECT_EQ(ac.run("try { audio.open_stream('playback', {format: 's8', channels: 1, samplerate: 8000}); 'opened' }"
                   " catch (e) { e.name + ' ' + e.message.startsWith('open failed: ') + ' ' + (e.message.length > 13) }"),
            "InternalError true true");
  EXPECT_EQ(ac.run("try { audio.open_stream('playback', {}); 'opened' } catch (e) { e.name }"), "InternalError");
}

TEST_F(SdlAudio, FormatsAreWrittenWithTheOutputNames) {
  ASSERT_EQ(ac.run("var s = audio.open_stream('capture'); 'ok'"), "ok");
  SDL_AudioStream *s = stream("s");
  const std::pair<SDL_AudioFormat, const char *> cases[] = {
      {SDL_AUDIO_U8, "u8"}, {SDL_AUDIO_S8, "s8"}, {SDL_AUDIO_S16LE, "s16"}, {SDL_AUDIO_S32LE, "s32"},
      {SDL_AUDIO_F32LE, "f32"}, {SDL_AUDIO_S16BE, "unknown"}, {SDL_AUDIO_F32BE, "unknown"},
  };
  for (const auto &c : cases) {
    // The format is set through SDL because scripts cannot name all of these as input. The null
    // source leaves the device side of the capture stream alone, and dst is the side a script
    // reads from.
    SDL_AudioSpec spec = {c.first, 2, 22050};
    ASSERT_TRUE(SDL_SetAudioStreamFormat(s, nullptr, &spec)) << SDL_GetError();
    EXPECT_EQ(ac.run("JSON.stringify(s.get_format().dst)"),
              std::string(R"({"format":")") + c.second + R"(","channels":2,"samplerate":22050})");
  }
}

TEST_F(SdlAudio, SetFormatWithOneSpecChangesThatSideOnly) {
  // An undefined spec means "leave this side": src must match its earlier text while dst takes the
  // new values. The playback case below omits the second argument instead.
  EXPECT_EQ(ac.run("var s = audio.open_stream('capture'); var before = s.get_format();"
                   "s.set_format(undefined, {format: 's16', channels: 1, samplerate: 11025}); var after = s.get_format();"
                   "[JSON.stringify(after.src) === JSON.stringify(before.src), JSON.stringify(after.dst)].join(' ')"),
            R"(true {"format":"s16","channels":1,"samplerate":11025})");
  EXPECT_EQ(ac.run("var p = audio.open_stream('playback', {format: 'f32', channels: 2, samplerate: 44100});"
                   "p.set_format({format: 's32', channels: 1, samplerate: 8000}); JSON.stringify(p.get_format().src)"),
            R"({"format":"s32","channels":1,"samplerate":8000})");
  EXPECT_EQ(ac.run("try { s.set_format({format: 's8', channels: 1, samplerate: 8000}); 'set' } catch (e) { e.name + ': ' + e.message }"),
            "InternalError: Parameter 'src_spec->format' is invalid");
}

TEST_F(SdlAudio, PausedPlaybackKeepsWhatIsPutUntilResumed) {
  // 4096 bytes are 1024 frames of two 16-bit channels, about 23 ms at 44100 Hz. Nothing is
  // consumed while paused, so the full count is still queued until clear drops it.
  EXPECT_EQ(ac.run("var s = audio.open_stream('playback', {format: 's16', channels: 2, samplerate: 44100});"
                   "s.put(new ArrayBuffer(4096)); var q = s.queued(); s.clear(); [q, s.queued()].join()"),
            "4096,0");
  EXPECT_EQ(ac.run("s.put(new ArrayBuffer(4096)); s.put(new ArrayBuffer(0)); s.resume(); s.queued()"), "4096");
  EXPECT_TRUE(eventually("s.queued() === 0")) << "the dummy device drains the stream";
}

TEST_F(SdlAudio, PutTakesArrayBuffersOnly) {
  ac.run("var s = audio.open_stream('playback');");
  // Views are refused even though a buffer lies behind them; a script has to pass the view's
  // `.buffer`.
  for (const char *data : {"new Uint8Array(16)", "new DataView(new ArrayBuffer(4))", "'bytes'", "undefined", "[1, 2]"}) {
    std::string src = std::string("try { s.put(") + data + "); 'put' } catch (e) { e.name + ': ' + e.message }";
    EXPECT_EQ(ac.run(src.c_str()), "InternalError: Requires array buffer.") << data;
  }
}

TEST_F(SdlAudio, GetGivesAtMostWhatIsAvailable) {
  SDL_AudioSpec spec = {SDL_AUDIO_S16LE, 1, 8000};
  // A stream without a device moves data only when the script does, so the counts are exact. Equal
  // specs on both sides mean no conversion, so bytes come out as they went in.
  SDL_AudioStream *plain = SDL_CreateAudioStream(&spec, &spec);
  ASSERT_NE(plain, nullptr);
  JSValue v = SDL_AudioStream2js(ac.ctx, plain);
  JSValue global = JS_GetGlobalObject(ac.ctx);
  // JS_SetPropertyStr takes over the reference to v, which is why only the global object is freed.
  JS_SetPropertyStr(ac.ctx, global, "s", v);
  JS_FreeValue(ac.ctx, global);
  // A count the stream cannot fill must not be allocated.
  JS_SetMemoryLimit(ac.rt, 32 << 20);
  // The byte array wraps at 256, so index 300 holds 44, which is 300 & 255. Zero and negative
  // counts give empty buffers and consume nothing, leaving all 1000 bytes for the huge request,
  // which must fit under the 32 MiB limit.
  EXPECT_EQ(ac.run("var data = new Uint8Array(1000).map((x, i) => i); s.put(data.buffer); s.flush();"
                   "var got = [s.get(0).byteLength, s.get(-1).byteLength, s.get(-2147483648).byteLength,"
                   " s.available()]; var all = s.get(2147483647);"
                   "got.concat([all.byteLength, new Uint8Array(all).every((x, i) => x === (i & 255)), s.available(),"
                   " s.get(100).byteLength]).join()"),
            "0,0,0,1000,1000,true,0,0");
  JS_SetMemoryLimit(ac.rt, size_t(-1));
  // 1e12 wrapped to 32 bits would be -727379968 and give an empty buffer; the expected 6 is what
  // remains after 4 of the 10 bytes.
  EXPECT_EQ(ac.run("s.put(new ArrayBuffer(10)); s.flush(); [s.get(4).byteLength, s.get(1e12).byteLength].join()"), "4,6");
}

TEST_F(SdlAudio, CaptureRecordsOnceResumed) {
  EXPECT_EQ(ac.run("var s = audio.open_stream('capture', {format: 'u8', channels: 1, samplerate: 8000});"
                   "[s.available(), s.get(100).byteLength].join()"),
            "0,0");
  ac.run("s.resume()");
  EXPECT_TRUE(eventually("s.available() > 0"));
  // 128 is the midpoint of unsigned 8-bit samples, hence silence. The read may return fewer than
  // 64 bytes, but the poll above ensures it is not empty.
  EXPECT_EQ(ac.run("new Uint8Array(s.get(64)).every(x => x === 128)"), "true") << "the dummy device records silence";
}

TEST_F(SdlAudio, GainAndFrequencyRatio) {
  EXPECT_EQ(ac.run("var s = audio.open_stream('playback'); var first = [s.get_gain(), s.get_freq_ratio()];"
                   "s.set_gain(0.5); s.set_freq_ratio(2); var set = [s.get_gain(), s.get_freq_ratio()];"
                   "s.set_gain(-1); s.set_freq_ratio(0); JSON.stringify([first, set, [s.get_gain(), s.get_freq_ratio()]])"),
            "[[1,1],[0.5,2],[0.5,2]]")
      << "values SDL refuses leave the setting, and nothing is thrown";
}

TEST_F(SdlAudio, MethodsCheckTheirReceiver) {
  // Each entry is a method name followed by its declared argument count, in definition order, so
  // adding or reordering methods changes this text.
  EXPECT_EQ(ac.run("var proto = vantrel.c_types.SDL_AudioStream; Object.keys(proto).map(k => k + proto[k].length).join()"),
            "get_format0,set_format2,resume0,clear0,flush0,available0,queued0,put1,get1,set_gain1,get_gain0,"
            "set_freq_ratio1,get_freq_ratio0");
  // The filter keeps names that did not throw a TypeError, so an empty result means they all did.
  // The argument is a real buffer so that put is stopped by its receiver, not its data.
  EXPECT_EQ(ac.run("var names = Object.keys(proto); names.filter(k => { try { proto[k].call({}, new ArrayBuffer(1)); return true; }"
                   " catch (e) { return !(e instanceof TypeError); } }).join()"),
            "");
}

// The disk driver writes what reaches the device; with the stream's format
// the device's own, the samples pass through unchanged.
TEST(SdlAudioDisk, APushedSineReachesTheFile) {
  // mkdtemp rewrites the X characters in place, so this has to be a writable array.
  char dir_template[] = "/tmp/vantrel_disk_XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  std::string file = std::string(dir_template) + "/sdlaudio.raw";
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  // Over the driver the environment names.
  SDL_SetHintWithPriority(SDL_HINT_AUDIO_DRIVER, "disk", SDL_HINT_OVERRIDE);
  SDL_SetHint(SDL_HINT_AUDIO_DISK_OUTPUT_FILE, file.c_str());
  ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_AUDIO)) << SDL_GetError();
  // 11025 stereo frames are a quarter second. At 441 Hz a period is 100 frames, so frame 25 peaks
  // at 0.5 on the even index and 0.25 on the odd one; unequal channels would expose a swap.
  std::vector<float> sine(2 * 11025);
  for (size_t i = 0; i < sine.size(); i++)
    sine[i] = float((i % 2 ? 0.25 : 0.5) * std::sin(2 * 3.14159265358979 * 441.0 * double(i / 2) / 44100));
  {
    // The inner scope destroys the context, and the script's hold on the stream, before the
    // subsystem is shut down below.
    actor_context ac;
    JSValue global = JS_GetGlobalObject(ac.ctx);
    JS_SetPropertyStr(ac.ctx, global, "sine",
                      JS_NewArrayBufferCopy(ac.ctx, reinterpret_cast<uint8_t *>(sine.data()), sine.size() * sizeof(float)));
    JS_FreeValue(ac.ctx, global);
    EXPECT_EQ(ac.run("var s = use_embed('sdl_audio').open_stream('playback', {format: 'f32', channels: 2, samplerate: 44100});"
                     "var f = s.get_format(); s.put(sine); s.resume(); JSON.stringify(f.dst) === JSON.stringify(f.src)"),
              "true");
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (ac.run("s.queued()") != "0" && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // An empty queue shows that the device has taken the data, not that it has written it, so the
    // last block gets time to reach the file.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  // With both hints reset, the restart below goes back to the driver named by the environment, and
  // leaves the subsystem running for later tests and for TearDown.
  SDL_ResetHint(SDL_HINT_AUDIO_DRIVER);
  SDL_ResetHint(SDL_HINT_AUDIO_DISK_OUTPUT_FILE);
  ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_AUDIO));
  std::ifstream in(file, std::ios::binary);
  std::string raw{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::string pushed(reinterpret_cast<const char *>(sine.data()), sine.size() * sizeof(float));
  // The device also writes silence around the pushed samples, so the file is longer and is
  // searched for the exact bytes instead of compared whole.
  EXPECT_GT(raw.size(), pushed.size());
  EXPECT_NE(raw.find(pushed), std::string::npos) << "the sine is in " << file;
  // The file goes first because rmdir removes only an empty directory.
  unlink(file.c_str());
  rmdir(dir_template);
}

}  // namespace
