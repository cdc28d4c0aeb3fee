// A key event through 16 pawns: the record dispatched as the bootstrap
// dispatches an IO letter, its key string made, and the walk down to the
// one pawn at the bottom that handles it; press and release.
#include <benchmark/benchmark.h>
#include "support/game_bench.h"

namespace {

const char *MAIN = R"js(
var input = use("controller");
var hits = 0;
var player = input.player[0];
player.control({inputs: {a: Object.assign(function () { hits++; }, {released: function () {}})}});
for (var i = 0; i < 15; i++) player.control({inputs: {b: function () {}, c: function () {}}});
var down = {type: "key_down", key: 97, mod: {}, repeat: false};
var up = {type: "key_up", key: 97, mod: {}, repeat: false};
var keyboard_down = {type: "key_down", key: 97, mod: 0, repeat: false};
figure("pawns", player.pawns.size);
figure("key_down_us", time_us(20000, () => vantrel.dispatch("key_down", down)));
figure("key_down_up_us", time_us(20000, () => { vantrel.dispatch("key_down", down); vantrel.dispatch("key_up", up); }));
figure("key_down_modifiers_polled_us", time_us(20000, () => vantrel.dispatch("key_down", keyboard_down)));
figure("handled", hits > 0 ? 1 : 0);
console.print("done\n");
os.exit(0);
)js";

void BM_KeyThrough16Pawns(benchmark::State &state) {
  game_figures(state, "controller", {{"main.js", MAIN}});
}

}  // namespace

BENCHMARK(BM_KeyThrough16Pawns)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
