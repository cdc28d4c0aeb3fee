// The decoders behind one table, tried in turn. Each opens the data and
// describes its stream; the description is checked, then frames are read
// into a buffer that grows as they come: a declared length is only a first
// guess, bounded by what the input's size makes plausible. This is also the
// one translation unit of the libraries: miniaudio with nothing but its
// WAV, FLAC and MP3 decoders (called directly: its generic decoder frees a
// stream twice when its converter refuses the stream's format), and
// stb_vorbis for memory input.
#include "soloud.h"
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>
#define MA_NO_DEVICE_IO
#define MA_NO_THREADING
#define MA_NO_RESOURCE_MANAGER
#define MA_NO_NODE_GRAPH
#define MA_NO_ENGINE
#define MA_NO_GENERATION
#define MA_NO_ENCODING
#define MA_NO_RUNTIME_LINKING
#define MINIAUDIO_IMPLEMENTATION
#include "miniaudio.h"
#define STB_VORBIS_NO_STDIO
#define STB_VORBIS_NO_PUSHDATA_API
#include <stb/stb_vorbis.h>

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

// The chunk layout of a RIFF-family file: RIFF, RIFX and RF64 have 8-byte
// headers sized after the header; Wave64 has 24-byte headers (a GUID that
// starts with the tag) sized with the header.
struct chunk_layout {
  size_t first;   // where the first chunk starts
  size_t header;  // header bytes
  size_t align;
  bool big_endian;
  bool wave64;
};

const uint8_t WAVE64_RIFF[16] = {'r', 'i', 'f', 'f', 0x2e, 0x91, 0xcf, 0x11, 0xa5, 0xd6, 0x28, 0xdb, 0x04, 0xc1, 0x00, 0x00};

uint64_t read_le(const uint8_t *p, size_t n) {
  uint64_t v = 0;
  for (size_t i = n; i-- > 0;) v = v << 8 | p[i];
  return v;
}

uint64_t read_be(const uint8_t *p, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; i++) v = v << 8 | p[i];
  return v;
}

// miniaudio skips the rest of a fmt chunk with a seek whose length it
// casts to int: a chunk shorter than the fields it declares, or longer than
// 2 GiB, seeks backwards and the chunk is read again, for ever. It reads
// every chunk up to the data chunk, so each of those must lie in the buffer
// and each fmt chunk must hold its fields. Other containers are the
// decoder's to refuse.
bool fmt_fits(const uint8_t *body, uint64_t size, bool big_endian) {
  if (size == 16) return true;
  if (size < 18 || size > uint64_t(INT32_MAX)) return false;
  uint64_t extended = big_endian ? read_be(body + 16, 2) : read_le(body + 16, 2);
  return size >= 18 + extended;
}

bool wav_chunks_fit(const uint8_t *data, size_t len) {
  chunk_layout layout;
  if (len >= 12 && (memcmp(data, "RIFF", 4) == 0 || memcmp(data, "RF64", 4) == 0)) {
    layout = {12, 8, 2, false, false};
  } else if (len >= 12 && memcmp(data, "RIFX", 4) == 0) {
    layout = {12, 8, 2, true, false};
  } else if (len >= 16 && memcmp(data, WAVE64_RIFF, 16) == 0) {
    layout = {40, 24, 8, false, true};
  } else {
    return true;
  }
  if (len < layout.first) return false;
  for (size_t at = layout.first; len - at >= layout.header;) {
    const uint8_t *chunk = data + at;
    // The data chunk may run past the end of a cut file; the decoder stops
    // looking there.
    if (memcmp(chunk, "data", 4) == 0) return true;
    uint64_t size = layout.wave64 ? read_le(chunk + 16, 8) : layout.big_endian ? read_be(chunk + 4, 4) : read_le(chunk + 4, 4);
    if (layout.wave64 && size < layout.header) return false;
    if (layout.wave64) size -= layout.header;
    if (size > len - at - layout.header) return false;
    if (memcmp(chunk, "fmt ", 4) == 0 && !fmt_fits(chunk + layout.header, size, layout.big_endian)) return false;
    size_t next = size_t(size) + (layout.align - size % layout.align) % layout.align;
    if (next > len - at - layout.header) return false;
    at += layout.header + next;
  }
  return false;
}

// miniaudio's MS ADPCM decoder stops at a block whose predictor is outside
// its table of seven, but keeps the block and decodes it, reading past the
// table, when it is asked for more. Such a stream is refused here. The
// decoder reads blocks until it has the frames the header counts, from the
// data chunk on to the end of the buffer if need be.
bool adpcm_blocks_fit(const ma_dr_wav &wav, const uint8_t *data, size_t len) {
  if (wav.translatedFormatTag != MA_DR_WAVE_FORMAT_ADPCM) return true;
  // A block opens with a header of 7 bytes a channel, the predictors first;
  // each byte after it holds two samples.
  const size_t HEADER_BYTES = 7;
  const uint8_t PREDICTORS = 7;
  size_t channels = wav.channels == 1 ? 1 : 2;
  size_t block = wav.fmt.blockAlign;
  if (block < HEADER_BYTES * channels || wav.dataChunkDataPos > len) return false;
  size_t start = size_t(wav.dataChunkDataPos);
  uint64_t frames_per_block = (block - HEADER_BYTES * channels) * 2 / channels + 2;
  uint64_t blocks = wav.totalPCMFrameCount / frames_per_block + (wav.totalPCMFrameCount % frames_per_block != 0);
  size_t end = blocks > (len - start) / block ? len : start + size_t(blocks) * block;
  for (size_t at = start; end - at >= channels; at += std::min(block, end - at)) {
    for (size_t c = 0; c < channels; c++) {
      if (data[at + c] >= PREDICTORS) return false;
    }
  }
  return true;
}

// WAV and MP3 decoders live in records of their own, made and freed here.
template <typename T, ma_bool32 (*Init)(T *, const void *, size_t, const ma_allocation_callbacks *)>
T *open_record(const uint8_t *data, size_t len) {
  auto *record = new (std::nothrow) T;
  if (record && !Init(record, data, len, nullptr)) {
    delete record;
    return nullptr;
  }
  return record;
}

template <typename T, auto Uninit>
void close_record(void *state) {
  auto *record = static_cast<T *>(state);
  Uninit(record);
  delete record;
}

void *open_wav(const uint8_t *data, size_t len, stream_info *info) {
  if (!wav_chunks_fit(data, len)) return nullptr;
  ma_dr_wav *wav = open_record<ma_dr_wav, ma_dr_wav_init_memory>(data, len);
  if (!wav) return nullptr;
  if (!adpcm_blocks_fit(*wav, data, len)) {
    close_record<ma_dr_wav, ma_dr_wav_uninit>(wav);
    return nullptr;
  }
  *info = {wav->channels, wav->sampleRate, wav->totalPCMFrameCount};
  return wav;
}

uint64_t read_wav(void *state, float *out, uint64_t frames) {
  return ma_dr_wav_read_pcm_frames_f32(static_cast<ma_dr_wav *>(state), frames, out);
}

void *open_flac(const uint8_t *data, size_t len, stream_info *info) {
  ma_dr_flac *flac = ma_dr_flac_open_memory(data, len, nullptr);
  if (flac) *info = {flac->channels, flac->sampleRate, flac->totalPCMFrameCount};
  return flac;
}

uint64_t read_flac(void *state, float *out, uint64_t frames) {
  return ma_dr_flac_read_pcm_frames_f32(static_cast<ma_dr_flac *>(state), frames, out);
}

void close_flac(void *state) { ma_dr_flac_close(static_cast<ma_dr_flac *>(state)); }

// An MP3's length is only known by decoding it all: none is declared.
void *open_mp3(const uint8_t *data, size_t len, stream_info *info) {
  ma_dr_mp3 *mp3 = open_record<ma_dr_mp3, ma_dr_mp3_init_memory>(data, len);
  if (mp3) *info = {mp3->channels, mp3->sampleRate, 0};
  return mp3;
}

uint64_t read_mp3(void *state, float *out, uint64_t frames) {
  return ma_dr_mp3_read_pcm_frames_f32(static_cast<ma_dr_mp3 *>(state), frames, out);
}

// Ogg pages as stb_vorbis walks them: one after another from the start,
// whatever their stream.
struct ogg_walk {
  const uint8_t *data;
  size_t len;
  size_t next_page = 0;
  const uint8_t *lacing = nullptr;
  size_t segments = 0;
  size_t segment = 0;
  size_t body = 0;  // where the current segment's bytes start
};

bool next_page(ogg_walk &w) {
  size_t p = w.next_page;
  if (w.len - p < 27 || memcmp(w.data + p, "OggS", 4) != 0 || w.data[p + 4] != 0) return false;
  size_t n = w.data[p + 26];
  if (w.len - p - 27 < n) return false;
  size_t body = 0;
  for (size_t i = 0; i < n; i++) body += w.data[p + 27 + i];
  if (w.len - p - 27 - n < body) return false;
  w.lacing = w.data + p + 27;
  w.segments = n;
  w.segment = 0;
  w.body = p + 27 + n;
  w.next_page = w.body + body;
  return true;
}

// Appends the next packet's bytes; false when the data ends first.
bool next_packet(ogg_walk &w, std::vector<uint8_t> &out) {
  for (;;) {
    while (w.segment == w.segments) {
      if (!next_page(w)) return false;
    }
    size_t size = w.lacing[w.segment++];
    out.insert(out.end(), w.data + w.body, w.data + w.body + size);
    w.body += size;
    if (size < 255) return true;
  }
}

struct packet_reader {
  const uint8_t *at;
  size_t left;

  bool skip(size_t n) {
    if (n > left) return false;
    at += n;
    left -= n;
    return true;
  }
  bool u32(uint32_t *v) {
    if (left < 4) return false;
    *v = uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
    return skip(4);
  }
};

// stb_vorbis sizes the comment list and each comment by the header's
// counts, in int arithmetic that wraps; each count must fit the packet.
bool comments_fit(const std::vector<uint8_t> &packet) {
  packet_reader r = {packet.data(), packet.size()};
  uint32_t vendor = 0;
  uint32_t count = 0;
  if (!r.skip(7) || !r.u32(&vendor) || !r.skip(vendor) || !r.u32(&count) || count > r.left / 4) return false;
  for (uint32_t i = 0; i < count; i++) {
    uint32_t len = 0;
    if (!r.u32(&len) || !r.skip(len)) return false;
  }
  return true;
}

bool vorbis_headers_fit(const uint8_t *data, size_t len) {
  ogg_walk w = {data, len};
  std::vector<uint8_t> identification;
  std::vector<uint8_t> comments;
  try {
    return next_packet(w, identification) && next_packet(w, comments) && comments_fit(comments);
  } catch (const std::bad_alloc &) {
    return false;
  }
}

// All of stb_vorbis's memory comes from one block, so a stream's setup can
// ask for no more than the largest block; real streams need far less.
constexpr size_t VORBIS_FIRST_BLOCK = size_t(1) << 20;
constexpr size_t VORBIS_LARGEST_BLOCK = size_t(32) << 20;

struct vorbis_state {
  stb_vorbis *stream = nullptr;
  std::unique_ptr<char[]> block;
};

void *open_vorbis(const uint8_t *data, size_t len, stream_info *info) {
  if (len > size_t(INT32_MAX) || !vorbis_headers_fit(data, len)) return nullptr;
  auto *state = new (std::nothrow) vorbis_state;
  if (!state) return nullptr;
  for (size_t size = VORBIS_FIRST_BLOCK; size <= VORBIS_LARGEST_BLOCK && !state->stream; size *= 4) {
    state->block.reset(new (std::nothrow) char[size]);
    if (!state->block) break;
    stb_vorbis_alloc block = {state->block.get(), int(size)};
    int error = 0;
    state->stream = stb_vorbis_open_memory(data, int(len), &error, &block);
    if (error != VORBIS_outofmem) break;
  }
  if (!state->stream) {
    delete state;
    return nullptr;
  }
  stb_vorbis_info vi = stb_vorbis_get_info(state->stream);
  info->channels = vi.channels > 0 ? uint32_t(vi.channels) : 0;
  info->rate = vi.sample_rate;
  info->declared_frames = stb_vorbis_stream_length_in_samples(state->stream);
  return state;
}

uint64_t read_vorbis(void *state, float *out, uint64_t frames) {
  stb_vorbis *v = static_cast<vorbis_state *>(state)->stream;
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

void close_vorbis(void *state) {
  auto *v = static_cast<vorbis_state *>(state);
  stb_vorbis_close(v->stream);
  delete v;
}

// In the order they are tried: MP3 last, since its decoder hunts through
// the data for anything that looks like a frame.
const decoder DECODERS[SOUND_FORMATS] = {
    {SOUND_WAV, "wav", open_wav, read_wav, close_record<ma_dr_wav, ma_dr_wav_uninit>},
    {SOUND_FLAC, "flac", open_flac, read_flac, close_flac},
    {SOUND_OGG_VORBIS, "ogg vorbis", open_vorbis, read_vorbis, close_vorbis},
    {SOUND_MP3, "mp3", open_mp3, read_mp3, close_record<ma_dr_mp3, ma_dr_mp3_uninit>},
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
