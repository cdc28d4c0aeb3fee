// The decoders (format by content, stream checks, caps) and the soloud
// module: loading, voices and their members, sample-exact mixing through
// scripts, collection, the one audio pump, and actors on several threads.
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>
#include "mixer/mixer.h"
#include "qjs_soloud.h"
#include "soloud.h"
#include "support/script_support.h"

namespace {

// The sound files are looked for under the build directory; the macro is a string literal that
// joins with the path after it.
const std::string FIXTURES = VANTREL_BINARY_DIR "/tests/fixtures/sound";

// A file that cannot be opened gives an empty vector, not an error, so a test that must not pass
// on a missing file has to check for that.
std::vector<uint8_t> file_bytes(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// WAV fields are little-endian, so the low byte goes first: 44100, or 0xac44, is written as 44 ac.
// Bits above the sixteenth are dropped.
void put_u16(std::vector<uint8_t> &out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}

void put_u32(std::vector<uint8_t> &out, uint32_t v) {
  put_u16(out, v & 0xffff);
  put_u16(out, v >> 16);
}

void put_tag(std::vector<uint8_t> &out, const char *tag) {
  for (int i = 0; i < 4; i++) out.push_back(uint8_t(tag[i]));
}

// A PCM WAV whose data chunk claims `declared` bytes and holds `present`.
std::vector<uint8_t> wav_file(uint32_t channels, uint32_t rate, uint32_t declared, size_t present) {
  // The header takes 44 bytes, with the fmt chunk at 12, its size field at 16, the data chunk at
  // 36 and the samples from 44. Tests below patch the file at these offsets, so a change to the
  // layout must be carried over to them.
  const uint32_t bits = 16;
  std::vector<uint8_t> out;
  put_tag(out, "RIFF");
  // The RIFF size counts what follows it: 4 bytes of WAVE, 24 of the fmt chunk, 8 of the data
  // chunk's header and the samples. It uses `present`, so only the data chunk's own size can be
  // untrue.
  put_u32(out, uint32_t(36 + present));
  put_tag(out, "WAVE");
  put_tag(out, "fmt ");
  put_u32(out, 16);
  put_u16(out, 1);
  put_u16(out, channels);
  put_u32(out, rate);
  // Bytes per second: one channel at 22050 Hz with 16 bits gives 44100.
  put_u32(out, rate * channels * bits / 8);
  put_u16(out, channels * bits / 8);
  put_u16(out, bits);
  put_tag(out, "data");
  put_u32(out, declared);
  // The cast keeps the low eight bits, so the bytes run 0, 37, 74 and so on and wrap past 255.
  // This gives varied samples without any random source.
  for (size_t i = 0; i < present; i++) out.push_back(uint8_t(i * 37));
  return out;
}

struct decode_case {
  const char *file;
  sound_format format;
  uint32_t rate;
  uint32_t channels;
  // The least number of frames accepted; the most is this plus `padding`. A frame is one sample
  // for each channel.
  size_t frames;
  size_t padding;  // frames an encoder may add
};

// 0.5 s tones. An MP3 encoder adds its delay and fills the last frame; an
// ADPCM one fills the last block.
const decode_case DECODE_CASES[] = {
    {"mono_u8.wav", SOUND_WAV, 22050, 1, 11025, 0},
    {"mono_s16.wav", SOUND_WAV, 22050, 1, 11025, 0},
    {"stereo_u8.wav", SOUND_WAV, 44100, 2, 22050, 0},
    {"stereo_s16.wav", SOUND_WAV, 44100, 2, 22050, 0},
    {"mono_msadpcm.wav", SOUND_WAV, 22050, 1, 11025, 2036},
    {"stereo_msadpcm.wav", SOUND_WAV, 44100, 2, 22050, 1012},
    {"mono.flac", SOUND_FLAC, 22050, 1, 11025, 0},
    {"stereo.flac", SOUND_FLAC, 44100, 2, 22050, 0},
    {"mono.ogg", SOUND_OGG_VORBIS, 22050, 1, 11025, 0},
    {"stereo.ogg", SOUND_OGG_VORBIS, 44100, 2, 22050, 0},
    {"mono.mp3", SOUND_MP3, 22050, 1, 11025, 1105 + 2 * 576},
    {"stereo.mp3", SOUND_MP3, 44100, 2, 22050, 1105 + 2 * 1152},
};

TEST(SoundDecode, EachFormatByContentWithItsRateChannelsAndLength) {
  for (const decode_case &c : DECODE_CASES) {
    SCOPED_TRACE(c.file);
    std::vector<uint8_t> bytes = file_bytes(FIXTURES + "/decode/" + c.file);
    ASSERT_FALSE(bytes.empty());
    sound_data sound;
    // Only the bytes are passed, not the file's name, so the format must be found from the
    // content.
    ASSERT_TRUE(sound_decode(bytes.data(), bytes.size(), SOUND_MAX_SAMPLES, &sound));
    EXPECT_STREQ(sound_format_name(sound.format), sound_format_name(c.format));
    EXPECT_EQ(sound.rate, c.rate);
    EXPECT_EQ(sound.channels, c.channels);
    // `count` is in samples over all channels, so 0.5 s of 44100 Hz stereo is 44100 samples but
    // 22050 frames.
    size_t frames = sound.count / sound.channels;
    EXPECT_GE(frames, c.frames);
    EXPECT_LE(frames, c.frames + c.padding);
    // The tone is at an eighth of full scale, never silence or garbage.
    float peak = 0;
    for (size_t i = 0; i < sound.count; i++) peak = std::max(peak, std::fabs(sound.samples[i]));
    EXPECT_GT(peak, 0.05f);
    EXPECT_LE(peak, 1.01f);
  }
}

// Each fixture is offered to each decoder but its own and the MP3 one. If one decoder took
// another's format, the result of sound_decode would depend on the order in which it tries them.
TEST(SoundDecode, OtherDecodersRefuseEachFormat) {
  for (const decode_case &c : DECODE_CASES) {
    std::vector<uint8_t> bytes = file_bytes(FIXTURES + "/decode/" + c.file);
    for (int f = 0; f < SOUND_FORMATS; f++) {
      sound_data sound;
      bool mine = sound_format(f) == c.format;
      // The MP3 decoder hunts for frames anywhere, so only it is left out.
      if (mine || f == SOUND_MP3) continue;
      EXPECT_FALSE(sound_decode_as(sound_format(f), bytes.data(), bytes.size(), SOUND_MAX_SAMPLES, &sound))
          << c.file << " as " << sound_format_name(sound_format(f));
      // After a refusal there must be no samples left in the result.
      EXPECT_EQ(sound.samples, nullptr);
    }
  }
}

TEST(SoundDecode, NoSoundIsRefused) {
  const std::string text = "This is a text file, not a sound at all.\n";
  std::vector<uint8_t> zeros(4096, 0);
  // A well-formed WAV header with an empty data chunk: without a single frame it must be refused
  // like any other bytes that hold no sound.
  std::vector<uint8_t> header_only = wav_file(1, 22050, 0, 0);
  const std::pair<const uint8_t *, size_t> cases[] = {
      {reinterpret_cast<const uint8_t *>(text.data()), text.size()},
      {zeros.data(), zeros.size()},
      {header_only.data(), header_only.size()},
      {zeros.data(), 0},
      {nullptr, 0},
  };
  for (const auto &c : cases) {
    sound_data sound;
    EXPECT_FALSE(sound_decode(c.first, c.second, SOUND_MAX_SAMPLES, &sound)) << c.second << " bytes";
    EXPECT_EQ(sound.count, 0u);
  }
}

TEST(SoundDecode, StreamDescriptionIsChecked) {
  struct header_case {
    uint32_t channels;
    uint32_t rate;
    bool decodes;
  };
  // The channel limit is tested on both sides: SOUND_MAX_CHANNELS decodes and one more does not. A
  // rate of 0 is refused even with a valid channel count.
  const header_case cases[] = {
      {SOUND_MAX_CHANNELS, 8000, true}, {SOUND_MAX_CHANNELS + 1, 8000, false}, {1000, 8000, false},
      {1, 0, false},
      // More than miniaudio's generic decoder converts: it freed the stream twice.
      {256, 8000, false},
  };
  for (const header_case &c : cases) {
    // Ten frames of 16-bit samples, at two bytes for each channel. A file that decodes must
    // therefore give ten samples per channel.
    std::vector<uint8_t> bytes = wav_file(c.channels, c.rate, c.channels * 2 * 10, c.channels * 2 * 10);
    sound_data sound;
    EXPECT_EQ(sound_decode(bytes.data(), bytes.size(), SOUND_MAX_SAMPLES, &sound), c.decodes) << c.channels;
    if (c.decodes) EXPECT_EQ(sound.count, c.channels * 10);
  }
}

// stb_vorbis sizes its comment list in int arithmetic that wraps: a count
// of 2^29 + 1 made room for one comment and wrote them all.
TEST(SoundDecode, VorbisCommentCountsMustFitTheirPacket) {
  std::vector<uint8_t> good = file_bytes(FIXTURES + "/decode/mono.ogg");
  // A Vorbis comment packet starts with its type, 3, followed by the word vorbis; finding these
  // seven bytes locates the fields after them.
  const uint8_t comment_header[] = {3, 'v', 'o', 'r', 'b', 'i', 's'};
  auto at = std::search(good.begin(), good.end(), std::begin(comment_header), std::end(comment_header));
  ASSERT_NE(at, good.end());
  // After the seven bytes come a four-byte vendor length, the vendor text and the four-byte
  // comment count. With a vendor text of 40 bytes, the count would be at vendor_at + 44.
  size_t vendor_at = size_t(at - good.begin()) + 7;
  // The top byte is made unsigned before its shift, since a value of 128 or more shifted by 24
  // would not fit a signed int.
  uint32_t vendor = good[vendor_at] | good[vendor_at + 1] << 8 | good[vendor_at + 2] << 16 | uint32_t(good[vendor_at + 3]) << 24;
  size_t count_at = vendor_at + 4 + vendor;
  // Each call starts from a fresh copy of the good file, so a case differs from it in one
  // four-byte field only.
  auto patched = [&](size_t offset, uint32_t value) {
    std::vector<uint8_t> bytes = good;
    for (int i = 0; i < 4; i++) bytes[offset + size_t(i)] = uint8_t(value >> (8 * i));
    return bytes;
  };
  // 0x20000001 entries of eight bytes come to 0x100000008, which in 32 bits leaves 8. The counts
  // 1000 and 100000 wrap nothing and are just more than the small header packet holds, so both
  // kinds of excess are covered.
  const std::pair<size_t, uint32_t> cases[] = {
      {count_at, 0x20000001}, {count_at, 0xffffffff}, {count_at, 1000}, {vendor_at, 0xfffffff0}, {vendor_at, 100000},
  };
  sound_data sound;
  // The untouched file must decode first; otherwise the refusals below would say nothing about the
  // patched fields.
  ASSERT_TRUE(sound_decode(good.data(), good.size(), SOUND_MAX_SAMPLES, &sound));
  for (const auto &c : cases) {
    std::vector<uint8_t> bytes = patched(c.first, c.second);
    // The Vorbis decoder is named directly, so the outcome is that decoder's own and no other gets
    // to try the bytes.
    EXPECT_FALSE(sound_decode_as(SOUND_OGG_VORBIS, bytes.data(), bytes.size(), SOUND_MAX_SAMPLES, &sound))
        << std::hex << c.second << " at " << c.first;
  }
}

// miniaudio skipped the rest of a fmt chunk by a length cast to int: sizes
// short of what it read, or past 2 GiB, sent it back to read the chunk
// again, for ever.
TEST(SoundDecode, WavChunksMustFitTheBuffer) {
  // These are sizes for the fmt chunk, whose fixed fields take 16 bytes. Read as a signed int,
  // 0xfffffff8 is -8 and 0x80000010 is negative as well; 15 is too short, and 17 leaves one byte
  // where the two-byte extension size belongs.
  const std::pair<uint32_t, bool> cases[] = {
      {16, true}, {0xfffffff8, false}, {0x80000010, false}, {17, false}, {15, false}, {1000, false},
  };
  for (const auto &c : cases) {
    std::vector<uint8_t> bytes = wav_file(1, 8000, 200, 200);
    // Offset 16 is the fmt chunk's size field in the header that wav_file builds.
    for (int i = 0; i < 4; i++) bytes[16 + size_t(i)] = uint8_t(c.first >> (8 * i));
    sound_data sound;
    EXPECT_EQ(sound_decode(bytes.data(), bytes.size(), SOUND_MAX_SAMPLES, &sound), c.second) << std::hex << c.first;
  }
  // A second fmt chunk is read too.
  std::vector<uint8_t> twice = wav_file(1, 8000, 200, 200);
  // Bytes 12 to 35 are the whole fmt chunk: tag, size and 16 bytes of fields. The copy gets a size
  // of 17 in its low byte and goes in at 36, just before the data chunk, so the first fmt chunk
  // stays valid and only the second can cause the refusal.
  std::vector<uint8_t> second_fmt(twice.begin() + 12, twice.begin() + 36);
  second_fmt[4] = 17;
  twice.insert(twice.begin() + 36, second_fmt.begin(), second_fmt.end());
  sound_data refused;
  EXPECT_FALSE(sound_decode(twice.data(), twice.size(), SOUND_MAX_SAMPLES, &refused));
  // A fmt chunk of 17 bytes that ends the file: no room for its extension.
  std::vector<uint8_t> cut = wav_file(1, 8000, 0, 0);
  cut[16] = 17;
  // 12 bytes of RIFF header, 8 of chunk header and 17 of body make 37, so the file ends with the
  // chunk's last byte.
  cut.resize(12 + 8 + 17);
  EXPECT_FALSE(sound_decode(cut.data(), cut.size(), SOUND_MAX_SAMPLES, &refused));
  // A Wave64 header cut before its first chunk.
  const uint8_t wave64[20] = {'r', 'i', 'f', 'f', 0x2e, 0x91, 0xcf, 0x11, 0xa5, 0xd6, 0x28, 0xdb, 0x04, 0xc1, 0, 0, 6, 0, 0, 0};
  sound_data sound;
  EXPECT_FALSE(sound_decode(wave64, sizeof wave64, SOUND_MAX_SAMPLES, &sound));
}

// miniaudio's MS ADPCM decoder kept a block whose predictor it had refused
// and decoded it with a predictor far outside its table.
TEST(SoundDecode, AdpcmPredictorsMustBeInTheirTable) {
  std::vector<uint8_t> good = file_bytes(FIXTURES + "/decode/mono_msadpcm.wav");
  const char data_tag[] = "data";
  const char fmt_tag[] = "fmt ";
  auto data = std::search(good.begin(), good.end(), data_tag, data_tag + 4);
  auto fmt = std::search(good.begin(), good.end(), fmt_tag, fmt_tag + 4);
  ASSERT_NE(data, good.end());
  ASSERT_NE(fmt, good.end());
  // Skips the data chunk's tag and size, four bytes each, to reach the first ADPCM block.
  size_t first = size_t(data - good.begin()) + 8;
  // The block size is the little-endian field 12 bytes into the fmt body; the chunk's 8-byte
  // header makes that 20 from its tag.
  size_t block = size_t(fmt[20] | fmt[21] << 8);
  ASSERT_GT(good.size(), first + 2 * block) << "two blocks at least";
  sound_data sound;
  ASSERT_TRUE(sound_decode(good.data(), good.size(), SOUND_MAX_SAMPLES, &sound));
  // A mono MS ADPCM block starts with its predictor index. The standard table has seven entries, 0
  // to 6, so 7 is the first index outside it and 255 the largest a byte can hold. The second block
  // is tried too, since a check of the first alone would miss it.
  for (size_t at : {first, first + block}) {
    for (uint8_t predictor : {7, 255}) {
      std::vector<uint8_t> bytes = good;
      bytes[at] = predictor;
      EXPECT_FALSE(sound_decode(bytes.data(), bytes.size(), SOUND_MAX_SAMPLES, &sound)) << at << " " << int(predictor);
    }
  }
  // The decoder reads the blocks its frame count asks for, past a data
  // chunk that claims less.
  std::vector<uint8_t> short_data = good;
  // Writes 5 into the data chunk's size field, the four bytes before the first block. The bad
  // predictor sits in the second block, far past those 5 bytes, and must still be found.
  short_data[first - 4] = 5;
  short_data[first - 3] = short_data[first - 2] = short_data[first - 1] = 0;
  short_data[first + block] = 255;
  EXPECT_FALSE(sound_decode(short_data.data(), short_data.size(), SOUND_MAX_SAMPLES, &sound));
  // A chunk after the blocks is no block.
  std::vector<uint8_t> trailing = good;
  const uint8_t list[] = {'L', 'I', 'S', 'T', 4, 0, 0, 0, 'I', 'N', 'F', 'O'};
  // The added chunk's first byte is 'L', 76, which would be out of range as a predictor. The file
  // must still decode, so the check has to stop where the blocks end.
  trailing.insert(trailing.end(), std::begin(list), std::end(list));
  EXPECT_TRUE(sound_decode(trailing.data(), trailing.size(), SOUND_MAX_SAMPLES, &sound));
}

// A data chunk that claims a gigabyte gives what the buffer holds.
TEST(SoundDecode, DeclaredLengthBeyondTheBufferGivesWhatIsThere) {
  std::vector<uint8_t> bytes = wav_file(1, 8000, 0x7ffffff0, 200);
  sound_data sound;
  ASSERT_TRUE(sound_decode(bytes.data(), bytes.size(), SOUND_MAX_SAMPLES, &sound));
  // 200 bytes of 16-bit mono are 100 samples, however many the header claims.
  EXPECT_EQ(sound.count, 100u);
}

TEST(SoundDecode, LongSoundsAreCutAtWholeFrames) {
  std::vector<uint8_t> bytes = file_bytes(FIXTURES + "/decode/stereo.ogg");
  // The first number is the cap in samples, the second what must come back. A stereo frame is two
  // samples, so a cap of 1001 gives 1000 and one of 8193 gives 8192. The file holds 44100 samples
  // or more, so the cap decides in each case.
  const std::pair<size_t, size_t> cases[] = {{1001, 1000}, {2, 2}, {4096 * 2 + 1, 4096 * 2}, {40000, 40000}};
  for (const auto &c : cases) {
    sound_data sound;
    ASSERT_TRUE(sound_decode(bytes.data(), bytes.size(), c.first, &sound)) << c.first;
    EXPECT_EQ(sound.count, c.second);
  }
  sound_data sound;
  // A cap of 1 leaves no room for a stereo frame, and the answer is a refusal, not an empty sound.
  EXPECT_FALSE(sound_decode(bytes.data(), bytes.size(), 1, &sound)) << "less than one frame";
}

// A script context with the module as `soloud` and helpers: tone(n) gives
// distinct samples below the clip's knee, so left output at pan -1 equals
// them exactly.
const char *SCRIPT_HELPERS = R"js(
var soloud = use_embed("soloud");
function tone(n, value) {
  var a = new Float32Array(n);
  for (var i = 0; i < n; i++) a[i] = value === undefined ? 0.05 + 0.3 * (i % 101) / 101 : value;
  return a;
}
function pwm(n, rate, channels) { return soloud.load_pwm(tone(n).buffer, rate, channels); }
function mixed(frames) { return new Float32Array(soloud.mix(frames)); }
function side(out, s) { return out.filter((x, i) => i % 2 === s); }
function sounding(samples) { var n = 0; samples.forEach(x => { if (x !== 0) n++; }); return n; }
function voices() { return soloud.profile().voices; }
"ok"
)js";

// Each case has an actor of its own, but the engine and its voices belong to the process. A voice
// left playing by one case would be mixed into the next one's output, so SetUp insists on a count
// of 0.
class Soloud : public ::testing::Test {
 protected:
  actor_context ac;

  void SetUp() override {
    ASSERT_EQ(ac.run(SCRIPT_HELPERS), "ok");
    // The engine may already be running from an earlier case; init is called again regardless and
    // must report the same figures.
    ASSERT_EQ(ac.run("JSON.stringify(soloud.init())"), R"({"channels":2,"samplerate":44100})");
    ASSERT_EQ(ac.run("voices()"), "0") << "a previous test left voices playing";
  }

};

TEST_F(Soloud, SecondInitGivesTheSameFiguresAndKeepsVoicesPlaying) {
  EXPECT_EQ(ac.run("var w = pwm(1000, 44100, 1); var v = soloud.play(w); v.pan = -1; mixed(100);"
                   "JSON.stringify(soloud.init())"),
            R"({"channels":2,"samplerate":44100})");
  // 100 frames were mixed before the second init, so the next left sample has to be the source's
  // sample 100. A restarted voice would give sample 0, and a dropped one silence.
  EXPECT_EQ(ac.run("[voices(), mixed(1)[0] === tone(1000)[100]].join()"), "1,true");
}

TEST_F(Soloud, MixWithoutVoicesGivesZeros) {
  // 1024 frames of two channels at four bytes a sample make 8192 bytes.
  EXPECT_EQ(ac.run("var b = soloud.mix(1024); [b instanceof ArrayBuffer, b.byteLength, sounding(new Float32Array(b))].join()"),
            "true,8192,0");
}

TEST_F(Soloud, MixOfNoFramesGivesAnEmptyBuffer) {
  // Zero, negative counts and whatever turns into NaN as a number, such as undefined or 'x', all
  // mean no frames and must not throw.
  for (const char *count : {"0", "-1", "-1e300", "NaN", "-Infinity", "undefined", "'x'"}) {
    std::string src = std::string("soloud.mix(") + count + ").byteLength";
    EXPECT_EQ(ac.run(src.c_str()), "0") << count;
  }
}

TEST_F(Soloud, MixBeyondWhatTheActorMayHoldThrowsOutOfMemory) {
  // With 64 MiB allowed, 2 ** 27 - 1 frames would need just under 1 GiB and 2 ** 40 far more. Both
  // must end in a script error, and the small mix afterwards shows that the actor and the engine
  // still work.
  JS_SetMemoryLimit(ac.rt, 64 << 20);
  EXPECT_EQ(ac.run("soloud.mix(2 ** 40)"), "InternalError: out of memory");
  EXPECT_EQ(ac.run("soloud.mix(2 ** 27 - 1)"), "InternalError: out of memory");
  EXPECT_EQ(ac.run("soloud.mix(1024).byteLength"), "8192");
  JS_SetMemoryLimit(ac.rt, size_t(-1));
}

// The expected length is 1000 * 44100 / rate / speed: at 22050 Hz each sample lasts two output
// frames, which makes 2000, and at speed 2 the 1000 samples pass in 500.
struct length_case {
  double rate;
  double speed;
  int frames;
};

TEST_F(Soloud, ThousandSamplesSoundForTheirLengthThenTheVoiceIsGone) {
  const length_case cases[] = {{44100, 1, 1000}, {44100, 2, 500}, {22050, 1, 2000}, {88200, 1, 500}};
  for (const length_case &c : cases) {
    // The tone has no zero samples, its least being 0.05, so counting nonzero output gives the
    // length. When the last nonzero index plus one equals that count, the sound started at once
    // and had no gap.
    std::string src = "var w = pwm(1000, " + std::to_string(c.rate) + ", 1); var v = soloud.play(w); v.pan = -1;" +
                      "v.relativePlaySpeed = " + std::to_string(c.speed) +
                      "; var out = side(mixed(3000), 0); var last = out.findLastIndex(x => x !== 0);" +
                      "[sounding(out), last + 1, voices()].join()";
    EXPECT_EQ(ac.run(src.c_str()), std::to_string(c.frames) + "," + std::to_string(c.frames) + ",0")
        << c.rate << " Hz at speed " << c.speed;
  }
}

TEST_F(Soloud, LeftOutputIsTheSourceSampleForSample) {
  // The comparison is exact, with no tolerance, because at pan -1 the left side has full gain. The
  // right side must be true zeros, not merely quiet.
  EXPECT_EQ(ac.run("var w = pwm(1000, 44100, 1); var v = soloud.play(w); v.pan = -1;"
                   "var out = mixed(1000); var t = tone(1000);"
                   "[side(out, 0).every((x, i) => x === t[i]), sounding(side(out, 1))].join()"),
            "true,0");
}

TEST_F(Soloud, PanAndVolumeSetTheSides) {
  struct side_case {
    const char *settings;
    const char *left_right;
  };
  const side_case cases[] = {
      {"v.pan = -1", "1000,0"},
      {"v.pan = 1", "0,1000"},
      {"v.volume = 0", "0,0"},
      {"v.pan = 0", "1000,1000"},
  };
  for (const side_case &c : cases) {
    // The voice is stopped inside each case so that it cannot sound in the next one's mix.
    std::string src = std::string("var w = pwm(1000, 44100, 1); var v = soloud.play(w);") + c.settings +
                      "; var out = mixed(1000); v.stop(); [sounding(side(out, 0)), sounding(side(out, 1))].join()";
    EXPECT_EQ(ac.run(src.c_str()), c.left_right) << c.settings;
  }
  // Centred, each side is scaled by the square root of one half, about 0.7071: the first sample,
  // 0.05, comes out near 0.0354 on both sides. The squares of the two gains add up to 1.
  EXPECT_EQ(ac.run("var w = pwm(1000, 44100, 1); var v = soloud.play(w); var out = mixed(1); v.stop();"
                   "[out[0] === out[1], Math.abs(out[0] - tone(1)[0] * Math.SQRT1_2) < 1e-7].join()"),
            "true,true")
      << "centred, each side has a constant-power share";
}

TEST_F(Soloud, LoopsRestartAtTheLoopPoint) {
  // A loop point of 0.5 s is sample 22050. The source ends after 44100 frames, so output 44100 is
  // source 22050 again; the repeated part is 22050 long, so the same sample returns at output
  // 66150.
  EXPECT_EQ(ac.run("var w = pwm(44100, 44100, 1); var v = soloud.play(w); v.pan = -1; v.loop = 1; v.loopPoint = 0.5;"
                   "var t = tone(44100); var out = side(mixed(44100 + 22050 + 10), 0);"
                   "[out[44100] === t[22050], out[44100 + 22050] === t[22050], out[44101] === t[22051],"
                   " voices(), v.loop, v.loopPoint].join()"),
            "true,true,true,1,true,0.5");
  // A looping voice does not end by itself, so it has to be stopped.
  ac.run("v.stop()");
}

TEST_F(Soloud, LoopFlagTakesTheIntegerPart) {
  // 0.5 has the integer part 0 and reads as false, while -3 is not zero and reads as true. 'no'
  // becomes NaN and counts as 0; 1e10 does not fit 32 bits and must still be true.
  EXPECT_EQ(ac.run("var w = pwm(100, 44100, 1); var v = soloud.play(w); var seen = [];"
                   "for (var x of [2, 0.5, -3, 0, true, 'no', 1e10]) { v.loop = x; seen.push(v.loop); }"
                   "v.stop(); seen.join()"),
            "true,false,true,false,true,false,true");
}

TEST_F(Soloud, SeekAndStop) {
  // seek takes seconds, so 0.5 at 44100 Hz lands on sample 22050. After stop the voice is out of
  // the count and adds nothing to the mix.
  EXPECT_EQ(ac.run("var w = pwm(44100, 44100, 1); var v = soloud.play(w); v.pan = -1; v.seek(0.5);"
                   "var first = mixed(1)[0]; v.stop(); [first === tone(44100)[22050], voices(), sounding(mixed(100))].join()"),
            "true,0,0");
}

TEST_F(Soloud, WithoutAutoStopAVoiceOutlivesItsEnd) {
  // The source is 100 frames long, which is 200 output values, so slice(200) is everything after
  // its end. That part is silent, yet the voice is still counted because autoStop is off.
  EXPECT_EQ(ac.run("var w = pwm(100, 44100, 1); var v = soloud.play(w); v.autoStop = 0; var out = mixed(300);"
                   "[sounding(out) > 0, sounding(out.slice(200)), voices(), v.autoStop].join()"),
            "true,0,1,false");
  ac.run("v.stop()");
}

TEST_F(Soloud, SixteenFullScaleVoicesStayInRange) {
  // Sixteen centred voices at full scale add up to about 11.3 on each side, so the output must be
  // limited to stay within 1. The check for a peak above 0.9 makes sure it was not simply
  // silenced.
  EXPECT_EQ(ac.run("var w = soloud.load_pwm(tone(4000, 1).buffer, 44100, 1); var vs = [];"
                   "for (var i = 0; i < 16; i++) vs.push(soloud.play(w)); var out = mixed(2000);"
                   "vs.forEach(v => v.stop()); [out.every(x => x >= -1 && x <= 1), Math.max(...out) > 0.9].join()"),
            "true,true");
}

TEST_F(Soloud, MembersReadWhatWasSetAsNumbersAndBooleans) {
  // A new voice takes its samplerate from its source, here 22050. The loop point 0.01 has no exact
  // float form and must come back unrounded. After stop, volume reads 0, not the 0.5 that was set.
  EXPECT_EQ(ac.run("var w = pwm(1000, 22050, 1); var v = soloud.play(w);"
                   "var before = [v.volume, v.pan, v.samplerate, v.relativePlaySpeed, v.loopPoint, v.loop, v.autoStop, v.protect];"
                   "v.volume = 0.5; v.pan = -0.25; v.samplerate = 11025; v.relativePlaySpeed = 1.5; v.loopPoint = 0.01;"
                   "v.protect = 1; var after = [v.volume, v.pan, v.samplerate, v.relativePlaySpeed, v.loopPoint, v.protect];"
                   "v.stop(); JSON.stringify([before, after, v.volume])"),
            "[[1,0,22050,1,0,false,true,false],[0.5,-0.25,11025,1.5,0.01,true],0]");
}

// An infinite volume or pan would turn the shared mix into NaN for every
// actor; rates and speeds at or below zero would stop a voice from ending.
TEST_F(Soloud, SettersKeepTheirValueForWhatTheMixerCannotUse) {
  // Each refused value leaves the last good one in place, so volume and pan stay 0.5. 1e39 is
  // finite as a script number but beyond the range of a float, so it counts as infinite here. The
  // 1000 samples then sound on both sides, giving 2000 nonzero values, and the voice ends as
  // usual.
  EXPECT_EQ(ac.run("var w = pwm(1000, 44100, 1); var v = soloud.play(w); v.volume = 0.5; v.pan = 0.5;"
                   "v.volume = Infinity; v.pan = -Infinity; v.samplerate = 0; v.samplerate = -44100;"
                   "v.relativePlaySpeed = 0; v.relativePlaySpeed = -1; v.volume = 1e39; v.loopPoint = Infinity;"
                   "var kept = [v.volume, v.pan, v.samplerate, v.relativePlaySpeed, v.loopPoint]; var out = mixed(2000);"
                   "[kept, out.every(Number.isFinite), sounding(out), voices()].join()"),
            "0.5,0.5,44100,1,0,true,2000,0");
}

TEST_F(Soloud, UnusableSamplesGiveAWavThatNeverPlays) {
  // None of these throws: the script still gets a Wav, and playing it gives a voice object that is
  // not counted and reads 0 for its volume. A typed array is not accepted in place of its buffer,
  // and 3 bytes are less than one float sample.
  for (const char *load : {"soloud.load_pwm(tone(100).buffer, 44100, 0)", "soloud.load_pwm(tone(100).buffer, 0, 1)",
                           "soloud.load_pwm(tone(100).buffer, -44100, 1)", "soloud.load_pwm(tone(100).buffer, NaN, 1)",
                           "soloud.load_pwm(tone(100), 44100, 1)", "soloud.load_pwm('samples', 44100, 1)",
                           "soloud.load_pwm(new ArrayBuffer(3), 44100, 1)"}) {
    std::string src = std::string("var w = ") + load + "; var v = soloud.play(w);" +
                      "[Object.getPrototypeOf(w) === vantrel.c_types.Wav, voices(), v.volume, sounding(mixed(200))].join()";
    EXPECT_EQ(ac.run(src.c_str()), "true,0,0,0") << load;
  }
}

TEST_F(Soloud, LoadPwmTakesInterleavedFrames) {
  struct pwm_case {
    int channels;
    int64_t frames;
  };
  // 4000 bytes are 1000 floats. With three channels that is 333 whole frames, and the one sample
  // left over is not counted.
  for (pwm_case c : {pwm_case{1, 1000}, pwm_case{2, 500}, pwm_case{3, 333}}) {
    std::string src = "soloud.load_pwm(new ArrayBuffer(4000), 44100, " + std::to_string(c.channels) + ")";
    JSValue w = ac.eval(src.c_str());
    EXPECT_EQ(mixer_source_frames(js2Wav(ac.ctx, w)), c.frames) << c.channels;
    JS_FreeValue(ac.ctx, w);
  }
}

TEST_F(Soloud, LoadWavMemDecodesEachFormat) {
  for (const decode_case &c : DECODE_CASES) {
    std::vector<uint8_t> bytes = file_bytes(FIXTURES + "/decode/" + c.file);
    JSValue buffer = JS_NewArrayBufferCopy(ac.ctx, bytes.data(), bytes.size());
    JSValue global = JS_GetGlobalObject(ac.ctx);
    // Setting the property hands `buffer` over to the global object, so it must not be freed here;
    // the reference to the global object itself is this code's to release.
    JS_SetPropertyStr(ac.ctx, global, "file", buffer);
    JS_FreeValue(ac.ctx, global);
    JSValue w = ac.eval("soloud.load_wav_mem(file)");
    // `s` is borrowed from `w`, so everything is read from it before `w` is freed.
    const mixer_source *s = js2Wav(ac.ctx, w);
    ASSERT_NE(s, nullptr) << c.file;
    EXPECT_EQ(mixer_source_rate(s), c.rate) << c.file;
    EXPECT_EQ(uint32_t(mixer_source_channels(s)), c.channels) << c.file;
    EXPECT_GE(mixer_source_frames(s), int64_t(c.frames)) << c.file;
    JS_FreeValue(ac.ctx, w);
  }
}

TEST_F(Soloud, LoadWavMemRefusesWhatIsNoSound) {
  // A value of the wrong type gets the same error as a buffer that does not decode. This differs
  // from load_pwm, which gives back a Wav that never plays.
  for (const char *data : {"0", "new Uint8Array([72, 101, 108, 108, 111]).buffer",
                           "new ArrayBuffer(0)", "new ArrayBuffer(64)", "'RIFF....WAVE'", "undefined",
                           "new Uint8Array(64)", "{}"}) {
    std::string src = std::string("soloud.load_wav_mem(") + data + ")";
    EXPECT_EQ(ac.run(src.c_str()), "ReferenceError: buffer data not wav data") << data;
  }
}

TEST_F(Soloud, WrongReceiversAndArgumentsThrowTypeErrors) {
  // The members are accessors on the prototype, so the descriptor's getter and setter can be
  // called with any receiver.
  ac.run("var w = pwm(100, 44100, 1); var v = soloud.play(w); var proto = Object.getPrototypeOf(v);"
         "var volume = Object.getOwnPropertyDescriptor(proto, 'volume');");
  // Objects of the module's own classes are tried in each other's place too, a voice given to play
  // and a Wav given to the volume setter, so the exact class has to be checked.
  for (const char *call : {"soloud.play({})", "soloud.play()", "soloud.play(v)", "proto.seek.call({}, 1)",
                           "proto.stop.call(5)", "volume.get.call({})", "volume.set.call(pwm(1, 44100, 1), 1)"}) {
    std::string src = std::string("try { ") + call + "; 'no throw' } catch (e) { e.name }";
    EXPECT_EQ(ac.run(src.c_str()), "TypeError") << call;
  }
  ac.run("v.stop()");
}

TEST_F(Soloud, ClassesArePublishedAndPlainEachUse) {
  // The names are compared in order, and mix has a length of 1 although it also takes a second
  // argument. Wav and Bus have no members of their own on their prototypes.
  EXPECT_EQ(ac.run("var again = use_embed('soloud'); var c = vantrel.c_types;"
                   "[Object.keys(again).join(' '), again.mix.length, again.load_pwm.length, Object.getOwnPropertyNames(c.Wav).length,"
                   " Object.getOwnPropertyNames(c.Bus).length, Object.getOwnPropertyNames(c.voice).join(' ')].join()"),
            "init mix load_wav_mem load_pwm play profile,1,3,0,0,"
            "seek stop volume pan samplerate relativePlaySpeed loopPoint loop autoStop protect");
}

TEST_F(Soloud, CollectingAVoiceStopsIt) {
  // A cycle keeps the voice until the collector finds it.
  EXPECT_EQ(ac.run("var w = pwm(44100, 44100, 1); var v = soloud.play(w); v.me = v; v = undefined; voices()"), "1");
  // QuickJS frees by reference count, but the voice refers to itself, so only a run of the
  // collector can find it. Freeing the object must also end the voice in the engine.
  JS_RunGC(ac.rt);
  EXPECT_EQ(ac.run("[voices(), sounding(mixed(100))].join()"), "0,0");
}

TEST_F(Soloud, CollectingAWavStopsItsVoices) {
  EXPECT_EQ(ac.run("var w = pwm(44100, 44100, 1); var v = soloud.play(w); var u = soloud.play(w); w.me = w;"
                   "w = undefined; voices()"),
            "2");
  // `v` and `u` are still held by the script, so it is the Wav's end that stops them. The objects
  // stay usable afterwards: `v.volume` reads 0.
  JS_RunGC(ac.rt);
  EXPECT_EQ(ac.run("[voices(), v.volume, sounding(mixed(100))].join()"), "0,0,0");
}

TEST(SoloudScript, ModuleIsTheNativeObjectDocumented) {
  script_context c;
  ASSERT_EQ(c.boot(), "");
  JSValue native = c.eval("globalThis.native = use_embed('soloud')");
  ASSERT_EQ(c.load_module("soloud", native, "soloud"), "");
  // The script holds its own reference through globalThis.native, so the object outlives this
  // release.
  JS_FreeValue(c.ctx, native);
  EXPECT_EQ(c.strict("[soloud === native, typeof soloud[vantrel.DOC],"
                     " Object.keys(soloud).filter(k => typeof soloud[k][vantrel.DOC] !== 'string').length,"
                     " /interleaved/.test(soloud.load_pwm[vantrel.DOC])].join()"),
            "true,string,0,true");
}

// Engine modules need promises, which actor contexts leave out.
class SoloudEngineModule : public ScriptTest {};

TEST_F(SoloudEngineModule, ExportsTheSixFunctions) {
  // The module must be registered under its name before the evaluation below, which imports it by
  // that name.
  ASSERT_NE(js_init_module_soloud(ctx, "soloud_module"), nullptr);
  const char *code = "import {init, mix, load_pwm, play, profile, load_wav_mem} from 'soloud_module';"
                     "var w = load_pwm(new Float32Array([0.25, 0.25]).buffer, 44100, 1); init(); var v = play(w);"
                     "globalThis.seen = [init().samplerate, profile().voices, new Float32Array(mix(1))[0] > 0,"
                     " typeof load_wav_mem];";
  // The results go through globalThis.seen because a module's own variables cannot be seen by the
  // later script. load_pwm is called before init, which is allowed, while play comes after it.
  JSValue r = JS_Eval(ctx, code, strlen(code), "<module>", JS_EVAL_TYPE_MODULE);
  ASSERT_FALSE(JS_IsException(r)) << exception_text(ctx);
  JS_FreeValue(ctx, r);
  EXPECT_EQ(run("JSON.stringify(seen)"), R"([44100,1,true,"function"])");
}

// Only one actor's pump is given the mix: the first to ask, while it lives.
TEST(SoloudPump, OnePumpAtATimeTheNextTakesOver) {
  // A pump that is refused gets undefined instead of a buffer, which the && passes on as the text
  // "undefined".
  const char *pump = "var s = use_embed('soloud'); s.init(); String(s.mix(1024, true) && s.mix(1024, true).byteLength)";
  auto first = std::make_unique<actor_context>();
  actor_context second;
  EXPECT_EQ(first->run(pump), "8192");
  EXPECT_EQ(second.run(pump), "undefined");
  EXPECT_EQ(first->run("String(s.mix(1024, true).byteLength)"), "8192");
  EXPECT_EQ(second.run("String(s.mix(1024).byteLength)"), "8192") << "a call that is no pump's mixes";
  // Destroying the actor gives up its pump, so the next request, from `second`, is granted.
  first.reset();
  EXPECT_EQ(second.run("String(s.mix(1024, true).byteLength)"), "8192");
  actor_context third;
  EXPECT_EQ(third.run(pump), "undefined");
  // The pump can also be given up while its actor lives on; `third`, refused a moment ago, then
  // gets it.
  soloud_release_pump(second.ctx);
  EXPECT_EQ(third.run("String(s.mix(1024, true).byteLength)"), "8192");
}

// Player actors on runner threads start, change, stop and drop voices and
// their sources while another actor mixes.
TEST(SoloudThreads, ActorsShareTheEngine) {
  const int PLAYERS = 4;
  std::vector<std::unique_ptr<actor_context>> players;
  // The contexts are made on this thread and each is then used by one runner thread only, until
  // all are joined.
  for (int i = 0; i < PLAYERS; i++) {
    players.push_back(std::make_unique<actor_context>());
    ASSERT_EQ(players.back()->run(SCRIPT_HELPERS), "ok");
  }
  actor_context mixer_actor;
  ASSERT_EQ(mixer_actor.run("var s = use_embed('soloud'); s.init(); 'ok'"), "ok");
  std::atomic<int> running{PLAYERS};
  std::vector<std::string> results(PLAYERS);
  std::vector<std::thread> threads;
  for (int i = 0; i < PLAYERS; i++) {
    threads.emplace_back([&, i] {
      actor_context &p = *players[size_t(i)];
      // QuickJS measures stack use from a recorded top, so it has to be told when a context moves
      // to another thread; otherwise its overflow check would compare against the wrong stack.
      JS_UpdateStackTop(p.rt);
      // The divisors 3, 5, 7 and 11 mix the cases: voices stopped early, kept for some rounds,
      // dropped in batches, or left when their source is let go. Each thread writes only its own
      // element of `results`, which is read after the join.
      results[size_t(i)] = p.run(R"js(
        soloud.init();
        var kept = [];
        for (var round = 0; round < 300; round++) {
          var w = pwm(200 + round, 44100, 1 + round % 2);
          var v = soloud.play(w);
          v.volume = 0.1; v.pan = round % 3 - 1; v.relativePlaySpeed = 0.5 + round % 4;
          if (round % 3 === 0) v.stop();
          if (round % 5 === 0) kept.push(v);
          if (round % 7 === 0) kept = [];
          if (round % 11 === 0) w = undefined;
        }
        "done"
      )js");
      JS_RunGC(p.rt);
      // The count drops after the actor's last collection, so the mixing loop below also overlaps
      // the freeing of voices and sources.
      running--;
    });
  }
  std::string mixed = "ok";
  JS_UpdateStackTop(mixer_actor.rt);
  while (running > 0) {
    std::string r = mixer_actor.run("var b = new Float32Array(s.mix(256)); String(b.every(Number.isFinite))");
    // A bad result, whether a value that is not finite or an error text, is kept and reported once
    // the threads are done.
    if (r != "true") mixed = r;
  }
  for (std::thread &t : threads) t.join();
  for (const std::string &r : results) EXPECT_EQ(r, "done");
  EXPECT_EQ(mixed, "ok");
  // With the player actors gone, none of their voices may be left in the engine, which still runs
  // for the mixing actor.
  players.clear();
  EXPECT_EQ(mixer_actor.run("s.profile().voices"), "0");
}

// Runs in a fresh process, where no engine has been made yet.
bool calls_before_init_behave() {
  actor_context ac;
  // load_pwm must work without an engine, since it only makes a source; mix, play and profile need
  // one and must throw.
  std::string loads = ac.run("var s = use_embed('soloud'); var w = s.load_pwm(new ArrayBuffer(400), 44100, 1);"
                             "typeof w");
  std::string mix = ac.run("s.mix(1024)");
  std::string play = ac.run("s.play(w)");
  std::string profile = ac.run("s.profile()");
  // After init the count is 0, so the refused play left nothing behind, and 4 frames give 4 * 2 *
  // 4 = 32 bytes.
  std::string after = ac.run("s.init(); [s.profile().voices, s.mix(4).byteLength].join()");
  const char *NO_ENGINE = "InternalError: soloud: no engine before init";
  return loads == "object" && mix == NO_ENGINE && play == NO_ENGINE && profile == NO_ENGINE && after == "0,32";
}

TEST(SoloudNoEngine, MixPlayAndProfileThrowBeforeInit) {
  // The threadsafe style starts the test program anew for the child instead of only forking it. A
  // plain fork would inherit the engine that earlier tests made, and the calls would not throw.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(calls_before_init_behave() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

}  // namespace
