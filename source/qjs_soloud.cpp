// The soloud module over our mixer. There is one engine for the process,
// made by the first init; voices of every actor mix into one output. Audio
// pumps of several actors would split that output between their devices,
// so only one pump at a time is given frames.
#include "qjs_soloud.h"
#include <algorithm>
#include <mutex>
#include <new>
#include <vector>
#include "host/args.h"
#include "host/convert.h"
#include "host/funclist.h"
#include "mixer/mixer.h"
#include "script_engine/quickjs_additions.h"
#include "soloud.h"

struct voice {
  mixer_voice handle;
};

struct Bus {};

NATIVE_CLASS(Wav, mixer_source_free(p))
NATIVE_CLASS(voice, {
  mixer_stop(p->handle);
  delete p;
})
NATIVE_CLASS(Bus, delete p)

namespace {

// An ArrayBuffer holds at most this many bytes.
constexpr int64_t MIX_MAX_FRAMES = INT32_MAX / (MIXER_CHANNELS * int64_t(sizeof(float)));

// The actors whose pumps asked for frames, in the order they first asked;
// the first one's pump feeds the device.
struct pump_line {
  std::mutex lock;
  std::vector<JSContext *> waiting;
};

pump_line &pumps() {
  static pump_line *line = new pump_line;
  return *line;
}

// Whether the pump of ctx feeds the device now; joins the line first.
bool holds_pump(JSContext *ctx) {
  pump_line &line = pumps();
  std::lock_guard<std::mutex> hold(line.lock);
  if (std::find(line.waiting.begin(), line.waiting.end(), ctx) == line.waiting.end()) {
    try {
      line.waiting.push_back(ctx);
    } catch (const std::bad_alloc &) {
      return false;
    }
  }
  return line.waiting.front() == ctx;
}

JSValue no_engine(JSContext *ctx) { return JS_ThrowInternalError(ctx, "soloud: no engine before init"); }

// The bytes of an ArrayBuffer argument; null (and nothing pending) for any
// other value and for a detached buffer.
uint8_t *buffer_bytes(JSContext *ctx, JSValueConst v, size_t *len) {
  *len = 0;
  if (!JS_IsArrayBuffer(v)) return nullptr;
  uint8_t *bytes = JS_GetArrayBuffer(ctx, len, v);
  if (!bytes) {
    JS_FreeValue(ctx, JS_GetException(ctx));
    *len = 0;
  }
  return bytes;
}

void free_mixed(JSRuntime *rt, void *, void *ptr) { js_free_rt(rt, ptr); }

JSValue new_wav(JSContext *ctx, mixer_source *source) {
  if (!source) return JS_ThrowOutOfMemory(ctx);
  return Wav2js(ctx, source);
}

JSValue js_soloud_init(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  if (!mixer_init()) return JS_ThrowOutOfMemory(ctx);
  JSValue info = JS_NewObject(ctx);
  JS_SetPropertyStr(ctx, info, "channels", JS_NewInt32(ctx, MIXER_CHANNELS));
  JS_SetPropertyStr(ctx, info, "samplerate", JS_NewInt32(ctx, MIXER_RATE));
  return info;
}

// (frames, pump): with pump true the call is an audio pump's, and gives
// undefined without mixing while another actor's pump feeds the device.
JSValue js_soloud_mix(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (!mixer_ready()) return no_engine(ctx);
  int64_t frames = double_to_i64(js2number(ctx, arg(argc, argv, 0)));
  if (js2bool(ctx, arg(argc, argv, 1)) && !holds_pump(ctx)) return JS_UNDEFINED;
  if (frames <= 0) return JS_NewArrayBufferCopy(ctx, nullptr, 0);
  if (frames > MIX_MAX_FRAMES) return JS_ThrowOutOfMemory(ctx);
  size_t bytes = size_t(frames) * MIXER_CHANNELS * sizeof(float);
  auto *out = static_cast<float *>(js_malloc(ctx, bytes));
  if (!out) return JS_EXCEPTION;
  mixer_mix(out, frames);
  JSValue buffer = JS_NewArrayBuffer(ctx, reinterpret_cast<uint8_t *>(out), bytes, free_mixed, nullptr, false);
  if (JS_IsException(buffer)) js_free(ctx, out);
  return buffer;
}

JSValue js_soloud_load_wav_mem(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  size_t len = 0;
  uint8_t *bytes = buffer_bytes(ctx, arg(argc, argv, 0), &len);
  sound_data sound;
  if (!bytes || !sound_decode(bytes, len, SOUND_MAX_SAMPLES, &sound))
    return JS_ThrowReferenceError(ctx, "buffer data not wav data");
  return new_wav(ctx, mixer_source_new(sound.samples.get(), sound.count, sound.rate, int(sound.channels)));
}

// (interleaved float32 samples, sample rate, channels); what the mixer
// cannot use gives a source without frames.
JSValue js_soloud_load_pwm(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  size_t len = 0;
  uint8_t *bytes = buffer_bytes(ctx, arg(argc, argv, 0), &len);
  double rate = js2number(ctx, arg(argc, argv, 1));
  int channels = double_to_i32(js2number(ctx, arg(argc, argv, 2)));
  return new_wav(ctx, mixer_source_new(reinterpret_cast<const float *>(bytes), len / sizeof(float), rate, channels));
}

JSValue js_soloud_play(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  auto *source = static_cast<Wav *>(JS_GetOpaque2(ctx, arg(argc, argv, 0), js_Wav_id));
  if (!source) return JS_EXCEPTION;
  if (!mixer_ready()) return no_engine(ctx);
  mixer_voice handle = mixer_play(source);
  auto *v = new (std::nothrow) voice{handle};
  if (!v) {
    mixer_stop(handle);
    return JS_ThrowOutOfMemory(ctx);
  }
  return voice2js(ctx, v);
}

JSValue js_soloud_profile(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  mixer_counts counts;
  if (!mixer_count(&counts)) return no_engine(ctx);
  JSValue info = JS_NewObject(ctx);
  JS_SetPropertyStr(ctx, info, "active_voices", JS_NewInt32(ctx, counts.active));
  JS_SetPropertyStr(ctx, info, "voices", JS_NewInt32(ctx, counts.voices));
  return info;
}

JSValue js_voice_seek(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  voice *v = this_of<voice>(ctx, self, js_voice_id);
  if (!v) return JS_EXCEPTION;
  mixer_seek(v->handle, js2number(ctx, arg(argc, argv, 0)));
  return JS_UNDEFINED;
}

JSValue js_voice_stop(JSContext *ctx, JSValueConst self, int, JSValueConst *) {
  voice *v = this_of<voice>(ctx, self, js_voice_id);
  if (!v) return JS_EXCEPTION;
  mixer_stop(v->handle);
  return JS_UNDEFINED;
}

template <mixer_param P>
JSValue get_number(JSContext *ctx, JSValueConst self, int, JSValueConst *) {
  voice *v = this_of<voice>(ctx, self, js_voice_id);
  return v ? number2js(ctx, mixer_voice_get(v->handle, P)) : JS_EXCEPTION;
}

template <mixer_param P>
JSValue get_flag(JSContext *ctx, JSValueConst self, int, JSValueConst *) {
  voice *v = this_of<voice>(ctx, self, js_voice_id);
  return v ? JS_NewBool(ctx, mixer_voice_get(v->handle, P) != 0) : JS_EXCEPTION;
}

// Flags too take the number: the mixer sets one for a non-zero integer part.
template <mixer_param P>
JSValue set_param(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  voice *v = this_of<voice>(ctx, self, js_voice_id);
  if (!v) return JS_EXCEPTION;
  mixer_voice_set(v->handle, P, js2number(ctx, arg(argc, argv, 0)));
  return JS_UNDEFINED;
}

const js_function_entry SOLOUD_FUNCTIONS[] = {
    {"init", 0, js_soloud_init},
    {"mix", 1, js_soloud_mix},
    {"load_wav_mem", 1, js_soloud_load_wav_mem},
    {"load_pwm", 3, js_soloud_load_pwm},
    {"play", 1, js_soloud_play},
    {"profile", 0, js_soloud_profile},
};

const js_member_entry VOICE_MEMBERS[] = {
    js_method("seek", 1, js_voice_seek),
    js_method("stop", 0, js_voice_stop),
    js_getset("volume", get_number<MIXER_VOLUME>, set_param<MIXER_VOLUME>),
    js_getset("pan", get_number<MIXER_PAN>, set_param<MIXER_PAN>),
    js_getset("samplerate", get_number<MIXER_SAMPLERATE>, set_param<MIXER_SAMPLERATE>),
    js_getset("relativePlaySpeed", get_number<MIXER_SPEED>, set_param<MIXER_SPEED>),
    js_getset("loopPoint", get_number<MIXER_LOOP_POINT>, set_param<MIXER_LOOP_POINT>),
    js_getset("loop", get_flag<MIXER_LOOP>, set_param<MIXER_LOOP>),
    js_getset("autoStop", get_flag<MIXER_AUTOSTOP>, set_param<MIXER_AUTOSTOP>),
    js_getset("protect", get_flag<MIXER_PROTECT>, set_param<MIXER_PROTECT>),
};

const native_class SOLOUD_CLASSES[] = {
    {"Wav", &js_Wav_id, js_Wav_finalizer, nullptr, {nullptr, 0}},
    {"voice", &js_voice_id, js_voice_finalizer, nullptr, {VOICE_MEMBERS, std::size(VOICE_MEMBERS)}},
    {"Bus", &js_Bus_id, js_Bus_finalizer, nullptr, {nullptr, 0}},
};

// The prototypes go to vantrel.c_types beside the host's own, when the
// context has it.
void register_classes(JSContext *ctx) {
  JSValue global = JS_GetGlobalObject(ctx);
  JSValue vantrel = JS_GetPropertyStr(ctx, global, "vantrel");
  JSValue c_types = JS_IsObject(vantrel) ? JS_GetPropertyStr(ctx, vantrel, "c_types") : JS_UNDEFINED;
  if (JS_IsException(vantrel) || JS_IsException(c_types)) JS_FreeValue(ctx, JS_GetException(ctx));
  if (!JS_IsObject(c_types)) {
    JS_FreeValue(ctx, c_types);
    c_types = JS_NewObject(ctx);
  }
  for (const native_class &c : SOLOUD_CLASSES) register_native_class(ctx, c_types, c);
  JS_FreeValue(ctx, c_types);
  JS_FreeValue(ctx, vantrel);
  JS_FreeValue(ctx, global);
}

int soloud_module_init(JSContext *ctx, JSModuleDef *m) {
  register_classes(ctx);
  return set_function_exports(ctx, m, SOLOUD_FUNCTIONS);
}

}  // namespace

JSValue js_soloud_use(JSContext *ctx) {
  register_classes(ctx);
  JSValue mod = JS_NewObject(ctx);
  set_functions(ctx, mod, SOLOUD_FUNCTIONS);
  return mod;
}

JSModuleDef *js_init_module_soloud(JSContext *ctx, const char *module_name) {
  JSModuleDef *m = JS_NewCModule(ctx, module_name, soloud_module_init);
  if (!m || declare_function_exports(ctx, m, SOLOUD_FUNCTIONS) < 0) return nullptr;
  return m;
}

void soloud_release_pump(JSContext *ctx) {
  pump_line &line = pumps();
  std::lock_guard<std::mutex> hold(line.lock);
  line.waiting.erase(std::remove(line.waiting.begin(), line.waiting.end(), ctx), line.waiting.end());
}
