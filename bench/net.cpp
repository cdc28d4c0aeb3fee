// Reliable round trips through the enet module on loopback, and what the
// profiler's call hooks cost a script call.
#include <benchmark/benchmark.h>
#include <cstring>
#include "support/actor_context.h"
#include "script_engine/quickjs_additions.h"
#include "profiler/profiler.h"

namespace {

// A server that echoes every packet and a client that sends 1 KB and
// services until the echo is back.
const char *const ECHO = R"(
var enet = use_embed('enet');
enet.initialize();
var server = enet.create_host({address: "127.0.0.1", port: 0});
var client = enet.create_host();
var peer = client.connect("127.0.0.1", server.port);
var connected = false, echoed = 0;
function on_server(e) { if (e.type == "receive") e.peer.send(e.data); }
function on_client(e) {
  if (e.type == "connect") connected = true;
  if (e.type == "receive") echoed++;
}
for (var i = 0; i < 400 && !connected; i++) { server.service(on_server, 0.001); client.service(on_client, 0.001); }
var payload = new ArrayBuffer(1024);
function round_trip() {
  var want = echoed + 1;
  peer.send(payload);
  client.flush();
  while (echoed < want) { server.service(on_server, 0); client.service(on_client, 0); }
}
connected
)";

JSValue global_function(JSContext *ctx, const char *name) {
  JSValue global = JS_GetGlobalObject(ctx);
  JSValue fn = JS_GetPropertyStr(ctx, global, name);
  JS_FreeValue(ctx, global);
  return fn;
}

void BM_enet_round_trip_1k(benchmark::State &state) {
  actor_context ac;
  if (ac.run(ECHO) != "true") {
    state.SkipWithError("no loopback connection");
    return;
  }
  JSValue round_trip = global_function(ac.ctx, "round_trip");
  for (auto _ : state) JS_FreeValue(ac.ctx, JS_Call(ac.ctx, round_trip, JS_UNDEFINED, 0, nullptr));
  JS_FreeValue(ac.ctx, round_trip);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_enet_round_trip_1k)->Iterations(10000)->Unit(benchmark::kMicrosecond);

// 1000 calls of an empty script function per iteration.
const char *const CALLS = R"(
var tracy = use_embed('tracy');
function empty() {}
function calls() { for (var i = 0; i < 1000; i++) empty(); }
)";

// EMPTY_HOOKS measures the engine's own dispatch with hooks that do nothing.
enum hook_mode { NO_HOOKS, EMPTY_HOOKS, HOOKS_DISCONNECTED, HOOKS_CONNECTED };

bool discard(void *, const char *, size_t) { return true; }

void empty_hook(JSContext *, JSValue) {}

void BM_script_calls(benchmark::State &state) {
  auto mode = static_cast<hook_mode>(state.range(0));
  actor_context ac;
  ac.run(CALLS);
  if (mode == EMPTY_HOOKS) {
    js_debug_sethook(ac.ctx, empty_hook, JS_HOOK_ENTRY);
    js_debug_sethook(ac.ctx, empty_hook, JS_HOOK_EXIT);
  }
  if (mode == HOOKS_DISCONNECTED || mode == HOOKS_CONNECTED) ac.run("tracy.level(1)");
  uint32_t session = mode == HOOKS_CONNECTED ? prof_attach({discard, nullptr}) : 0;
  JSValue calls = global_function(ac.ctx, "calls");
  for (auto _ : state) JS_FreeValue(ac.ctx, JS_Call(ac.ctx, calls, JS_UNDEFINED, 0, nullptr));
  JS_FreeValue(ac.ctx, calls);
  prof_detach(session);
  ac.run("tracy.level(0)");
  // Per script call: the loop's own call of empty() and its return.
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_script_calls)->Arg(NO_HOOKS)->Arg(EMPTY_HOOKS)->Arg(HOOKS_DISCONNECTED)->Arg(HOOKS_CONNECTED);

}  // namespace

BENCHMARK_MAIN();
