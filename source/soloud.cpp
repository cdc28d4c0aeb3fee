// The decoders behind one table, tried in turn. Each opens the data and
// describes its stream; the description is checked, then frames are read
// into a buffer that grows as they come: a declared length is only a first
// guess, bounded by what the input's size makes plausible.
#include "soloud.h"
#include <algorithm>
#include <new>
#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>
#include "miniaudio.h"

namespace {

// A first guess never exceeds this many samples per input byte: several
// times what compressed music gives, so most sounds need no regrowth.
constexpr size_t GUESS_SAMPLES_PER_BYTE = 8;
constexpr size_t FIRST_FRAMES = 4096;

struct stream_info {
  uint32_t channels = 0;
  uint32_t rate = 0;
  uint64_t declared_frames = 0;  // 0 when the stream does not say
};

struct decoder {
  sound_format format;
  const char *name;
  // The state of an open stream, or null when the data is not this format.
  void *(*open)(const uint8_t *data, size_t len, stream_info *info);
  // Frames read into out; fewer than asked only at the end.
  uint64_t (*read)(void *state, float *out, uint64_t frames);
  void (*close)(void *state);
};

void *open_miniaudio(const uint8_t *data, size_t len, ma_encoding_format format, bool length_known,
                     stream_info *info) {
  auto *d = new (std::nothrow) ma_decoder;
  if (!d) return nullptr;
  ma_decoder_config config = ma_decoder_config_init(ma_format_f32, 0, 0);
  config.encodingFormat = format;
  if (ma_decoder_init_memory(data, len, &config, d) != MA_SUCCESS) {
    delete d;
    return nullptr;
  }
  ma_format sample_format;
  ma_decoder_get_data_format(d, &sample_format, &info->channels, &info->rate, nullptr, 0);
  ma_uint64 frames = 0;
  // An MP3's length is only known by decoding it all.
  if (length_known && ma_decoder_get_length_in_pcm_frames(d, &frames) == MA_SUCCESS) info->declared_frames = frames;
  return d;
}

void *open_wav(const uint8_t *data, size_t len, stream_info *info) {
  return open_miniaudio(data, len, ma_encoding_format_wav, true, info);
}

void *open_flac(const uint8_t *data, size_t len, stream_info *info) {
  return open_miniaudio(data, len, ma_encoding_format_flac, true, info);
}

void *open_mp3(const uint8_t *data, size_t len, stream_info *info) {
  return open_miniaudio(data, len, ma_encoding_format_mp3, false, info);
}

uint64_t read_miniaudio(void *state, float *out, uint64_t frames) {
  ma_uint64 got = 0;
  ma_decoder_read_pcm_frames(static_cast<ma_decoder *>(state), out, frames, &got);
  return got;
}

void close_miniaudio(void *state) {
  auto *d = static_cast<ma_decoder *>(state);
  ma_decoder_uninit(d);
  delete d;
}

void *open_vorbis(const uint8_t *data, size_t len, stream_info *info) {
  if (len > size_t(INT32_MAX)) return nullptr;
  int error = 0;
  stb_vorbis *v = stb_vorbis_open_memory(data, int(len), &error, nullptr);
  if (!v) return nullptr;
  stb_vorbis_info vi = stb_vorbis_get_info(v);
  info->channels = vi.channels > 0 ? uint32_t(vi.channels) : 0;
  info->rate = vi.sample_rate;
  info->declared_frames = stb_vorbis_stream_length_in_samples(v);
  return v;
}

uint64_t read_vorbis(void *state, float *out, uint64_t frames) {
  auto *v = static_cast<stb_vorbis *>(state);
  int channels = stb_vorbis_get_info(v).channels;
  uint64_t done = 0;
  // The library counts in int; a large request goes in pieces.
  while (done < frames) {
    uint64_t want = std::min<uint64_t>(frames - done, uint64_t(INT32_MAX / channels));
    int got = stb_vorbis_get_samples_float_interleaved(v, channels, out + done * uint64_t(channels),
                                                       int(want * uint64_t(channels)));
    if (got <= 0) break;
    done += uint64_t(got);
  }
  return done;
}

void close_vorbis(void *state) { stb_vorbis_close(static_cast<stb_vorbis *>(state)); }

// In the order they are tried: MP3 last, since its decoder hunts through
// the data for anything that looks like a frame.
const decoder DECODERS[SOUND_FORMATS] = {
    {SOUND_WAV, "wav", open_wav, read_miniaudio, close_miniaudio},
    {SOUND_FLAC, "flac", open_flac, read_miniaudio, close_miniaudio},
    {SOUND_OGG_VORBIS, "ogg vorbis", open_vorbis, read_vorbis, close_vorbis},
    {SOUND_MP3, "mp3", open_mp3, read_miniaudio, close_miniaudio},
};

bool usable(const stream_info &info) {
  return info.channels >= 1 && info.channels <= SOUND_MAX_CHANNELS && info.rate > 0;
}

// Makes room for `frames` frames; false when memory runs out.
bool reserve_frames(sound_data *out, size_t frames) {
  void *grown = realloc(out->samples.get(), frames * out->channels * sizeof(float));
  if (!grown) return false;
  out->samples.release();
  out->samples.reset(static_cast<float *>(grown));
  return true;
}

bool read_all(const decoder &d, void *state, const stream_info &info, size_t len, size_t max_samples,
              sound_data *out) {
  out->channels = info.channels;
  out->rate = info.rate;
  out->format = d.format;
  size_t max_frames = max_samples / info.channels;
  size_t plausible = std::max(FIRST_FRAMES, std::min(len, max_samples) * GUESS_SAMPLES_PER_BYTE / info.channels);
  size_t guess = info.declared_frames ? size_t(std::min<uint64_t>(info.declared_frames, plausible)) : FIRST_FRAMES;
  size_t capacity = std::min(guess, max_frames);
  if (!reserve_frames(out, capacity)) return false;
  size_t done = 0;
  for (;;) {
    uint64_t want = capacity - done;
    uint64_t got = std::min(d.read(state, out->samples.get() + done * info.channels, want), want);
    done += size_t(got);
    if (got < want || done == max_frames) break;
    capacity = std::min(std::max(2 * capacity, FIRST_FRAMES), max_frames);
    if (!reserve_frames(out, capacity)) return false;
  }
  out->count = done * info.channels;
  return done > 0;
}

bool decode_with(const decoder &d, const uint8_t *data, size_t len, size_t max_samples, sound_data *out) {
  max_samples = std::min(max_samples, SOUND_MAX_SAMPLES);
  stream_info info;
  void *state = d.open(data, len, &info);
  if (!state) return false;
  bool ok = usable(info) && max_samples >= info.channels && read_all(d, state, info, len, max_samples, out);
  d.close(state);
  if (!ok) *out = sound_data{};
  return ok;
}

}  // namespace

bool sound_decode(const uint8_t *data, size_t len, size_t max_samples, sound_data *out) {
  *out = sound_data{};
  if (!data || len == 0) return false;
  for (const decoder &d : DECODERS) {
    if (decode_with(d, data, len, max_samples, out)) return true;
  }
  return false;
}

bool sound_decode_as(sound_format format, const uint8_t *data, size_t len, size_t max_samples,
                     sound_data *out) {
  *out = sound_data{};
  if (!data || len == 0 || format < 0 || format >= SOUND_FORMATS) return false;
  return decode_with(DECODERS[format], data, len, max_samples, out);
}

const char *sound_format_name(sound_format format) {
  return format >= 0 && format < SOUND_FORMATS ? DECODERS[format].name : "unknown";
}
