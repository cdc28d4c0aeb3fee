// End-to-end figures of the bootstrap, each from a run of the program: one
// actor's boot, spawn to first reply beside a LOVE thread's start, memory
// per idle actor, process start to the first line of main.js, and message
// round trips between two actors beside the same ping-pong between two
// Node.js worker threads.
#include <benchmark/benchmark.h>
#include <chrono>
#include <string>
#include "support/game_bench.h"
#include "support/peer_figure.h"

namespace {

// atof skips the blanks after the label and stops at the unit, so "VmRSS:   5120 kB" gives 5120. A
// process that is gone, or a status without that line, gives -1.
double rss_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return atof(line.c_str() + 6);
  return -1;
}

// The script starts 200 children in one turn and divides the time until the last one reports by
// 200. Boots may overlap, so this is a cost per actor under load and not the latency of one boot:
// 100 ms in all prints 0.5.
void BM_ActorBoot(benchmark::State &state) {
  fs::path dir = game_dir("boot");
  write_file(dir / "child.js", "");
  write_file(dir / "main.js",
             "var N = 200, got = 0, t0;\n"
             "function one() { $_.start(function (m) { if (m.type !== 'actor_started') return;"
             " if (++got === N) console.print('boot_ms ' + ((os.now() - t0) * 1000 / N) + '\\n'); }, 'child.js'); }\n"
             "$_.delay(function () { t0 = os.now(); for (var i = 0; i < N; i++) one(); }, 0);\n");
  double ms = 0;
  // Each iteration is a whole run of the program and replaces the figure before it, so the counter
  // shows the last run.
  for (auto _ : state) ms = run_for_figure(dir, "boot_ms ");
  state.counters["ms_per_actor"] = ms;
}

// The count and the pause, in seconds, go to both the script here and the LOVE program, which
// keeps the two sides paced alike.
const int SPAWNS = 50;
const double SPAWN_PAUSE = 0.005;

// One child at a time, each waited for and followed by a pause; the median
// of the time from $_.start to the child's greeting.
double vantrel_spawn_ms() {
  fs::path dir = game_dir("spawn");
  write_file(dir / "child.js", "$_.unneeded(function () {}, Infinity);\n");
  // The first spawn waits 0.3 s so the program's own start is over. The sort needs its comparator
  // because JavaScript otherwise orders numbers as text, with 10 before 9. Of 50 sorted times the
  // one at index 25 is printed.
  write_file(dir / "main.js",
             "var N = " + std::to_string(SPAWNS) + ", times = [], t0;\n"
             "$_.unneeded(function () {}, Infinity);\n"
             "function one() { t0 = os.now(); $_.start(function (m) { if (m.type !== 'actor_started') return;"
             " times.push((os.now() - t0) * 1000); if (times.length < N) $_.delay(one, " + std::to_string(SPAWN_PAUSE) + ");"
             " else { times.sort(function (a, b) { return a - b; }); console.print('spawn_ms ' + times[N >> 1] + '\\n'); } },"
             " 'child.js'); }\n"
             "$_.delay(one, 0.3);\n");
  return run_for_figure(dir, "spawn_ms ");
}

// LOVE's thread start to the thread's first message, paced the same way.
double love_spawn_ms(std::string *version) {
  // xvfb-run supplies a virtual display, so LOVE can start on a machine without a screen.
  return command_figure(std::string("xvfb-run -a love ") + VANTREL_BENCH_FIXTURES + "/love_threads spawn " +
                            std::to_string(SPAWNS) + " " + std::to_string(SPAWN_PAUSE),
                        "spawn_ms ", version);
}

void BM_SpawnToFirstReply(benchmark::State &state) {
  double ours = 0, love = 0;
  std::string version = "LOVE (no figure)";
  for (auto _ : state) {
    ours = vantrel_spawn_ms();
    love = love_spawn_ms(&version);
  }
  state.counters["vantrel_ms"] = ours;
  state.counters["love_ms"] = love;
  // Times are compared here, so below 1 means the actor was quicker: 2 ms against 4 ms gives 0.5.
  // Without a LOVE figure above zero the ratio is reported as 0 and not divided.
  state.counters["ratio"] = love > 0 ? ours / love : 0;
  state.SetLabel(version);
}

void BM_IdleActorMemory(benchmark::State &state) {
  const int N = 100;
  fs::path dir = game_dir("memory");
  write_file(dir / "idle.js", "$_.unneeded(function () {}, Infinity);\n");
  // The script and the loop below share a timetable: "base" is printed, the first reading follows
  // about 0.3 s later, and the children start at 0.5 s. Once the hundredth has reported, another
  // 0.3 s passes before the line that prompts the second reading.
  write_file(dir / "main.js",
             "$_.unneeded(function () {}, Infinity);\n"
             "console.print('base\\n');\n"
             "var got = 0;\n"
             "$_.delay(function () { for (var i = 0; i < " + std::to_string(N) + "; i++)"
             " $_.start(function (m) { if (m.type === 'actor_started' && ++got === " + std::to_string(N) + ")"
             " $_.delay(function () { console.print('spawned 1\\n'); }, 0.3); }, 'idle.js'); }, 0.5);\n");
  double per = 0;
  for (auto _ : state) {
    child c = start({BENCH_PROGRAM, "--cwd", dir.string()});
    read_figure(c, "base");
    // Must stay shorter than the script's 0.5 s delay, or the first reading would already include
    // some of the children.
    usleep(300000);
    double before = rss_kib(c.pid);
    read_figure(c, "spawned ");
    double after = rss_kib(c.pid);
    // Comes after the second reading, as the status file is there to read only while the process
    // exists.
    finish(c);
    // Growth in KiB, shared among the children and turned into MiB: 51,200 KiB over 100 actors
    // gives 0.5.
    per = (after - before) / N / 1024.0;
  }
  state.counters["MiB_per_idle_actor"] = per;
}

void BM_StartToFirstLine(benchmark::State &state) {
  fs::path dir = game_dir("first");
  write_file(dir / "main.js", "console.print('first line\\n'); os.exit(0);\n");
  double ms = 0;
  for (auto _ : state) {
    // Taken before the process is started, so the figure includes creating it and passing the line
    // back to this side.
    auto t0 = std::chrono::steady_clock::now();
    child c = start({BENCH_PROGRAM, "--cwd", dir.string()});
    read_figure(c, "first line");
    ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    finish(c);
    // The benchmark is registered with manual time, in seconds, so waiting for the process to
    // finish is left out.
    state.SetIterationTime(ms / 1000);
  }
  state.counters["ms"] = ms;
}

// One turn queues many letters to the actor itself; the next timer reads
// how long the flush after that turn took.
void BM_FlushOfOneTurn(benchmark::State &state) {
  fs::path dir = game_dir("flush");
  // t0 is taken after the sending loop, so queuing the letters is not counted. The figure is
  // printed only if all N letters have arrived by the time the inner timer runs; otherwise the
  // script prints none.
  write_file(dir / "main.js",
             "var N = " + std::to_string(state.range(0)) + ", got = 0, t0;\n"
             "$_.receiver(function () { got++; });\n"
             "$_.delay(function () { for (var i = 0; i < N; i++) $_.send($_, {i: i}); t0 = os.now();\n"
             " $_.delay(function () { if (got === N) console.print('flush_ms ' + (os.now() - t0) * 1000 + '\\n'); }, 0); }, 0);\n");
  double ms = 0;
  for (auto _ : state) ms = run_for_figure(dir, "flush_ms ");
  state.counters["flush_ms"] = ms;
}

const int ROUND_TRIPS = 50000;

// Two runner-thread actors: the ping side counts the round trips.
double vantrel_round_trips() {
  fs::path dir = game_dir("pingpong");
  write_file(dir / "pong.js", "$_.receiver(function (l) { $_.send(l.from, l); });\n");
  // The clock starts once pong has reported, so its boot is left out. One letter then goes back
  // and forth, carrying its sender in "from" so that pong knows where to reply, and ping counts
  // the returns up to 50,000.
  write_file(dir / "ping.js",
             "var N = " + std::to_string(ROUND_TRIPS) + ", n = 0, t0, pong, boss = {__ACTORDATA__: {id: vantrel.args.overling}};\n"
             "$_.receiver(function (l) { if (++n === N) { console.print('per_second ' + N / (os.now() - t0) + '\\n');"
             " return; } $_.send(pong, l); });\n"
             "$_.start(function (m) { if (m.type !== 'actor_started') return; pong = m.actor;"
             " t0 = os.now(); $_.send(pong, {from: $_}); }, 'pong.js');\n");
  // The main actor just starts ping.js and takes no part in the exchange, so its event loop does
  // not slow the letters.
  write_file(dir / "main.js", "$_.start(function () {}, 'ping.js');\n$_.unneeded(function () {}, Infinity);\n");
  return run_for_figure(dir, "per_second ");
}

// The same file runs on both sides: the main thread counts the replies and a worker echoes them.
// The clock starts at the worker's "online" event, so its start-up is left out, as on the actor
// side.
double node_round_trips() {
  fs::path dir = game_dir("node");
  write_file(dir / "pingpong.js",
             "const { Worker, isMainThread, parentPort } = require('worker_threads');\n"
             "const N = " + std::to_string(ROUND_TRIPS) + ";\n"
             "if (isMainThread) {\n"
             "  const w = new Worker(__filename);\n"
             "  let n = 0, t0 = 0;\n"
             "  w.on('message', (m) => { if (++n === N) { const s = Number(process.hrtime.bigint() - t0) / 1e9;"
             " console.log('per_second ' + N / s); process.exit(0); } w.postMessage(m); });\n"
             "  w.on('online', () => { t0 = process.hrtime.bigint(); w.postMessage({n: 1}); });\n"
             "} else {\n"
             "  parentPort.on('message', (m) => parentPort.postMessage(m));\n"
             "}\n");
  return command_figure("node " + (dir / "pingpong.js").string(), "per_second ", nullptr);
}

void BM_RoundTripsAgainstNode(benchmark::State &state) {
  double ours = 0, node = 0;
  for (auto _ : state) {
    ours = vantrel_round_trips();
    node = node_round_trips();
  }
  state.counters["vantrel_per_s"] = ours;
  state.counters["node_per_s"] = node;
  // These are rates, so here a ratio above 1 means the actors were faster, the reverse of the
  // spawn ratio.
  state.counters["ratio"] = node > 0 ? ours / node : 0;
}

}  // namespace

// Iteration counts are fixed in all these registrations because an iteration starts whole
// processes; left alone, the library would choose how often to repeat them.
BENCHMARK(BM_ActorBoot)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpawnToFirstReply)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleActorMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartToFirstLine)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
// Three sizes show how the flush grows: if its cost is linear, 40,000 letters take forty times as
// long as 1,000.
BENCHMARK(BM_FlushOfOneTurn)->Arg(1000)->Arg(10000)->Arg(40000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoundTripsAgainstNode)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
