// Wota encode+decode against JSON.stringify+JSON.parse in the same engine.
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include "vantrel/event2wota.h"
#include "wota.h"
#include "support/bare_context.h"

namespace {

// Times script values going through value2wota and wota2value, and through JSON text, on messages
// of several shapes. Each benchmark evaluates a script literal or builds an event once in a
// context of its own, then loops over encoding, decoding or both. Encoded messages are buffers of
// 64-bit words that the caller releases with free, while script values are released with
// JS_FreeValue before the context goes. The JSON benchmarks reuse the Wota messages, so their
// figures can be set side by side.
JSValue eval(JSContext *ctx, const std::string &src) {
  return JS_Eval(ctx, src.c_str(), src.size(), "<bench>", JS_EVAL_TYPE_GLOBAL);
}

// The parentheses make the braces an object literal; without them a script would read a block. The
// message mixes nesting, arrays, integers, fractions, texts and a flag.
const char *const NESTED_MESSAGE =
    "({type: 'update', from: 'a1b2c3d4-actor', turn: 1842, "
    "body: {pos: [12.5, -3], vel: [0.25, 0], angle: 1.5707963, name: 'player one', alive: true, "
    "stats: {hp: 87, mp: 12.5, level: 7, tags: ['fast', 'flying', 'shield']}, "
    "inventory: [{item: 'sword', count: 1, damage: 12.75}, {item: 'potion', count: 3, heal: 25}]}})";

// Ten groups of one hundred fields: integers, doubles, texts and flags.
std::string thousand_fields() {
  std::string src = "({";
  for (int g = 0; g < 10; g++) {
    src += "g" + std::to_string(g) + ": {";
    for (int f = 0; f < 100; f++) {
      std::string key = "field_" + std::to_string(f);
      // The four kinds take turns, 25 of each in a group. In group 2, field_4 is 4 * 1000 + 2 =
      // 4002, field_5 is 5.125, field_6 is 'value 6' and field_7 is false. Flags alternate, since
      // f % 8 is 3 for field_3 and 7 for field_7.
      switch (f % 4) {
        case 0: src += key + ": " + std::to_string(f * 1000 + g) + ", "; break;
        case 1: src += key + ": " + std::to_string(f) + ".125, "; break;
        case 2: src += key + ": 'value " + std::to_string(f) + "', "; break;
        default: src += key + ": " + (f % 8 == 3 ? "true" : "false") + ", "; break;
      }
    }
    // The comma left after the last field or group is legal in an object literal, so neither loop
    // treats its last item specially.
    src += "}, ";
  }
  return src + "})";
}

void wota_round_trip(JSContext *ctx, JSValueConst v) {
  // The null last argument means that the length is not wanted; message_bytes passes a pointer
  // there to get it.
  uint64_t *w = value2wota(ctx, v, JS_UNDEFINED, nullptr);
  JSValue back = wota2value(ctx, w);
  benchmark::DoNotOptimize(back);
  JS_FreeValue(ctx, back);
  free(w);
}

void json_round_trip(JSContext *ctx, JSValueConst v) {
  JSValue text = JS_JSONStringify(ctx, v, JS_UNDEFINED, JS_UNDEFINED);
  size_t len;
  // JS_ParseJSON needs a zero byte after the text, which JS_ToCStringLen supplies without counting
  // it in len. This conversion to a C string is part of the JSON cost being timed.
  const char *s = JS_ToCStringLen(ctx, &len, text);
  JSValue back = JS_ParseJSON(ctx, s, len, "<json>");
  benchmark::DoNotOptimize(back);
  JS_FreeValue(ctx, back);
  JS_FreeCString(ctx, s);
  JS_FreeValue(ctx, text);
}

void BM_KeyDownRecord(benchmark::State &state) {
  bare_context e;
  SDL_Event ev;
  // Fields not set below, such as repeat and mod, are then zero instead of stack leftovers.
  memset(&ev, 0, sizeof ev);
  ev.type = SDL_EVENT_KEY_DOWN;
  ev.key.timestamp = 1234567890123;
  ev.key.windowID = 3;
  ev.key.which = 1;
  ev.key.down = true;
  ev.key.key = SDLK_SPACE;
  ev.key.scancode = SDL_SCANCODE_SPACE;
  // A handler that reads the fields keeps their names alive, as the IO
  // actor's program does.
  JSValue handler = eval(e.ctx, "(e => [e.type, e.timestamp, e.window, e.which, e.down, e.repeat, e.key, "
                                "e.scancode, e.mod])");
  for (auto _ : state) {
    // Encoding needs no script context, only the event; the loop times it together with the
    // decoding into a script value.
    uint64_t *w = event2wota(&ev);
    JSValue v = wota2value(e.ctx, w);
    benchmark::DoNotOptimize(v);
    JS_FreeValue(e.ctx, v);
    free(w);
  }
  // The handler is never called. It has to live until the loop is over, or the field names could
  // be dropped and interned again with each decoded record.
  JS_FreeValue(e.ctx, handler);
}
BENCHMARK(BM_KeyDownRecord);

void BM_NestedMessageWota(benchmark::State &state) {
  bare_context e;
  JSValue v = eval(e.ctx, NESTED_MESSAGE);
  for (auto _ : state) wota_round_trip(e.ctx, v);
  JS_FreeValue(e.ctx, v);
}
BENCHMARK(BM_NestedMessageWota);

// A letter as one actor sends another: the envelope of a one-field record.
const char *const ENVELOPE = "({type: 'user', data: {n: 41}, id: '8f14e45f-ceea-467f-a0e6-1f2a3b4c5d6e'})";

void BM_EnvelopeEncode(benchmark::State &state) {
  bare_context e;
  JSValue v = eval(e.ctx, ENVELOPE);
  // The buffer is freed at once, so the figure covers its allocation and release as well as the
  // encoding.
  for (auto _ : state) free(value2wota(e.ctx, v, JS_UNDEFINED, nullptr));
  JS_FreeValue(e.ctx, v);
}
BENCHMARK(BM_EnvelopeEncode);

void BM_EnvelopeDecode(benchmark::State &state) {
  bare_context e;
  JSValue v = eval(e.ctx, ENVELOPE);
  // Encoded once, outside the timing. The loop decodes this same buffer again and again, so it
  // relies on wota2value leaving the words unchanged.
  uint64_t *w = value2wota(e.ctx, v, JS_UNDEFINED, nullptr);
  for (auto _ : state) {
    JSValue back = wota2value(e.ctx, w);
    benchmark::DoNotOptimize(back);
    JS_FreeValue(e.ctx, back);
  }
  free(w);
  JS_FreeValue(e.ctx, v);
}
BENCHMARK(BM_EnvelopeDecode);

void BM_NestedMessageJson(benchmark::State &state) {
  bare_context e;
  JSValue v = eval(e.ctx, NESTED_MESSAGE);
  for (auto _ : state) json_round_trip(e.ctx, v);
  JS_FreeValue(e.ctx, v);
}
BENCHMARK(BM_NestedMessageJson);

// Both codecs in one run, alternating, so the ratio compares like with like.
void BM_NestedMessageJsonOverWota(benchmark::State &state) {
  bare_context e;
  JSValue v = eval(e.ctx, NESTED_MESSAGE);
  using clock = std::chrono::steady_clock;
  // The braces start both totals at zero; a duration declared without them would hold no defined
  // value.
  clock::duration wota_time{}, json_time{};
  for (auto _ : state) {
    clock::time_point t0 = clock::now();
    // Sixteen round trips between clock readings keep the cost of reading the clock small beside
    // the work. One benchmark iteration is thus 32 round trips, so its own reported time is not
    // that of a single one.
    for (int i = 0; i < 16; i++) wota_round_trip(e.ctx, v);
    // This reading both ends the Wota batch and starts the JSON batch, so no time falls between
    // them.
    clock::time_point t1 = clock::now();
    for (int i = 0; i < 16; i++) json_round_trip(e.ctx, v);
    clock::time_point t2 = clock::now();
    wota_time += t1 - t0;
    json_time += t2 - t1;
  }
  // Round trips per codec: 100 iterations make 1600, which turns the totals into nanoseconds for
  // one trip.
  double runs = 16.0 * state.iterations();
  state.counters["wota_ns"] = std::chrono::duration<double, std::nano>(wota_time).count() / runs;
  state.counters["json_ns"] = std::chrono::duration<double, std::nano>(json_time).count() / runs;
  // Above 1 Wota is the faster: 6000 ns for JSON against 2000 ns for Wota gives 3.
  state.counters["json_over_wota"] = std::chrono::duration<double>(json_time).count() /
                                     std::chrono::duration<double>(wota_time).count();
  JS_FreeValue(e.ctx, v);
}
BENCHMARK(BM_NestedMessageJsonOverWota);

size_t message_bytes(JSContext *ctx, JSValueConst v) {
  size_t n = 0;
  // The encoder reports its length in 64-bit words, so a message of 10 words counts as 80 bytes.
  // The message itself is thrown away.
  free(value2wota(ctx, v, JS_UNDEFINED, &n));
  return n * sizeof(uint64_t);
}

void BM_ThousandFieldsEncode(benchmark::State &state) {
  bare_context e;
  JSValue v = eval(e.ctx, thousand_fields());
  // Measured before the loop, so this extra encoding is not timed.
  size_t bytes = message_bytes(e.ctx, v);
  for (auto _ : state) free(value2wota(e.ctx, v, JS_UNDEFINED, nullptr));
  state.SetBytesProcessed((int64_t)(bytes * state.iterations()));
  JS_FreeValue(e.ctx, v);
}
BENCHMARK(BM_ThousandFieldsEncode);

void BM_ThousandFieldsDecode(benchmark::State &state) {
  bare_context e;
  JSValue v = eval(e.ctx, thousand_fields());
  size_t n = 0;
  uint64_t *w = value2wota(e.ctx, v, JS_UNDEFINED, &n);
  for (auto _ : state) {
    JSValue back = wota2value(e.ctx, w);
    JS_FreeValue(e.ctx, back);
  }
  state.SetBytesProcessed((int64_t)(n * sizeof(uint64_t) * state.iterations()));
  free(w);
  JS_FreeValue(e.ctx, v);
}
BENCHMARK(BM_ThousandFieldsDecode);

void BM_ThousandFieldsRoundTrip(benchmark::State &state) {
  bare_context e;
  JSValue v = eval(e.ctx, thousand_fields());
  size_t bytes = message_bytes(e.ctx, v);
  for (auto _ : state) wota_round_trip(e.ctx, v);
  state.SetBytesProcessed((int64_t)(bytes * state.iterations()));
  JS_FreeValue(e.ctx, v);
}
BENCHMARK(BM_ThousandFieldsRoundTrip);

void BM_ThousandFieldsJsonRoundTrip(benchmark::State &state) {
  bare_context e;
  JSValue v = eval(e.ctx, thousand_fields());
  // The size is that of the Wota message, not of the JSON text. Both round trips therefore divide
  // the same byte count by their time, and their rates compare directly.
  size_t bytes = message_bytes(e.ctx, v);
  for (auto _ : state) json_round_trip(e.ctx, v);
  state.SetBytesProcessed((int64_t)(bytes * state.iterations()));
  JS_FreeValue(e.ctx, v);
}
BENCHMARK(BM_ThousandFieldsJsonRoundTrip);

// An actor message carrying a 64 KiB buffer, as asset loaders send.
void BM_BlobMessageDecode(benchmark::State &state) {
  bare_context e;
  // The buffer's contents alone fill 65536 / 8 = 8192 words, far more than the two field names and
  // the short text.
  JSValue v = eval(e.ctx, "({kind: 'asset', data: new ArrayBuffer(65536)})");
  size_t n = 0;
  uint64_t *w = value2wota(e.ctx, v, JS_UNDEFINED, &n);
  for (auto _ : state) {
    JSValue back = wota2value(e.ctx, w);
    JS_FreeValue(e.ctx, back);
  }
  // The length n covers the whole encoded message, so the rate counts names and framing along with
  // the buffer.
  state.SetBytesProcessed((int64_t)(n * sizeof(uint64_t) * state.iterations()));
  free(w);
  JS_FreeValue(e.ctx, v);
}
BENCHMARK(BM_BlobMessageDecode);

void BM_BlobMessageEncode(benchmark::State &state) {
  bare_context e;
  // The buffer is created once, so the loop times encoding it and not allocating it in the script
  // engine.
  JSValue v = eval(e.ctx, "({kind: 'asset', data: new ArrayBuffer(65536)})");
  size_t bytes = message_bytes(e.ctx, v);
  for (auto _ : state) free(value2wota(e.ctx, v, JS_UNDEFINED, nullptr));
  state.SetBytesProcessed((int64_t)(bytes * state.iterations()));
  JS_FreeValue(e.ctx, v);
}
BENCHMARK(BM_BlobMessageEncode);

}  // namespace

BENCHMARK_MAIN();
