// The sdl_audio module: audio drivers, playback devices and streams bound
// to the default playback or recording device. Scripts put and get raw
// sample bytes as ArrayBuffers; SDL converts between the stream's two
// formats and locks each stream itself, so its audio thread may run at
// any time.
#include "jsffi/modules.h"
#include <algorithm>
#include <climits>
#include <cstring>
#include "host/args.h"
#include "host/convert.h"
#include "host/funclist.h"
#include "jsffi/classes.h"
#include "script_engine/quickjs_additions.h"

// The expression in p is what releases a stream. For a stream from SDL_OpenAudioDeviceStream,
// destroying it also closes the device that was opened with it.
NATIVE_CLASS(SDL_AudioStream, SDL_DestroyAudioStream(p))

namespace {

// One row serves both directions: format_of reads it from name to format, name_of from format to
// name.
struct format_name {
  const char *name;
  SDL_AudioFormat format;
  bool accepted;  // on input; signed 8-bit is only ever reported
};

// The formats wider than a byte are the little-endian ones, so a big-endian format is reported as
// "unknown".
const format_name FORMAT_NAMES[] = {
    {"u8", SDL_AUDIO_U8, true},
    {"s8", SDL_AUDIO_S8, false},
    {"s16", SDL_AUDIO_S16LE, true},
    {"s32", SDL_AUDIO_S32LE, true},
    {"f32", SDL_AUDIO_F32LE, true},
};

// The match is exact and case-sensitive: "s16" gives SDL_AUDIO_S16LE, while "S16" and the
// output-only "s8" both give SDL_AUDIO_UNKNOWN.
SDL_AudioFormat format_of(const char *name) {
  for (const format_name &f : FORMAT_NAMES) {
    if (f.accepted && strcmp(f.name, name) == 0) return f.format;
  }
  return SDL_AUDIO_UNKNOWN;
}

// Ignores the accepted flag, so a device running in signed 8-bit is still named "s8".
const char *name_of(SDL_AudioFormat format) {
  for (const format_name &f : FORMAT_NAMES) {
    if (f.format == format) return f.name;
  }
  return "unknown";
}

// Starts from all zeros; each property present replaces its part.
SDL_AudioSpec js2audiospec(JSContext *ctx, JSValueConst v) {
  // These zeros stay for the parts the script leaves out; nothing is filled in from a stream's
  // present format.
  SDL_AudioSpec spec = {SDL_AUDIO_UNKNOWN, 0, 0};
  JSValue format = js_getproperty(ctx, v, "format");
  if (!JS_IsUndefined(format)) {
    const char *name = js2cstring(ctx, format);
    // A failed string conversion leaves the format unknown, and so does a name that is not in the
    // table.
    if (name) spec.format = format_of(name);
    JS_FreeCString(ctx, name);
  }
  JS_FreeValue(ctx, format);
  JSValue channels = js_getproperty(ctx, v, "channels");
  if (!JS_IsUndefined(channels)) spec.channels = double_to_i32(js2number(ctx, channels));
  JS_FreeValue(ctx, channels);
  JSValue rate = js_getproperty(ctx, v, "samplerate");
  if (!JS_IsUndefined(rate)) spec.freq = double_to_i32(js2number(ctx, rate));
  JS_FreeValue(ctx, rate);
  return spec;
}

// Uses the property names that js2audiospec reads, so {SDL_AUDIO_F32LE, 2, 48000} becomes format
// "f32", channels 2, samplerate 48000 and converts back to the same spec. A format reported as
// "s8" or "unknown" does not survive that round trip.
JSValue audiospec2js(JSContext *ctx, const SDL_AudioSpec &spec) {
  JSValue obj = JS_NewObject(ctx);
  JS_SetPropertyStr(ctx, obj, "format", JS_NewString(ctx, name_of(spec.format)));
  JS_SetPropertyStr(ctx, obj, "channels", number2js(ctx, spec.channels));
  JS_SetPropertyStr(ctx, obj, "samplerate", number2js(ctx, spec.freq));
  return obj;
}

// SDL keeps one error message per thread, so this must run straight after the failing call, before
// another SDL call can replace the text. The "%s" keeps a percent sign in the message from being
// read as a format.
JSValue sdl_failure(JSContext *ctx) { return JS_ThrowInternalError(ctx, "%s", SDL_GetError()); }

JSValue done_or_failure(JSContext *ctx, bool ok) { return ok ? JS_UNDEFINED : sdl_failure(ctx); }

// Zero is a valid count and is returned as a number; only negative values become exceptions.
JSValue count_or_failure(JSContext *ctx, int count) { return count < 0 ? sdl_failure(ctx) : number2js(ctx, count); }

// Null means that self is not a stream, and the callers then return JS_EXCEPTION without throwing
// anything further.
SDL_AudioStream *stream_of(JSContext *ctx, JSValueConst self) {
  return this_of<SDL_AudioStream>(ctx, self, js_SDL_AudioStream_id);
}

// Counterpart of the js_malloc in js_SDL_AudioStream_get. It is called when the ArrayBuffer dies,
// with a runtime and no context, hence js_free_rt.
void free_read_bytes(JSRuntime *rt, void *, void *ptr) { js_free_rt(rt, ptr); }

// Lists the drivers built into SDL, which need not all work on this machine.
JSValue js_sdl_audio_drivers(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  JSValue list = JS_NewArray(ctx);
  int n = SDL_GetNumAudioDrivers();
  for (int i = 0; i < n; i++) JS_SetPropertyUint32(ctx, list, uint32_t(i), JS_NewString(ctx, SDL_GetAudioDriver(i)));
  return list;
}

// Names playback devices. If SDL cannot list them, ids is null and the result is an empty array.
JSValue js_sdl_audio_devices(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  JSValue list = JS_NewArray(ctx);
  int n = 0;
  SDL_AudioDeviceID *ids = SDL_GetAudioPlaybackDevices(&n);
  for (int i = 0; ids && i < n; i++) {
    const char *name = SDL_GetAudioDeviceName(ids[i]);
    // A device without a readable name becomes an empty string, so the array has no holes and its
    // length matches the device count.
    JS_SetPropertyUint32(ctx, list, uint32_t(i), JS_NewString(ctx, name ? name : ""));
  }
  SDL_free(ids);
  return list;
}

// Picks the recording device just for the string "capture"; any other first argument, or none,
// means playback. SDL opens the device paused, so no sound moves until the script calls resume.
JSValue js_sdl_audio_open_stream(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  SDL_AudioDeviceID device = SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK;
  JSValueConst kind = arg(argc, argv, 0);
  if (JS_IsString(kind)) {
    const char *text = js2cstring(ctx, kind);
    if (text && strcmp(text, "capture") == 0) device = SDL_AUDIO_DEVICE_DEFAULT_RECORDING;
    JS_FreeCString(ctx, text);
  }
  JSValueConst spec_value = arg(argc, argv, 1);
  SDL_AudioSpec spec = {};
  if (!JS_IsUndefined(spec_value)) spec = js2audiospec(ctx, spec_value);
  // A missing spec goes to SDL as null, which lets it choose the format, whereas a spec object
  // with no properties would ask for zeros. With no callback given, the script moves the data
  // itself through put and get.
  SDL_AudioStream *stream =
      SDL_OpenAudioDeviceStream(device, JS_IsUndefined(spec_value) ? nullptr : &spec, nullptr, nullptr);
  if (!stream) return JS_ThrowInternalError(ctx, "open failed: %s", SDL_GetError());
  return SDL_AudioStream2js(ctx, stream);
}

// src describes the bytes that put takes and dst the bytes that get returns.
JSValue js_SDL_AudioStream_get_format(JSContext *ctx, JSValueConst self, int, JSValueConst *) {
  SDL_AudioStream *s = stream_of(ctx, self);
  if (!s) return JS_EXCEPTION;
  SDL_AudioSpec src = {};
  SDL_AudioSpec dst = {};
  SDL_GetAudioStreamFormat(s, &src, &dst);
  JSValue formats = JS_NewObject(ctx);
  JS_SetPropertyStr(ctx, formats, "src", audiospec2js(ctx, src));
  JS_SetPropertyStr(ctx, formats, "dst", audiospec2js(ctx, dst));
  return formats;
}

// An undefined side is passed as null, which SDL takes as leave unchanged. A side that is given
// replaces the whole spec: {channels: 1} also sets an unknown format and a zero rate, because
// js2audiospec starts from zeros.
JSValue js_SDL_AudioStream_set_format(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  SDL_AudioStream *s = stream_of(ctx, self);
  if (!s) return JS_EXCEPTION;
  JSValueConst src_value = arg(argc, argv, 0);
  JSValueConst dst_value = arg(argc, argv, 1);
  SDL_AudioSpec src = JS_IsUndefined(src_value) ? SDL_AudioSpec{} : js2audiospec(ctx, src_value);
  SDL_AudioSpec dst = JS_IsUndefined(dst_value) ? SDL_AudioSpec{} : js2audiospec(ctx, dst_value);
  return done_or_failure(ctx, SDL_SetAudioStreamFormat(s, JS_IsUndefined(src_value) ? nullptr : &src,
                                                       JS_IsUndefined(dst_value) ? nullptr : &dst));
}

// resume, clear and flush: one SDL call that reports failure.
template <bool (*F)(SDL_AudioStream *)>
JSValue stream_action(JSContext *ctx, JSValueConst self, int, JSValueConst *) {
  SDL_AudioStream *s = stream_of(ctx, self);
  return s ? done_or_failure(ctx, F(s)) : JS_EXCEPTION;
}

// available and queued: a byte count, negative on failure.
template <int (*F)(SDL_AudioStream *)>
JSValue stream_count(JSContext *ctx, JSValueConst self, int, JSValueConst *) {
  SDL_AudioStream *s = stream_of(ctx, self);
  return s ? count_or_failure(ctx, F(s)) : JS_EXCEPTION;
}

// SDL copies the bytes into the stream, so the script may reuse its buffer as soon as this
// returns. A typed array is not an ArrayBuffer and is refused; the script has to pass its buffer.
JSValue js_SDL_AudioStream_put(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  SDL_AudioStream *s = stream_of(ctx, self);
  if (!s) return JS_EXCEPTION;
  JSValueConst data = arg(argc, argv, 0);
  size_t len = 0;
  uint8_t *bytes = JS_IsArrayBuffer(data) ? JS_GetArrayBuffer(ctx, &len, data) : nullptr;
  if (!bytes) {
    // JS_GetArrayBuffer throws its own error, for instance on a detached buffer. That one is
    // dropped so that both kinds of bad argument end in the same message.
    if (JS_IsArrayBuffer(data)) JS_FreeValue(ctx, JS_GetException(ctx));
    return JS_ThrowInternalError(ctx, "Requires array buffer.");
  }
  // SDL counts in int.
  for (size_t at = 0; at < len; at += size_t(INT_MAX)) {
    int n = int(std::min(len - at, size_t(INT_MAX)));
    if (!SDL_PutAudioStreamData(s, bytes + at, n)) return sdl_failure(ctx);
  }
  return JS_UNDEFINED;
}

// Never more than the stream has: the count is the script's to choose.
JSValue js_SDL_AudioStream_get(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  SDL_AudioStream *s = stream_of(ctx, self);
  if (!s) return JS_EXCEPTION;
  int wanted = double_to_i32(js2number(ctx, arg(argc, argv, 0)));
  // Zero and negative counts yield an empty buffer without asking SDL.
  if (wanted <= 0) return JS_NewArrayBufferCopy(ctx, nullptr, 0);
  int available = SDL_GetAudioStreamAvailable(s);
  if (available < 0) return sdl_failure(ctx);
  // The allocation follows what the stream holds, not what was asked: a request for 1000000 bytes
  // with 3000 available allocates 3000.
  int n = std::min(wanted, available);
  if (n == 0) return JS_NewArrayBufferCopy(ctx, nullptr, 0);
  auto *bytes = static_cast<uint8_t *>(js_malloc(ctx, size_t(n)));
  if (!bytes) return JS_EXCEPTION;
  int got = SDL_GetAudioStreamData(s, bytes, n);
  if (got < 0) {
    js_free(ctx, bytes);
    return sdl_failure(ctx);
  }
  // The length is got, not n, because the stream can return fewer bytes than were allocated for.
  // The memory is handed over without a copy, and free_read_bytes releases it later.
  JSValue buffer = JS_NewArrayBuffer(ctx, bytes, size_t(got), free_read_bytes, nullptr, false);
  // No ArrayBuffer came to own the bytes, so they are released here.
  if (JS_IsException(buffer)) js_free(ctx, bytes);
  return buffer;
}

JSValue js_SDL_AudioStream_set_gain(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  SDL_AudioStream *s = stream_of(ctx, self);
  if (!s) return JS_EXCEPTION;
  // Script numbers are doubles and SDL keeps a float, so a gain of 0.1 reads back as roughly
  // 0.1000000015.
  SDL_SetAudioStreamGain(s, float(js2number(ctx, arg(argc, argv, 0))));
  return JS_UNDEFINED;
}

JSValue js_SDL_AudioStream_get_gain(JSContext *ctx, JSValueConst self, int, JSValueConst *) {
  SDL_AudioStream *s = stream_of(ctx, self);
  return s ? number2js(ctx, SDL_GetAudioStreamGain(s)) : JS_EXCEPTION;
}

// Changes speed and pitch together: a ratio of 2 plays twice as fast and an octave higher.
JSValue js_SDL_AudioStream_set_freq_ratio(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  SDL_AudioStream *s = stream_of(ctx, self);
  if (!s) return JS_EXCEPTION;
  SDL_SetAudioStreamFrequencyRatio(s, float(js2number(ctx, arg(argc, argv, 0))));
  return JS_UNDEFINED;
}

JSValue js_SDL_AudioStream_get_freq_ratio(JSContext *ctx, JSValueConst self, int, JSValueConst *) {
  SDL_AudioStream *s = stream_of(ctx, self);
  return s ? number2js(ctx, SDL_GetAudioStreamFrequencyRatio(s)) : JS_EXCEPTION;
}

const js_function_entry SDL_AUDIO_FUNCTIONS[] = {
    {"drivers", 0, js_sdl_audio_drivers},
    {"devices", 0, js_sdl_audio_devices},
    {"open_stream", 2, js_sdl_audio_open_stream},
};

const js_member_entry js_SDL_AudioStream_funcs[] = {
    js_method("get_format", 0, js_SDL_AudioStream_get_format),
    js_method("set_format", 2, js_SDL_AudioStream_set_format),
    js_method("resume", 0, stream_action<SDL_ResumeAudioStreamDevice>),
    js_method("clear", 0, stream_action<SDL_ClearAudioStream>),
    js_method("flush", 0, stream_action<SDL_FlushAudioStream>),
    js_method("available", 0, stream_count<SDL_GetAudioStreamAvailable>),
    js_method("queued", 0, stream_count<SDL_GetAudioStreamQueued>),
    js_method("put", 1, js_SDL_AudioStream_put),
    js_method("get", 1, js_SDL_AudioStream_get),
    js_method("set_gain", 1, js_SDL_AudioStream_set_gain),
    js_method("get_gain", 0, js_SDL_AudioStream_get_gain),
    js_method("set_freq_ratio", 1, js_SDL_AudioStream_set_freq_ratio),
    js_method("get_freq_ratio", 0, js_SDL_AudioStream_get_freq_ratio),
};

}  // namespace

// The mark slot is null because a stream holds no script values, so it cannot be part of a
// reference cycle.
const native_class SDL_AudioStream_class = {"SDL_AudioStream", &js_SDL_AudioStream_id, js_SDL_AudioStream_finalizer,
                                            nullptr, {js_SDL_AudioStream_funcs, std::size(js_SDL_AudioStream_funcs)}};

JSValue js_sdl_audio_use(JSContext *ctx) {
  JSValue mod = JS_NewObject(ctx);
  set_functions(ctx, mod, SDL_AUDIO_FUNCTIONS);
  return mod;
}
