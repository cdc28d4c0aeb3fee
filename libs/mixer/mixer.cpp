// The mixer engine: a voice table with generation-checked handles, a block
// mixer with linear interpolation, and the output soft clip.
#include "mixer/mixer.h"
#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>
#include <type_traits>
#include <vector>

struct mixer_source {
  // frames + 1 frames: the last one repeats the final frame so that
  // interpolation at the final position reads inside the buffer.
  std::vector<float> samples;
  int64_t frames = 0;
  int channels = 1;
  double rate = 0;
};

namespace {

constexpr int SLOT_BITS = 10;
static_assert(MIXER_VOICES == 1 << SLOT_BITS);
constexpr uint32_t GENERATION_MAX = (uint32_t(1) << (32 - SLOT_BITS)) - 1;
// Frames mixed per pass: the block stays in the first-level cache.
constexpr int64_t BLOCK_FRAMES = 1024;
constexpr double QUARTER_PI = 0.78539816339744830962;
// Within a pass the kernels walk positions in 32.32 fixed point: exact for
// whole and half steps, and an integer end test that never reads past the
// buffer. Steps are capped where every output frame passes any source's end;
// a step too small to hold moves by the smallest one.
constexpr uint64_t FIXED_ONE = uint64_t(1) << 32;
constexpr double STEP_MAX = double(int64_t(1) << 30);
static_assert(STEP_MAX > double(MIXER_MAX_FRAMES));

struct voice_slot {
  const mixer_source *source = nullptr;  // null while the slot is free
  uint32_t generation = 1;
  uint64_t started = 0;  // play order, for stealing the oldest
  double position = 0;   // in source frames
  uint64_t step = FIXED_ONE;  // source frames per output frame, 32.32 fixed point
  double loop_point = 0;
  float volume = 1;
  float pan = 0;
  float samplerate = MIXER_RATE;
  float speed = 1;
  float gain_left = 1;
  float gain_right = 1;
  bool loop = false;
  bool autostop = true;
  bool protect = false;
  bool paused = false;
};

struct mixer_engine {
  voice_slot voices[MIXER_VOICES];
  uint16_t free_slots[MIXER_VOICES];
  int free_count = 0;
  uint64_t plays = 0;
};

// Never destroyed: the engine lives for the process.
static_assert(std::is_trivially_destructible_v<std::mutex>);
std::mutex engine_lock;
mixer_engine *engine = nullptr;

mixer_voice handle_of(int slot, const voice_slot &v) {
  return (v.generation << SLOT_BITS) | uint32_t(slot);
}

voice_slot *find_voice(mixer_voice handle) {
  if (!engine || handle == 0) return nullptr;
  voice_slot &v = engine->voices[handle & (MIXER_VOICES - 1)];
  return v.source && v.generation == handle >> SLOT_BITS ? &v : nullptr;
}

void release_slot(mixer_engine &e, voice_slot &v) {
  v.source = nullptr;
  v.generation = v.generation == GENERATION_MAX ? 1 : v.generation + 1;
  e.free_slots[e.free_count++] = uint16_t(&v - e.voices);
}

void update_gains(voice_slot &v) {
  double pan = std::clamp(double(v.pan), -1.0, 1.0);
  v.gain_left = float(v.volume * std::sin((1 - pan) * QUARTER_PI));
  v.gain_right = float(v.volume * std::sin((1 + pan) * QUARTER_PI));
}

void update_step(voice_slot &v) {
  double step = double(v.samplerate) * double(v.speed) / MIXER_RATE;
  v.step = std::max<uint64_t>(1, uint64_t(std::min(step, STEP_MAX) * double(FIXED_ONE) + 0.5));
}

// A free slot, or the slot of the oldest unprotected voice, stopped; -1 when
// every voice is protected.
int take_slot(mixer_engine &e) {
  if (e.free_count == 0) {
    int oldest = -1;
    for (int i = 0; i < MIXER_VOICES; i++) {
      const voice_slot &v = e.voices[i];
      if (!v.protect && (oldest < 0 || v.started < e.voices[oldest].started)) oldest = i;
    }
    if (oldest < 0) return -1;
    release_slot(e, e.voices[oldest]);
  }
  return e.free_slots[--e.free_count];
}

void downmix(const float *in, int64_t frames, int channels, float *out) {
  // Channels past the first two reach both sides at half weight; the sum is
  // scaled so full scale everywhere stays full scale.
  float scale = 1.0f / (1.0f + 0.5f * float(channels - 2));
  for (int64_t f = 0; f < frames; f++) {
    const float *frame = in + f * channels;
    float rest = 0;
    for (int c = 2; c < channels; c++) rest += frame[c];
    out[2 * f] = (frame[0] + 0.5f * rest) * scale;
    out[2 * f + 1] = (frame[1] + 0.5f * rest) * scale;
  }
}

void mix_mono(const float *__restrict in, uint64_t at, uint64_t step, int64_t n, float left,
              float right, float *__restrict out) {
  for (int64_t k = 0; k < n; k++, at += step) {
    uint64_t i = at >> 32;
    float t = float(uint32_t(at) >> 8) * (1.0f / 16777216.0f);
    float s = in[i] + (in[i + 1] - in[i]) * t;
    out[2 * k] += s * left;
    out[2 * k + 1] += s * right;
  }
}

void mix_stereo(const float *__restrict in, uint64_t at, uint64_t step, int64_t n, float left,
                float right, float *__restrict out) {
  for (int64_t k = 0; k < n; k++, at += step) {
    const float *a = in + 2 * (at >> 32);
    float t = float(uint32_t(at) >> 8) * (1.0f / 16777216.0f);
    out[2 * k] += (a[0] + (a[2] - a[0]) * t) * left;
    out[2 * k + 1] += (a[1] + (a[3] - a[1]) * t) * right;
  }
}

// A voice at or past its end: wraps a looping one, ends one with auto-stop,
// parks any other at the end. False when nothing more is to be mixed.
bool reach_end(mixer_engine &e, voice_slot &v) {
  double end = double(v.source->frames);
  if (v.loop) {
    double from = v.loop_point * v.source->rate;
    if (!(from >= 0 && from < end)) from = 0;
    double p = from + std::fmod(v.position - end, end - from);
    v.position = p < end ? p : from;
    return true;
  }
  if (v.autostop) {
    release_slot(e, v);
  } else {
    v.position = end;
  }
  return false;
}

// Mixes up to `frames` frames of a voice that is not paused, in passes that
// each end at the source's end or at the end of the block.
void mix_voice(mixer_engine &e, voice_slot &v, float *out, int64_t frames) {
  int64_t length = v.source->frames;
  bool stereo = v.source->channels == 2;
  int64_t done = 0;
  for (;;) {
    if (!(v.position < double(length)) && !reach_end(e, v)) return;
    if (done == frames) return;
    // From the whole frame before the position, so offsets stay small.
    int64_t whole = int64_t(v.position);
    uint64_t at = uint64_t((v.position - double(whole)) * double(FIXED_ONE));
    uint64_t end = uint64_t(length - whole) << 32;
    int64_t n = std::min<uint64_t>(uint64_t(frames - done), (end - at + v.step - 1) / v.step);
    const float *in = v.source->samples.data() + whole * v.source->channels;
    if (stereo) {
      mix_stereo(in, at, v.step, n, v.gain_left, v.gain_right, out + 2 * done);
    } else {
      mix_mono(in, at, v.step, n, v.gain_left, v.gain_right, out + 2 * done);
    }
    at += uint64_t(n) * v.step;
    v.position = double(whole) + double(at) / double(FIXED_ONE);
    done += n;
  }
}

bool is_flag(mixer_param param) {
  return param == MIXER_LOOP || param == MIXER_AUTOSTOP || param == MIXER_PROTECT ||
         param == MIXER_PAUSED;
}

// The float settings store what a float can hold: a value that overflows it
// is as unusable as infinity.
bool set_float(float &slot, double value, bool positive) {
  float f = float(value);
  if (!std::isfinite(f) || (positive && !(f > 0))) return false;
  slot = f;
  return true;
}

}  // namespace

bool mixer_init() {
  std::lock_guard<std::mutex> hold(engine_lock);
  if (engine) return true;
  mixer_engine *e = new (std::nothrow) mixer_engine;
  if (!e) return false;
  for (int i = 0; i < MIXER_VOICES; i++) e->free_slots[i] = uint16_t(MIXER_VOICES - 1 - i);
  e->free_count = MIXER_VOICES;
  engine = e;
  return true;
}

bool mixer_ready() {
  std::lock_guard<std::mutex> hold(engine_lock);
  return engine != nullptr;
}

mixer_source *mixer_source_new(const float *samples, size_t count, double rate, int channels) {
  mixer_source *s = new (std::nothrow) mixer_source;
  if (!s) return nullptr;
  float voice_rate = float(rate);
  if (channels < 1 || !std::isfinite(voice_rate) || !(voice_rate > 0)) return s;
  s->rate = rate;
  if (!samples) return s;
  int64_t frames = std::min<int64_t>(int64_t(count / size_t(channels)), MIXER_MAX_FRAMES);
  if (frames == 0) return s;
  int kept = std::min(channels, 2);
  try {
    s->samples.resize(size_t(frames + 1) * size_t(kept));
  } catch (const std::bad_alloc &) {
    delete s;
    return nullptr;
  }
  float *out = s->samples.data();
  if (channels <= 2) {
    std::copy(samples, samples + frames * channels, out);
  } else {
    downmix(samples, frames, channels, out);
  }
  for (int64_t i = 0; i < frames * kept; i++) {
    if (!std::isfinite(out[i])) out[i] = 0;
  }
  std::copy(out + (frames - 1) * kept, out + frames * kept, out + frames * kept);
  s->frames = frames;
  s->channels = kept;
  return s;
}

void mixer_source_free(mixer_source *source) {
  if (!source) return;
  {
    std::lock_guard<std::mutex> hold(engine_lock);
    if (engine) {
      for (voice_slot &v : engine->voices) {
        if (v.source == source) release_slot(*engine, v);
      }
    }
  }
  delete source;
}

int64_t mixer_source_frames(const mixer_source *source) { return source ? source->frames : 0; }
int mixer_source_channels(const mixer_source *source) { return source ? source->channels : 0; }
double mixer_source_rate(const mixer_source *source) { return source ? source->rate : 0; }

mixer_voice mixer_play(mixer_source *source) {
  std::lock_guard<std::mutex> hold(engine_lock);
  if (!engine || !source || source->frames == 0) return 0;
  int slot = take_slot(*engine);
  if (slot < 0) return 0;
  voice_slot &v = engine->voices[slot];
  uint32_t generation = v.generation;
  v = voice_slot{};
  v.source = source;
  v.generation = generation;
  v.started = engine->plays++;
  v.samplerate = float(source->rate);
  update_step(v);
  update_gains(v);
  return handle_of(slot, v);
}

void mixer_stop(mixer_voice voice) {
  std::lock_guard<std::mutex> hold(engine_lock);
  if (voice_slot *v = find_voice(voice)) release_slot(*engine, *v);
}

void mixer_seek(mixer_voice voice, double seconds) {
  std::lock_guard<std::mutex> hold(engine_lock);
  voice_slot *v = find_voice(voice);
  if (!v || !std::isfinite(seconds)) return;
  // Past the end a looping voice wraps into its loop at the next mix; a
  // position too far to hold is the end.
  double p = seconds * v->source->rate;
  v->position = !(p > 0) ? 0 : std::isfinite(p) ? p : double(v->source->frames);
}

bool mixer_voice_alive(mixer_voice voice) {
  std::lock_guard<std::mutex> hold(engine_lock);
  return find_voice(voice) != nullptr;
}

double mixer_voice_get(mixer_voice voice, mixer_param param) {
  std::lock_guard<std::mutex> hold(engine_lock);
  const voice_slot *v = find_voice(voice);
  if (!v) return 0;
  switch (param) {
    case MIXER_VOLUME: return v->volume;
    case MIXER_PAN: return v->pan;
    case MIXER_SAMPLERATE: return v->samplerate;
    case MIXER_SPEED: return v->speed;
    case MIXER_LOOP_POINT: return v->loop_point;
    case MIXER_LOOP: return v->loop;
    case MIXER_AUTOSTOP: return v->autostop;
    case MIXER_PROTECT: return v->protect;
    case MIXER_PAUSED: return v->paused;
  }
  return 0;
}

void mixer_voice_set(mixer_voice voice, mixer_param param, double value) {
  std::lock_guard<std::mutex> hold(engine_lock);
  voice_slot *v = find_voice(voice);
  if (!v || !std::isfinite(value)) return;
  bool flag = is_flag(param) && std::trunc(value) != 0;
  switch (param) {
    case MIXER_VOLUME:
      if (set_float(v->volume, value, false)) update_gains(*v);
      break;
    case MIXER_PAN:
      if (set_float(v->pan, value, false)) update_gains(*v);
      break;
    case MIXER_SAMPLERATE:
      if (set_float(v->samplerate, value, true)) update_step(*v);
      break;
    case MIXER_SPEED:
      if (set_float(v->speed, value, true)) update_step(*v);
      break;
    case MIXER_LOOP_POINT: v->loop_point = value; break;
    case MIXER_LOOP: v->loop = flag; break;
    case MIXER_AUTOSTOP: v->autostop = flag; break;
    case MIXER_PROTECT: v->protect = flag; break;
    case MIXER_PAUSED: v->paused = flag; break;
  }
}

bool mixer_count(mixer_counts *out) {
  std::lock_guard<std::mutex> hold(engine_lock);
  *out = {0, 0};
  if (!engine) return false;
  for (const voice_slot &v : engine->voices) {
    if (!v.source) continue;
    out->voices++;
    if (!v.paused) out->active++;
  }
  return true;
}

bool mixer_mix(float *out, int64_t frames) {
  std::lock_guard<std::mutex> hold(engine_lock);
  if (!engine) return false;
  for (int64_t at = 0; at < frames; at += BLOCK_FRAMES) {
    int64_t n = std::min(BLOCK_FRAMES, frames - at);
    float *block = out + 2 * at;
    std::fill(block, block + 2 * n, 0.0f);
    for (voice_slot &v : engine->voices) {
      if (v.source && !v.paused) mix_voice(*engine, v, block, n);
    }
    for (int64_t i = 0; i < 2 * n; i++) block[i] = mixer_soft_clip(block[i]);
  }
  return true;
}

float mixer_soft_clip(float x) {
  float a = std::fabs(x);
  if (a <= 0.5f) return x;
  if (std::isnan(a)) return 0;
  return std::copysign(0.5f + 0.5f * std::tanh(2.0f * (a - 0.5f)), x);
}
