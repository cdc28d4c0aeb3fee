// Nota encode plus decode of an actor envelope, against JSON.stringify plus
// JSON.parse of the same value in the same engine.
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include "nota.h"

namespace {

// Envelopes as the actor API sends them, about 1 KB once encoded: one that
// carries a game update of many small records, one that carries a chat line.
const char *envelope_sources[] = {
    R"((function () {
  var players = [];
  for (var i = 0; i < 12; i++)
    players.push({name: 'player' + i, pos: [12.5 + i, -3.25 * i], vel: [0.1 * i, 0], hp: 100 - i * 7,
                  alive: i % 3 !== 0, tags: ['red', 'fast']});
  return {type: 'user', id: '5f0c3a9be1d24c7f8a6b2e90d4c1f7a3', reply: '9d2e7b41c0a84f3e96b5d8a12c7e0f64',
          replycc: 'c81f4e6a2b9d47e0a3c5f7182d6b9e04', return: undefined, target: '0a7d5c3e9f1b48a6b2d4e6f80c1a3e5b',
          data: {kind: 'update', frame: 18234, time: 123.456, seed: 2 ** 40, players: players, note: 'h\u00e9llo'}};
})())",
    R"((function () {
  return {type: 'user', id: '5f0c3a9be1d24c7f8a6b2e90d4c1f7a3', reply: '9d2e7b41c0a84f3e96b5d8a12c7e0f64',
          replycc: 'c81f4e6a2b9d47e0a3c5f7182d6b9e04', return: undefined, target: '0a7d5c3e9f1b48a6b2d4e6f80c1a3e5b',
          data: {kind: 'chat', from: 'player3', time: 123.456, text: 'The quick brown fox jumps over the lazy dog. '.repeat(19)}};
})())",
};

// The envelope belongs to ctx, and ctx to rt, so the three are made and released together through
// open_engine and close_engine.
struct engine {
  JSRuntime *rt;
  JSContext *ctx;
  JSValue envelope;
};

// Evaluates the source picked by the benchmark's first argument. Each source is a parenthesised
// function called at once, so the result of the evaluation is the envelope object itself. The
// argument indexes a two-entry array unchecked, so a benchmark using this must be registered with
// 0 or 1.
engine open_engine(const benchmark::State &state) {
  JSRuntime *rt = JS_NewRuntime();
  JSContext *ctx = JS_NewContext(rt);
  const char *source = envelope_sources[state.range(0)];
  JSValue v = JS_Eval(ctx, source, strlen(source), "<bench>", JS_EVAL_TYPE_GLOBAL);
  return {rt, ctx, v};
}

// The order matters: QuickJS needs a value's context to free it, and the runtime must outlive its
// contexts and objects.
void close_engine(engine &e) {
  JS_FreeValue(e.ctx, e.envelope);
  JS_FreeContext(e.ctx);
  JS_FreeRuntime(e.rt);
}

void BM_nota_encode_decode(benchmark::State &state) {
  engine e = open_engine(state);
  size_t size = 0;
  for (auto _ : state) {
    uint8_t *bytes = value2nota(e.ctx, e.envelope, &size);
    JSValue back = nota2value(e.ctx, bytes, size);
    benchmark::DoNotOptimize(back);
    // Freed in the loop, so tearing down the decoded object tree is part of the time, as it is in
    // the JSON loop.
    JS_FreeValue(e.ctx, back);
    free(bytes);
  }
  state.counters["bytes"] = (double)size;
  close_engine(e);
}

// Text is the middle form here, so each pass also pays for turning the engine's string into UTF-8
// before parsing. JSON.stringify leaves out members that are undefined, so the envelope's "return"
// key does not make this trip.
void BM_json_stringify_parse(benchmark::State &state) {
  engine e = open_engine(state);
  size_t size = 0;
  for (auto _ : state) {
    JSValue text = JS_JSONStringify(e.ctx, e.envelope, JS_UNDEFINED, JS_UNDEFINED);
    // size counts UTF-8 bytes, not characters: "héllo" in the game update adds 6, not 5. The text
    // stays valid until JS_FreeCString, so it is released only after the parse.
    const char *s = JS_ToCStringLen(e.ctx, &size, text);
    JSValue back = JS_ParseJSON(e.ctx, s, size, "<bench>");
    benchmark::DoNotOptimize(back);
    JS_FreeValue(e.ctx, back);
    JS_FreeCString(e.ctx, s);
    JS_FreeValue(e.ctx, text);
  }
  state.counters["bytes"] = (double)size;
  close_engine(e);
}

void BM_nota_encode(benchmark::State &state) {
  engine e = open_engine(state);
  size_t size = 0;
  for (auto _ : state) {
    uint8_t *bytes = value2nota(e.ctx, e.envelope, &size);
    benchmark::DoNotOptimize(bytes);
    free(bytes);
  }
  close_engine(e);
}

void BM_nota_decode(benchmark::State &state) {
  engine e = open_engine(state);
  size_t size = 0;
  // Encoded once before the timing starts. Every pass reads the same buffer, so it is freed only
  // after the loop.
  uint8_t *bytes = value2nota(e.ctx, e.envelope, &size);
  for (auto _ : state) {
    JSValue back = nota2value(e.ctx, bytes, size);
    benchmark::DoNotOptimize(back);
    JS_FreeValue(e.ctx, back);
  }
  free(bytes);
  close_engine(e);
}

// Argument 0: the game update; 1: the chat line.
BENCHMARK(BM_nota_encode_decode)->Arg(0)->Arg(1);
BENCHMARK(BM_json_stringify_parse)->Arg(0)->Arg(1);
BENCHMARK(BM_nota_encode)->Arg(0)->Arg(1);
BENCHMARK(BM_nota_decode)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
