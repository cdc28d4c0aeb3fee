// The process-wide software mixer: sources hold decoded samples, voices play
// them from a table of fixed size, and mixing happens on demand into a
// caller's buffer of interleaved float stereo at 44,100 Hz. Every function
// may be called from any thread; one mutex guards the engine.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int MIXER_RATE = 44100;
constexpr int MIXER_CHANNELS = 2;
constexpr int MIXER_VOICES = 1024;
// Longer input is cut at this many frames (about 100 minutes at 44,100 Hz).
constexpr int64_t MIXER_MAX_FRAMES = int64_t(1) << 28;

// Decoded samples, mono or stereo, with their rate. Immutable once made.
struct mixer_source;

// A voice handle: a slot and that slot's generation, so a handle stays dead
// once its voice ends even when the slot plays another voice. 0 is no voice.
using mixer_voice = uint32_t;

// Makes the engine on the first call; later calls keep it and its voices.
// False only when the engine could not be allocated.
bool mixer_init();
bool mixer_ready();

// A copy of `count` interleaved float samples of `channels` channels at
// `rate` Hz. More than two channels are down-mixed to stereo; a trailing
// partial frame is dropped; non-finite samples become 0. Fewer than one
// channel or a rate that is not a finite positive number gives an empty
// source, whose rate reads 0. Null only when memory runs out. Needs no engine.
mixer_source *mixer_source_new(const float *samples, size_t count, double rate, int channels);
// Stops every voice playing the source, then frees it. Null does nothing.
void mixer_source_free(mixer_source *source);
int64_t mixer_source_frames(const mixer_source *source);
int mixer_source_channels(const mixer_source *source);
double mixer_source_rate(const mixer_source *source);

// Starts the source with volume 1, centred, not looping, auto-stop on,
// unprotected. With every slot busy the oldest unprotected voice is stopped
// to make room. 0 when nothing starts: no engine, an empty or null source,
// or every voice protected.
mixer_voice mixer_play(mixer_source *source);
void mixer_stop(mixer_voice voice);
// Moves the voice to `seconds` into its source; negative seeks to the start,
// non-finite is ignored.
void mixer_seek(mixer_voice voice, double seconds);
bool mixer_voice_alive(mixer_voice voice);

enum mixer_param {
  MIXER_VOLUME,      // float gain
  MIXER_PAN,         // float, -1 left to 1 right, constant power (centred, each
                     // side has gain sqrt(1/2)); beyond +-1 acts as +-1
  MIXER_SAMPLERATE,  // float, Hz the source is read at; starts as the source's rate
  MIXER_SPEED,       // float, play speed relative to the sample rate
  MIXER_LOOP_POINT,  // seconds into the source where a loop restarts; one outside
                     // the source restarts at the start
  MIXER_LOOP,        // flag
  MIXER_AUTOSTOP,    // flag: the voice ends when it reaches the end
  MIXER_PROTECT,     // flag: never stopped to make room for a new voice
  MIXER_PAUSED,      // flag
};

// A voice setting; 0 for a dead handle. Flags read as 0 or 1.
double mixer_voice_get(mixer_voice voice, mixer_param param);
// Changes a setting of a live voice. Non-finite values are ignored, as are
// values a float setting cannot hold and sample rates and speeds <= 0. A flag
// is set by a value whose integer part is not 0, as integer conversion would
// give (0.5 clears it, 2 sets it).
void mixer_voice_set(mixer_voice voice, mixer_param param, double value);

struct mixer_counts {
  int active;  // alive and not paused
  int voices;  // alive
};
// False (and zero counts) before the engine is made.
bool mixer_count(mixer_counts *out);

// Writes the next `frames` frames of every playing voice, 2 floats each,
// soft-clipped, into `out`. Nothing happens for frames <= 0. False before the
// engine is made.
bool mixer_mix(float *out, int64_t frames);

// The clip applied to every mixed sample: exact below 0.5 in magnitude, then
// a tanh knee that meets 0.5 with slope 1 and tends to 1; never outside
// [-1, 1]; NaN gives 0.
float mixer_soft_clip(float x);
