// Sound files to samples: WAV, FLAC and MP3 through miniaudio's decoders,
// Ogg Vorbis through stb_vorbis. Every input is outside input: the stream's
// own description is checked before anything is allocated for it, and the
// decoded length is capped.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

// Decoded length cap, in samples of all channels (1 GiB of floats).
constexpr size_t SOUND_MAX_SAMPLES = size_t(1) << 28;
// More channels than this is no sound file we play; the mixer folds all
// past the second into both sides anyway.
constexpr uint32_t SOUND_MAX_CHANNELS = 32;

enum sound_format { SOUND_WAV, SOUND_FLAC, SOUND_OGG_VORBIS, SOUND_MP3, SOUND_FORMATS };

struct free_samples {
  void operator()(float *p) const { free(p); }
};

struct sound_data {
  std::unique_ptr<float[], free_samples> samples;  // interleaved frames
  size_t count = 0;                                // whole frames times channels
  uint32_t channels = 0;
  uint32_t rate = 0;  // Hz, never 0 for a decoded sound
  sound_format format = SOUND_WAV;
};

// Decodes a sound file held in memory with the first decoder, in format
// order, that recognises its content. Sounds longer than max_samples (at
// most SOUND_MAX_SAMPLES) are cut there, at a whole frame. False when no
// decoder reads the data, when its stream has no channels, more than
// SOUND_MAX_CHANNELS or no sample rate, when it holds no frame, or when
// memory runs out.
bool sound_decode(const uint8_t *data, size_t len, size_t max_samples, sound_data *out);
// The same with one decoder only.
bool sound_decode_as(sound_format format, const uint8_t *data, size_t len, size_t max_samples,
                     sound_data *out);
const char *sound_format_name(sound_format format);
