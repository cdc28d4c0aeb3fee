/*
 * Drives the mixer through its C interface: tests build sources from known samples, start voices
 * on them, set parameters, then pull interleaved stereo frames with mixer_mix and compare them
 * with the samples that should have been read. The fixture and its tests share one engine, which
 * is never shut down here, so voices left by one test would sound in the next. Cleanup therefore
 * rests on source_ptr: freeing a source ends its voices. Most exact comparisons rely on a hard
 * left pan and on samples quiet enough to pass the clip unchanged.
 */
#include <gtest/gtest.h>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <thread>
#include <vector>
#include "mixer/mixer.h"

namespace {

// Deleter for source_ptr. Freeing a source also ends the voices playing it, so a test that lets
// its source_ptr go out of scope leaves the voice table empty for the next one.
struct source_free {
  void operator()(mixer_source *s) const { mixer_source_free(s); }
};
using source_ptr = std::unique_ptr<mixer_source, source_free>;

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

// Distinct, non-zero samples below the clip's knee, so mixed output equals
// them exactly at unit gain.
std::vector<float> quiet_samples(size_t count, float offset = 0) {
  std::vector<float> s(count);
  // Values run from 0.05 to about 0.347 and repeat every 101 samples, so neighbours differ by
  // about 0.003 and an off-by-one read shows up. Loop lengths used below, such as 975 and 12,000,
  // are not multiples of 101, so a missed wrap shows too.
  for (size_t i = 0; i < count; i++) s[i] = 0.05f + offset + 0.3f * float(i % 101) / 101.0f;
  return s;
}

// The size passed on counts samples, not frames: with two channels, 100 values make 50 frames. At
// the default rate and speed 1 a voice advances one source frame per output frame.
source_ptr make_source(const std::vector<float> &s, double rate = MIXER_RATE, int channels = 1) {
  return source_ptr(mixer_source_new(s.data(), s.size(), rate, channels));
}

std::vector<float> mix(int64_t frames) {
  // Two floats per frame. The filler 123 lies outside the output range, so a frame that mixer_mix
  // reports as done but does not write fails the later comparison.
  std::vector<float> out(size_t(2 * frames), 123.0f);
  // EXPECT, not ASSERT: a fatal assertion returns without a value, which a function returning a
  // vector cannot do.
  EXPECT_TRUE(mixer_mix(out.data(), frames));
  return out;
}

float left(const std::vector<float> &out, size_t frame) { return out[2 * frame]; }
float right(const std::vector<float> &out, size_t frame) { return out[2 * frame + 1]; }

// Counts paused voices as well; the active field of mixer_counts is the one that leaves them out.
int voice_count() {
  mixer_counts c;
  EXPECT_TRUE(mixer_count(&c));
  return c.voices;
}

// Plays with the left channel at unit gain, so left output is the source.
mixer_voice play_left(const source_ptr &s) {
  mixer_voice v = mixer_play(s.get());
  // A new voice has pan 0, which scales both sides by about 0.707 and rounds. At -1 the left gain
  // is exactly 1 and the right is 0, which lets callers compare with EXPECT_EQ.
  mixer_voice_set(v, MIXER_PAN, -1);
  return v;
}

class Mixer : public ::testing::Test {
 protected:
  void SetUp() override {
    // Runs before each test, though a repeated init keeps the engine and its voices. That is why
    // the count is checked next: a voice left over would be added to this test's output. A fatal
    // failure here makes gtest skip the test body.
    ASSERT_TRUE(mixer_init());
    ASSERT_EQ(voice_count(), 0) << "a previous test left voices playing";
  }
};

// Loading needs no engine; nothing else works until there is one.
bool works_only_after_init() {
  std::vector<float> samples = quiet_samples(100);
  source_ptr s = make_source(samples);
  float out[4] = {7, 7, 7, 7};
  mixer_counts c;
  // The && chain fixes the order: these calls must all run before mixer_init. The 7s show that a
  // refused mix leaves the buffer alone, and c starts uninitialised, so reading 0 voices shows
  // that a failed count still clears it.
  bool ok = !mixer_ready() && mixer_source_frames(s.get()) == 100 && !mixer_mix(out, 2) &&
            out[0] == 7 && mixer_play(s.get()) == 0 && !mixer_count(&c) && c.voices == 0 &&
            mixer_voice_get(1024, MIXER_VOLUME) == 0;
  // Reached only if the checks above held. The source made before init must be playable
  // afterwards.
  return ok && mixer_init() && mixer_ready() && mixer_play(s.get()) != 0;
}

// Runs in a fresh process: gtest re-executes the binary for this test only.
TEST(MixerNoEngine, NothingMixesOrPlaysBeforeInit) {
  // A forked child would inherit an engine that earlier tests had already started. Re-executing
  // the binary gives the child a process where mixer_init has not run.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(works_only_after_init() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

// The first mix reads samples 0 to 99, so the next frame must be sample 100. An init that reset
// the engine would lose the voice or its position.
TEST_F(Mixer, SecondInitKeepsVoicesPlaying) {
  std::vector<float> samples = quiet_samples(1000);
  source_ptr s = make_source(samples);
  mixer_voice v = play_left(s);
  mix(100);
  ASSERT_TRUE(mixer_init());
  EXPECT_TRUE(mixer_voice_alive(v));
  EXPECT_EQ(left(mix(1), 0), samples[100]);
}

// A voice advances rate / 44100 * speed source frames per output frame, and 1000 samples last 1000
// / step frames. For example, 88200 Hz at speed 1 steps by 2 and lasts 500 frames; 22050 Hz steps
// by 0.5 and lasts 2000.
struct duration_case {
  double source_rate;
  double speed;
  int64_t frames;  // frames the voice sounds
  int stride;      // source samples per output frame at whole steps, else 0
};

TEST_F(Mixer, VoiceSoundsForItsLengthThenEnds) {
  const duration_case cases[] = {
      {44100, 1, 1000, 1}, {44100, 2, 500, 2}, {88200, 1, 500, 2},
      {22050, 1, 2000, 0}, {44100, 0.5, 2000, 0}, {22050, 2, 1000, 1},
  };
  std::vector<float> samples = quiet_samples(1000);
  for (const duration_case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.source_rate << " Hz at speed " << c.speed);
    source_ptr s = make_source(samples, c.source_rate);
    mixer_voice v = play_left(s);
    mixer_voice_set(v, MIXER_SPEED, c.speed);
    // Mixing all but the last frame and then that frame alone pins the end to an exact frame: the
    // voice is alive before it and gone after it.
    std::vector<float> out = mix(c.frames - 1);
    EXPECT_TRUE(mixer_voice_alive(v));
    std::vector<float> last = mix(1);
    EXPECT_FALSE(mixer_voice_alive(v));
    EXPECT_EQ(voice_count(), 0);
    out.insert(out.end(), last.begin(), last.end());
    for (int64_t k = 0; k < c.frames; k++) {
      // Stride 0 stands for a step of 0.5, where output frame k reads position k / 2. Even k lands
      // on a sample; at k = 1999 the position is 999.5, whose right neighbour is clamped to sample
      // 999.
      float expected = c.stride ? samples[size_t(k * c.stride)] : samples[size_t(k / 2)];
      if (c.stride || k % 2 == 0) {
        ASSERT_EQ(left(out, k), expected) << "frame " << k;
      } else {
        // Half way: the mean of the neighbours (the last repeats itself).
        float next = samples[std::min<size_t>(size_t(k / 2 + 1), samples.size() - 1)];
        ASSERT_FLOAT_EQ(left(out, k), (expected + next) / 2) << "frame " << k;
      }
      ASSERT_EQ(right(out, k), 0.0f);
    }
    // With no voice left, mixer_mix still has to write zeros over the whole buffer; the 123 filler
    // would show otherwise.
    std::vector<float> after = mix(10);
    for (float x : after) ASSERT_EQ(x, 0.0f);
  }
}

struct pan_case {
  double pan;
  double volume;
  float left_gain;
  float right_gain;
};

TEST_F(Mixer, PanAndVolumeSetChannelGains) {
  // The gain of each side at pan 0. Its square is 0.5, so the two sides together keep the power of
  // the source.
  const float centre = float(std::sqrt(0.5));
  const pan_case cases[] = {
      {-1, 1, 1, 0},   {1, 1, 0, 1},   {0, 1, centre, centre}, {0, 0, 0, 0},
      {-1, 0, 0, 0},   {-3, 1, 1, 0},  {3, 0.5, 0, 0.5},       {-1, 0.5, 0.5, 0},
  };
  std::vector<float> samples = quiet_samples(64);
  source_ptr s = make_source(samples);
  for (const pan_case &c : cases) {
    SCOPED_TRACE(testing::Message() << "pan " << c.pan << " volume " << c.volume);
    mixer_voice v = mixer_play(s.get());
    mixer_voice_set(v, MIXER_PAN, c.pan);
    mixer_voice_set(v, MIXER_VOLUME, c.volume);
    // These 64 frames use up the whole source, so the voice ends by itself and the mixer_stop
    // below meets a dead handle, which it must ignore.
    std::vector<float> out = mix(64);
    for (size_t k = 0; k < 64; k++) {
      ASSERT_FLOAT_EQ(left(out, k), samples[k] * c.left_gain);
      ASSERT_FLOAT_EQ(right(out, k), samples[k] * c.right_gain);
    }
    mixer_stop(v);
  }
}

TEST_F(Mixer, PanKeepsPowerConstant) {
  std::vector<float> samples(16, 0.4f);
  source_ptr s = make_source(samples);
  for (double pan : {-0.9, -0.3, 0.0, 0.25, 0.7}) {
    mixer_voice v = mixer_play(s.get());
    mixer_voice_set(v, MIXER_PAN, pan);
    std::vector<float> out = mix(1);
    float l = left(out, 0), r = right(out, 0);
    EXPECT_NEAR(l * l + r * r, 0.16f, 1e-6) << "pan " << pan;
    // At pan 0 the expected value is false, so the right side must not exceed the left even by a
    // rounding step.
    EXPECT_EQ(r > l, pan > 0) << "pan " << pan;
    mixer_stop(v);
  }
}

TEST_F(Mixer, StereoSourceKeepsItsChannels) {
  std::vector<float> frames;
  // The left channel is positive and rising, the right negative and falling, so swapped or blended
  // channels cannot match.
  for (int i = 0; i < 50; i++) {
    frames.push_back(0.1f + 0.001f * float(i));
    frames.push_back(-0.2f - 0.001f * float(i));
  }
  source_ptr s = make_source(frames, MIXER_RATE, 2);
  ASSERT_EQ(mixer_source_frames(s.get()), 50);
  ASSERT_EQ(mixer_source_channels(s.get()), 2);
  mixer_voice v = mixer_play(s.get());
  // One frame more than the source holds: frame 50 must be silent and the voice gone.
  std::vector<float> out = mix(51);
  const float centre = float(std::sqrt(0.5));
  for (size_t k = 0; k < 50; k++) {
    ASSERT_FLOAT_EQ(left(out, k), frames[2 * k] * centre);
    ASSERT_FLOAT_EQ(right(out, k), frames[2 * k + 1] * centre);
  }
  EXPECT_EQ(left(out, 50), 0.0f);
  EXPECT_FALSE(mixer_voice_alive(v));
}

struct loop_case {
  double loop_point;  // seconds
  size_t restart;     // frame the loop restarts at
};

TEST_F(Mixer, LoopRestartsAtTheLoopPoint) {
  // 0.25 s at 44,100 Hz is exactly frame 11,025.
  const loop_case cases[] = {{0, 0}, {0.25, 11025}, {-1, 0}, {10, 0}};
  std::vector<float> samples = quiet_samples(12000);
  source_ptr s = make_source(samples);
  for (const loop_case &c : cases) {
    SCOPED_TRACE(testing::Message() << "loop point " << c.loop_point);
    mixer_voice v = play_left(s);
    mixer_voice_set(v, MIXER_LOOP, 1);
    mixer_voice_set(v, MIXER_LOOP_POINT, c.loop_point);
    // The loop point reads back as it was set, even when it cannot be used. Whether it fits is
    // settled in playback: -1 and 10 seconds both restart at frame 0, since 10 s lies far beyond a
    // 12,000-frame source.
    EXPECT_EQ(mixer_voice_get(v, MIXER_LOOP_POINT), c.loop_point);
    // One full pass, then 7,500 frames more. With restart 11,025 a lap is 975 frames, so that
    // covers over seven laps and would expose drift that builds up from one wrap to the next.
    std::vector<float> out = mix(12000 + 3 * 2500);
    size_t loop_length = 12000 - c.restart;
    for (size_t k = 0; k < out.size() / 2; k++) {
      // Frame 12,000 is the first after the end and maps to the restart; with laps of 975, frame
      // 12,975 maps there again.
      size_t at = k < 12000 ? k : c.restart + (k - 12000) % loop_length;
      ASSERT_EQ(left(out, k), samples[at]) << "frame " << k;
    }
    EXPECT_TRUE(mixer_voice_alive(v));
    mixer_stop(v);
  }
}

TEST_F(Mixer, LoopFlagTakesAnyNonZeroInteger) {
  std::vector<float> samples = quiet_samples(10);
  source_ptr s = make_source(samples);
  for (double value : {1.0, 2.0, -1.0, 1.5}) {
    mixer_voice v = mixer_play(s.get());
    mixer_voice_set(v, MIXER_LOOP, value);
    EXPECT_EQ(mixer_voice_get(v, MIXER_LOOP), 1);
    // 25 frames of a 10-frame loop leave the voice at position 5. Once looping is off, the next 10
    // frames cross the end and the voice must stop.
    mix(25);
    EXPECT_TRUE(mixer_voice_alive(v)) << value;
    mixer_voice_set(v, MIXER_LOOP, 0.5);
    EXPECT_EQ(mixer_voice_get(v, MIXER_LOOP), 0);
    mix(10);
    EXPECT_FALSE(mixer_voice_alive(v)) << value;
  }
}

TEST_F(Mixer, SeekMovesThePlayPosition) {
  std::vector<float> samples = quiet_samples(12000);
  source_ptr s = make_source(samples);
  mixer_voice v = play_left(s);
  mix(10);
  mixer_seek(v, 0.25);
  EXPECT_EQ(left(mix(1), 0), samples[11025]);
  // NaN and infinity are ignored: after sample 11025 the voice simply goes on to 11026. A negative
  // time, by contrast, is usable and clamps to the start.
  mixer_seek(v, NaN);
  mixer_seek(v, Inf);
  EXPECT_EQ(left(mix(1), 0), samples[11026]);
  mixer_seek(v, -3);
  EXPECT_EQ(left(mix(1), 0), samples[0]);
  mixer_seek(v, 1.0);  // past the end
  // 1.0 s is frame 44,100 of a 12,000-frame source. The seek itself is accepted; the next mix
  // gives silence and ends the voice.
  EXPECT_EQ(left(mix(1), 0), 0.0f);
  EXPECT_FALSE(mixer_voice_alive(v));
}

TEST_F(Mixer, SeekPastTheEndOfALoopWrapsIntoIt) {
  std::vector<float> samples = quiet_samples(12000);
  source_ptr s = make_source(samples);
  mixer_voice v = play_left(s);
  mixer_voice_set(v, MIXER_LOOP, 1);
  mixer_voice_set(v, MIXER_LOOP_POINT, 0.25);
  // 0.5 s is frame 22,050: 10,050 past the end, 300 into the third lap.
  mixer_seek(v, 0.5);
  // The loop from 11,025 to 12,000 is 975 frames long, and 10,050 modulo 975 is 300.
  EXPECT_EQ(left(mix(1), 0), samples[11025 + 300]);
  // 1e305 times 44,100 overflows a double to infinity, which has no usable remainder. The voice
  // must then land on the loop point, not on an undefined position.
  mixer_seek(v, 1e305);
  EXPECT_EQ(left(mix(1), 0), samples[11025]);
  mixer_stop(v);
}

TEST_F(Mixer, StopEndsTheVoiceAtOnce) {
  std::vector<float> samples = quiet_samples(1000);
  source_ptr s = make_source(samples);
  mixer_voice v = play_left(s);
  mixer_voice other = play_left(s);
  mix(10);
  mixer_stop(v);
  EXPECT_FALSE(mixer_voice_alive(v));
  EXPECT_EQ(voice_count(), 1);
  // Both voices are panned left and would add up to twice the sample. A plain sample 10 shows that
  // the stopped voice fell silent while the other kept its place.
  EXPECT_EQ(left(mix(1), 0), samples[10]);
  mixer_stop(v);
  EXPECT_TRUE(mixer_voice_alive(other));
  mixer_stop(other);
  EXPECT_EQ(left(mix(1), 0), 0.0f);
}

// With autostop off, a voice past its end stays in the table as silence, so a seek can bring it
// back. Turning autostop on again restores the normal end.
TEST_F(Mixer, WithoutAutoStopAVoiceOutlivesItsEnd) {
  std::vector<float> samples = quiet_samples(1000);
  source_ptr s = make_source(samples);
  mixer_voice v = play_left(s);
  mixer_voice_set(v, MIXER_AUTOSTOP, 0);
  std::vector<float> out = mix(3000);
  EXPECT_EQ(left(out, 999), samples[999]);
  for (size_t k = 1000; k < 3000; k++) ASSERT_EQ(left(out, k), 0.0f);
  EXPECT_TRUE(mixer_voice_alive(v));
  mixer_seek(v, 0);
  EXPECT_EQ(left(mix(1), 0), samples[0]);
  mixer_voice_set(v, MIXER_AUTOSTOP, 1);
  mix(1000);
  EXPECT_FALSE(mixer_voice_alive(v));
}

TEST_F(Mixer, VoiceHeldAtItsEndLoopsFromTheLoopPoint) {
  std::vector<float> samples = quiet_samples(12000);
  source_ptr s = make_source(samples);
  mixer_voice v = play_left(s);
  mixer_voice_set(v, MIXER_AUTOSTOP, 0);
  mixer_seek(v, 1.0);
  EXPECT_EQ(left(mix(10), 9), 0.0f);
  mixer_voice_set(v, MIXER_LOOP, 1);
  mixer_voice_set(v, MIXER_LOOP_POINT, 0.25);
  // The voice was held at the end of the source, not at the frame 44,100 it was sent to: from
  // there it would wrap 900 frames into the 975-frame loop instead of starting at the loop point.
  EXPECT_EQ(left(mix(1), 0), samples[11025]);
  mixer_stop(v);
}

TEST_F(Mixer, PausedVoiceHoldsItsPlaceAndIsNotActive) {
  std::vector<float> samples = quiet_samples(1000);
  source_ptr s = make_source(samples);
  mixer_voice v = play_left(s);
  mixer_voice w = play_left(s);
  mixer_stop(w);
  w = play_left(s);
  mix(5);
  mixer_voice_set(v, MIXER_PAUSED, 1);
  // Volume 0 mutes w without pausing it, so the output is silent while w still counts as active.
  mixer_voice_set(w, MIXER_VOLUME, 0);
  EXPECT_EQ(left(mix(100), 99), 0.0f);
  mixer_counts c;
  ASSERT_TRUE(mixer_count(&c));
  EXPECT_EQ(c.voices, 2);
  EXPECT_EQ(c.active, 1);
  mixer_voice_set(v, MIXER_PAUSED, 0);
  // Sample 5 follows the five frames mixed before the pause; the 100 frames mixed meanwhile must
  // not have moved v.
  EXPECT_EQ(left(mix(1), 0), samples[5]);
  mixer_stop(v);
  mixer_stop(w);
}

// Eight voices on each side can sum to 8 in size, so the clip alone keeps the output in range.
// Speeds from 1 to 1.15 let the square waves drift apart and produce many different sums; even the
// fastest lasts about 3,478 frames, so all of them sound throughout.
TEST_F(Mixer, SixteenFullScaleVoicesStayInRange) {
  std::vector<float> samples(4000);
  for (size_t i = 0; i < samples.size(); i++) {
    samples[i] = std::sin(float(i) * 0.05f) > 0 ? 1.0f : -1.0f;
  }
  source_ptr s = make_source(samples);
  for (int i = 0; i < 16; i++) {
    mixer_voice v = mixer_play(s.get());
    mixer_voice_set(v, MIXER_PAN, i % 2 ? -1 : 1);
    mixer_voice_set(v, MIXER_SPEED, 1 + 0.01 * i);
  }
  std::vector<float> out = mix(3000);
  float peak = 0;
  for (float x : out) {
    ASSERT_GE(x, -1.0f);
    ASSERT_LE(x, 1.0f);
    peak = std::max(peak, std::fabs(x));
  }
  // Guards against passing by turning the whole mix down: overdriven output has to come close to
  // full scale.
  EXPECT_GT(peak, 0.99f);
}

TEST(MixerClip, ExactWhenQuietBoundedWhenLoud) {
  for (float x : {0.0f, 0.1f, -0.3f, 0.5f, -0.5f}) EXPECT_EQ(mixer_soft_clip(x), x);
  float before = 0.5f;
  // Steps of 1 percent up to 40. The previous result is carried along, so the curve must never
  // fall, exceed 1 or exceed its input, and must mirror exactly for negative values.
  for (float x = 0.5f; x < 40; x *= 1.01f) {
    float y = mixer_soft_clip(x);
    ASSERT_GE(y, before) << x;
    ASSERT_LE(y, 1.0f) << x;
    ASSERT_LE(y, x) << x;
    ASSERT_EQ(mixer_soft_clip(-x), -y) << x;
    before = y;
  }
  // Slope 1 where the knee starts: no kink.
  EXPECT_NEAR(mixer_soft_clip(0.51f), 0.51f, 1e-4);
  EXPECT_GT(mixer_soft_clip(0.9f), 0.8f);
  EXPECT_EQ(mixer_soft_clip(float(Inf)), 1.0f);
  EXPECT_EQ(mixer_soft_clip(-float(Inf)), -1.0f);
  EXPECT_EQ(mixer_soft_clip(float(NaN)), 0.0f);
}

TEST_F(Mixer, StaleHandleNeverReachesTheVoiceInItsSlot) {
  std::vector<float> samples = quiet_samples(100);
  source_ptr s = make_source(samples);
  mixer_voice stale = mixer_play(s.get());
  mixer_stop(stale);
  std::vector<mixer_voice> all;
  // Filling the whole table guarantees that the slot of the stopped voice is in use again, so a
  // handle that named only the slot would reach a new voice.
  for (int i = 0; i < MIXER_VOICES; i++) all.push_back(mixer_play(s.get()));
  for (mixer_voice v : all) ASSERT_NE(v, stale);
  EXPECT_FALSE(mixer_voice_alive(stale));
  mixer_voice_set(stale, MIXER_VOLUME, 0.25);
  mixer_voice_set(stale, MIXER_PAUSED, 1);
  mixer_seek(stale, 0.001);
  mixer_stop(stale);
  // A dead handle reads as 0, which differs from the starting volume of 1 that the live voices
  // must still show.
  EXPECT_EQ(mixer_voice_get(stale, MIXER_VOLUME), 0);
  mixer_counts c;
  ASSERT_TRUE(mixer_count(&c));
  EXPECT_EQ(c.voices, MIXER_VOICES);
  EXPECT_EQ(c.active, MIXER_VOICES);
  for (mixer_voice v : all) {
    ASSERT_EQ(mixer_voice_get(v, MIXER_VOLUME), 1);
    ASSERT_EQ(mixer_voice_get(v, MIXER_PAUSED), 0);
  }
  // An ended voice's handle is dead too.
  mix(100);
  EXPECT_EQ(voice_count(), 0);
  for (mixer_voice v : all) ASSERT_FALSE(mixer_voice_alive(v));
}

TEST_F(Mixer, FullTableStealsTheOldestUnprotectedVoice) {
  std::vector<float> samples = quiet_samples(100);
  source_ptr s = make_source(samples);
  std::vector<mixer_voice> all;
  for (int i = 0; i < MIXER_VOICES; i++) all.push_back(mixer_play(s.get()));
  mixer_voice_set(all[0], MIXER_PROTECT, 1);
  mixer_voice_set(all[2], MIXER_PROTECT, 1);
  // With voices 0 and 2 protected, the oldest that may go is 1, then 3, then 4. A play into a full
  // table succeeds by ending one of these, so the count stays at MIXER_VOICES.
  mixer_voice first = mixer_play(s.get());
  mixer_voice second = mixer_play(s.get());
  EXPECT_TRUE(mixer_voice_alive(all[0]));
  EXPECT_FALSE(mixer_voice_alive(all[1]));
  EXPECT_TRUE(mixer_voice_alive(all[2]));
  EXPECT_FALSE(mixer_voice_alive(all[3]));
  EXPECT_TRUE(mixer_voice_alive(all[4]));
  EXPECT_TRUE(mixer_voice_alive(first));
  EXPECT_TRUE(mixer_voice_alive(second));
  EXPECT_EQ(voice_count(), MIXER_VOICES);
  // The newest voices are not next: the oldest unprotected one still is.
  EXPECT_NE(mixer_play(s.get()), 0u);
  EXPECT_FALSE(mixer_voice_alive(all[4]));
  EXPECT_TRUE(mixer_voice_alive(first));
}

TEST_F(Mixer, FullyProtectedTableStartsNothing) {
  std::vector<float> samples = quiet_samples(100);
  source_ptr s = make_source(samples);
  std::vector<mixer_voice> all;
  for (int i = 0; i < MIXER_VOICES; i++) {
    all.push_back(mixer_play(s.get()));
    mixer_voice_set(all.back(), MIXER_PROTECT, 1);
  }
  // With nothing left to steal, mixer_play returns 0, the value that names no voice, and leaves
  // the running ones alone.
  EXPECT_EQ(mixer_play(s.get()), 0u);
  for (mixer_voice v : all) ASSERT_TRUE(mixer_voice_alive(v));
}

struct setter_case {
  mixer_param param;
  double value;
  double expected;  // what the getter reads afterwards
};

TEST_F(Mixer, SettersIgnoreValuesTheyCannotUse) {
  // Starting values: volume 1, pan 0, rate 44100, speed 1, loop point 0.
  const setter_case cases[] = {
      {MIXER_VOLUME, NaN, 1},           {MIXER_VOLUME, Inf, 1},
      {MIXER_VOLUME, 1e300, 1},         {MIXER_VOLUME, 0.5, 0.5},
      {MIXER_VOLUME, 0, 0},             {MIXER_PAN, -Inf, 0},
      {MIXER_PAN, NaN, 0},              {MIXER_PAN, -0.5, -0.5},
      {MIXER_SAMPLERATE, 0, 44100},     {MIXER_SAMPLERATE, -8000, 44100},
      {MIXER_SAMPLERATE, Inf, 44100},   {MIXER_SAMPLERATE, 1e-300, 44100},
      {MIXER_SAMPLERATE, 8000, 8000},   {MIXER_SPEED, 0, 1},
      {MIXER_SPEED, -2, 1},             {MIXER_SPEED, NaN, 1},
      {MIXER_SPEED, 1.5, 1.5},          {MIXER_LOOP_POINT, NaN, 0},
      {MIXER_LOOP_POINT, Inf, 0},       {MIXER_LOOP_POINT, 0.125, 0.125},
      {MIXER_LOOP, NaN, 0},             {MIXER_LOOP, 0.5, 0},
      {MIXER_LOOP, -0.9, 0},            {MIXER_LOOP, 2, 1},
      {MIXER_AUTOSTOP, NaN, 1},         {MIXER_AUTOSTOP, 0, 0},
      {MIXER_PROTECT, 3, 1},            {MIXER_PAUSED, -Inf, 0},
      {MIXER_PAUSED, 1, 1},
  };
  std::vector<float> samples = quiet_samples(100);
  source_ptr s = make_source(samples);
  for (const setter_case &c : cases) {
    SCOPED_TRACE(testing::Message() << "param " << c.param << " value " << c.value);
    // A fresh voice for each case, so the starting values hold again. A value that is not finite
    // or overflows a float, such as 1e300, leaves the old value in place, as does a rate or speed
    // that is not positive.
    mixer_voice v = mixer_play(s.get());
    mixer_voice_set(v, c.param, c.value);
    EXPECT_EQ(mixer_voice_get(v, c.param), c.expected);
    std::vector<float> out = mix(1);
    EXPECT_TRUE(std::isfinite(left(out, 0)) && std::isfinite(right(out, 0)));
    mixer_stop(v);
  }
}

TEST_F(Mixer, IgnoredRateLeavesTheStepAlone) {
  std::vector<float> samples = quiet_samples(1000);
  source_ptr s = make_source(samples);
  mixer_voice v = play_left(s);
  // This doubles the step, and the two refused values after it must not reset it: the second
  // output frame reads sample 2.
  mixer_voice_set(v, MIXER_SAMPLERATE, 88200);
  mixer_voice_set(v, MIXER_SAMPLERATE, 0);
  mixer_voice_set(v, MIXER_SPEED, -1);
  std::vector<float> out = mix(2);
  EXPECT_EQ(left(out, 1), samples[2]);
  mixer_stop(v);
}

TEST_F(Mixer, ExtremeStepsStayInsideTheSource) {
  const double big = std::numeric_limits<float>::max();
  std::vector<float> samples = quiet_samples(1000);
  source_ptr s = make_source(samples);
  // The looped and crawling voices are muted, so the output shows only the one that plays once:
  // sample 0, then a step far past the end. Meanwhile the other two must survive a huge wrap and a
  // nearly zero step.
  mixer_voice once = play_left(s), looped = play_left(s), crawl = play_left(s);
  for (mixer_voice v : {once, looped}) {
    mixer_voice_set(v, MIXER_SAMPLERATE, big);
    mixer_voice_set(v, MIXER_SPEED, big);
  }
  mixer_voice_set(looped, MIXER_LOOP, 1);
  mixer_voice_set(looped, MIXER_VOLUME, 0);
  mixer_voice_set(crawl, MIXER_SAMPLERATE, 1e-30);
  mixer_voice_set(crawl, MIXER_VOLUME, 0);
  std::vector<float> out = mix(2000);
  EXPECT_EQ(left(out, 0), samples[0]);
  for (size_t k = 1; k < 2000; k++) ASSERT_EQ(left(out, k), 0.0f) << k;
  EXPECT_FALSE(mixer_voice_alive(once));
  EXPECT_TRUE(mixer_voice_alive(looped));
  EXPECT_TRUE(mixer_voice_alive(crawl));
  mixer_voice_set(crawl, MIXER_VOLUME, 1);
  // After 2,001 tiny steps the crawling voice is still practically at position 0, so unmuting it
  // gives sample 0.
  EXPECT_FLOAT_EQ(left(mix(1), 0), samples[0]);
}

// Incomplete frames are dropped: 1001 stereo samples give 500 frames, and 1000 samples in six
// channels give 166, stored as two channels. An unusable rate or channel count gives an empty mono
// source with rate 0.
struct source_case {
  size_t count;
  double rate;
  int channels;
  int64_t frames;
  int kept_channels;
  double kept_rate;
};

TEST_F(Mixer, SourcesTakeWholeFramesOfUsableInput) {
  const double huge = 1e300;  // beyond a float
  const source_case cases[] = {
      {1000, 44100, 1, 1000, 1, 44100}, {1001, 44100, 2, 500, 2, 44100},
      {1000, 22050, 6, 166, 2, 22050},  {1000, 8000.5, 1, 1000, 1, 8000.5},
      {1000, 44100, 0, 0, 1, 0},        {1000, 44100, -2, 0, 1, 0},
      {1000, 0, 1, 0, 1, 0},            {1000, -44100, 1, 0, 1, 0},
      {1000, NaN, 1, 0, 1, 0},          {1000, Inf, 1, 0, 1, 0},
      {1000, huge, 1, 0, 1, 0},         {1000, 1e-300, 1, 0, 1, 0},
      {0, 44100, 1, 0, 1, 44100},       {3, 44100, 4, 0, 1, 44100},
  };
  std::vector<float> samples = quiet_samples(1001);
  for (const source_case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " samples, " << c.rate << " Hz, " << c.channels);
    source_ptr s(mixer_source_new(samples.data(), c.count, c.rate, c.channels));
    // Bad input yields an empty source, not a null pointer. Playing that returns handle 0, and
    // setting a parameter on handle 0 must do nothing.
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(mixer_source_frames(s.get()), c.frames);
    EXPECT_EQ(mixer_source_channels(s.get()), c.kept_channels);
    EXPECT_EQ(mixer_source_rate(s.get()), c.kept_rate);
    if (c.frames == 0) {
      mixer_voice v = mixer_play(s.get());
      EXPECT_EQ(v, 0u);
      mixer_voice_set(v, MIXER_LOOP, 1);
      EXPECT_EQ(voice_count(), 0);
    }
  }
  source_ptr none(mixer_source_new(nullptr, 1000, 44100, 1));
  EXPECT_EQ(mixer_source_frames(none.get()), 0);
}

TEST_F(Mixer, ExtraChannelsDownMixToBothSides) {
  // Four channels: front left, front right and two that reach both sides.
  std::vector<float> frames = {0.4f, -0.1f, 0.1f, 0.3f};
  source_ptr s = make_source(frames, MIXER_RATE, 4);
  ASSERT_EQ(mixer_source_channels(s.get()), 2);
  mixer_voice v = mixer_play(s.get());
  mixer_voice_set(v, MIXER_PAN, -1);
  float l = left(mix(1), 0);
  // The two extra channels sum to 0.4 and enter each side at half weight. Dividing by the total
  // weight 1 + 0.5 + 0.5 = 2 gives 0.3 here and 0.05 on the right. The source is one frame long,
  // so this voice has ended before the next one plays.
  EXPECT_FLOAT_EQ(l, (0.4f + 0.5f * 0.4f) / 2);
  v = mixer_play(s.get());
  mixer_voice_set(v, MIXER_PAN, 1);
  EXPECT_FLOAT_EQ(right(mix(1), 0), (-0.1f + 0.5f * 0.4f) / 2);
  // Full scale everywhere stays full scale.
  std::vector<float> full(6, 1.0f);
  source_ptr f = make_source(full, MIXER_RATE, 6);
  mixer_voice_set(mixer_play(f.get()), MIXER_PAN, -1);
  EXPECT_FLOAT_EQ(left(mix(1), 0), mixer_soft_clip(1.0f));
}

TEST_F(Mixer, NonFiniteSamplesAreSilence) {
  std::vector<float> samples = {0.25f, float(NaN), float(Inf), -float(Inf), 0.125f};
  source_ptr s = make_source(samples);
  play_left(s);
  std::vector<float> out = mix(5);
  // 0.25 and 0.125 are exact in binary. The first sits next to the NaN, so the comparison also
  // shows that a bad neighbour does not leak into a good frame.
  const float expected[] = {0.25f, 0, 0, 0, 0.125f};
  for (size_t k = 0; k < 5; k++) EXPECT_EQ(left(out, k), expected[k]) << k;
}

TEST_F(Mixer, FreeingASourceStopsOnlyItsVoices) {
  std::vector<float> samples = quiet_samples(1000);
  source_ptr a = make_source(samples);
  source_ptr b = make_source(samples);
  mixer_voice a1 = mixer_play(a.get()), a2 = mixer_play(a.get()), b1 = mixer_play(b.get());
  // A looping voice would never end by itself, so its death below can only come from freeing the
  // source.
  mixer_voice_set(a2, MIXER_LOOP, 1);
  mix(10);
  a.reset();
  EXPECT_FALSE(mixer_voice_alive(a1));
  EXPECT_FALSE(mixer_voice_alive(a2));
  EXPECT_TRUE(mixer_voice_alive(b1));
  EXPECT_EQ(voice_count(), 1);
  mixer_voice_set(b1, MIXER_PAN, -1);
  EXPECT_EQ(left(mix(1), 0), samples[10]);
  mixer_source_free(nullptr);
}

TEST_F(Mixer, NoFramesMixesNothing) {
  std::vector<float> samples = quiet_samples(100);
  source_ptr s = make_source(samples);
  mixer_voice v = play_left(s);
  float out[2] = {9, 9};
  // Zero and negative counts succeed without writing or advancing. The smallest int64 would
  // overflow if it were negated or doubled before the check.
  for (int64_t frames : {int64_t(0), int64_t(-5), std::numeric_limits<int64_t>::min()}) {
    EXPECT_TRUE(mixer_mix(out, frames));
    EXPECT_EQ(out[0], 9);
  }
  EXPECT_EQ(left(mix(1), 0), samples[0]);
  mixer_stop(v);
}

// Several voices with odd steps, loops and ends, mixed in pieces of the
// given sizes.
std::vector<float> mix_scene(const std::vector<int64_t> &pieces) {
  std::vector<float> mono = quiet_samples(3000), stereo = quiet_samples(5000, 0.01f);
  source_ptr a = make_source(mono, 32000), b = make_source(stereo, 48000, 2);
  const double speeds[] = {0.9, 1.1, 0.37, 2.9};
  // Voices 0 and 1 loop, voice 2 needs about 11,000 frames and outlasts the scene, and voice 3
  // steps by about 3.16 and runs out near frame 792. Both sources are freed on return, so each
  // call starts from an empty table.
  for (int i = 0; i < 4; i++) {
    mixer_voice v = mixer_play(i % 2 ? b.get() : a.get());
    mixer_voice_set(v, MIXER_SPEED, speeds[i]);
    mixer_voice_set(v, MIXER_PAN, -0.6 + 0.4 * i);
    mixer_voice_set(v, MIXER_VOLUME, 0.3);
    mixer_voice_set(v, MIXER_LOOP, i < 2);
    mixer_voice_set(v, MIXER_LOOP_POINT, 0.01 * i);
  }
  std::vector<float> out;
  for (int64_t n : pieces) {
    std::vector<float> part = mix(n);
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

TEST_F(Mixer, OutputDoesNotDependOnHowMixingIsSplit) {
  // Positions restart from a sum at every split, so only roundoff may differ.
  std::vector<float> whole = mix_scene({9000});
  ASSERT_EQ(voice_count(), 0);
  for (const std::vector<int64_t> &pieces :
       {std::vector<int64_t>{1, 1023, 1024, 1025, 2000, 3927}, std::vector<int64_t>{4500, 4500}}) {
    std::vector<float> split = mix_scene(pieces);
    ASSERT_EQ(split.size(), whole.size());
    for (size_t i = 0; i < whole.size(); i++) {
      ASSERT_NEAR(split[i], whole[i], 1e-5) << "sample " << i;
    }
  }
  // Two silent mixes would agree as well, so more than half of the samples must be non-zero.
  size_t sounding = 0;
  for (float x : whole) sounding += x != 0;
  EXPECT_GT(sounding, whole.size() / 2);
}

// Player threads start, change, stop and free while one thread mixes.
TEST_F(Mixer, ThreadsShareTheEngine) {
  // Worker threads only set flags; the assertions run on the main thread after the joins.
  std::atomic<bool> done{false};
  std::atomic<bool> bad_sample{false};
  std::thread mixer_thread([&] {
    std::vector<float> out(2 * 256);
    while (!done) {
      mixer_mix(out.data(), 256);
      for (float x : out) {
        // Written as a negated range check so that NaN, which fails both comparisons, is caught
        // too.
        if (!(x >= -1 && x <= 1)) bad_sample = true;
      }
    }
  });
  auto player = [](unsigned seed) {
    // A fixed seed per thread repeats that thread's choices from run to run, though not how the
    // threads interleave.
    std::mt19937 rng(seed);
    std::vector<float> samples = quiet_samples(2000);
    for (int round = 0; round < 200; round++) {
      source_ptr s = make_source(samples, 22050 + 1000 * (rng() % 20), 1 + int(rng() % 2));
      std::vector<mixer_voice> voices;
      for (int i = 0; i < 8; i++) {
        mixer_voice v = mixer_play(s.get());
        mixer_voice_set(v, MIXER_LOOP, rng() % 2);
        mixer_voice_set(v, MIXER_SPEED, 0.5 + 0.1 * (rng() % 10));
        mixer_voice_set(v, MIXER_PAN, -1 + 0.25 * (rng() % 9));
        voices.push_back(v);
      }
      for (mixer_voice v : voices) {
        // A voice stopped here may be sought and read on the next lines, so dead handles are used
        // on purpose while other threads reuse slots.
        if (rng() % 3 == 0) mixer_stop(v);
        if (rng() % 3 == 0) mixer_seek(v, 0.01);
        mixer_voice_get(v, MIXER_VOLUME);
      }
      mixer_counts c;
      mixer_count(&c);
      if (rng() % 4 == 0) std::this_thread::yield();
      // The rest still play, looping or not, when their source goes.
    }
  };
  std::vector<std::thread> players;
  for (unsigned i = 0; i < 4; i++) players.emplace_back(player, i + 1);
  // Players are joined first so that the mixer runs for as long as they do; done must be set
  // before its join, or that thread would never leave its loop.
  for (std::thread &t : players) t.join();
  done = true;
  mixer_thread.join();
  EXPECT_FALSE(bad_sample);
  EXPECT_EQ(voice_count(), 0);
}

}  // namespace
