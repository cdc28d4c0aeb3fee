// Message throughput as pairs are added: script-level round trips between
// pairs of actors, beside Node.js worker threads (postMessage over a
// MessageChannel) and LOVE threads (two Channels per pair) doing the same,
// at 1, 2, 8, 32 and 128 pairs. The three run interleaved, round after
// round, and the table gives the median of the rounds with the ratios.
// Arguments: rounds (3), seconds per run (1).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include "support/game_bench.h"
#include "support/peer_figure.h"

namespace {

const int PAIRS[] = {1, 2, 8, 32, 128};
const int PAIR_COUNTS = sizeof PAIRS / sizeof PAIRS[0];

struct peer {
  const char *name;
  // The command for a number of pairs and seconds.
  std::string (*command)(int pairs, double seconds);
  std::string version;
};

std::string fixture(const char *name) { return std::string(VANTREL_BENCH_FIXTURES) + "/" + name; }

std::string vantrel_command(int pairs, double seconds) {
  return "cd " + fixture("scaling") + " && SDL_AUDIO_DRIVER=dummy SDL_VIDEO_DRIVER=offscreen timeout 300 " +
         BENCH_PROGRAM + " --cwd . --pairs " + std::to_string(pairs) + " --seconds " + std::to_string(seconds);
}

std::string node_command(int pairs, double seconds) {
  return "timeout 300 node " + fixture("scaling_node/pingpong.js") + " " + std::to_string(pairs) + " " +
         std::to_string(seconds);
}

std::string love_command(int pairs, double seconds) {
  return "timeout 300 xvfb-run -a love " + fixture("love_threads") + " pairs " + std::to_string(pairs) + " " +
         std::to_string(seconds);
}

double run(peer &p, int pairs, double seconds) {
  return command_figure(p.command(pairs, seconds), "round_trips_per_second ", &p.version);
}

double median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string ratio(double a, double b) {
  if (a <= 0 || b <= 0) return "-";
  char text[32];
  snprintf(text, sizeof text, "%.2f", a / b);
  return text;
}

}  // namespace

int main(int argc, char **argv) {
  int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
  double seconds = argc > 2 ? std::max(0.1, atof(argv[2])) : 1.0;
  std::vector<peer> peers = {
      {"vantrel", vantrel_command, "vantrel (no figure)"},
      {"Node.js", node_command, "Node.js (no figure)"},
      {"LOVE", love_command, "LOVE (no figure)"},
  };
  // figures[peer][pairs] holds one figure per round.
  std::vector<std::vector<std::vector<double>>> figures(peers.size(), std::vector<std::vector<double>>(PAIR_COUNTS));
  for (int r = 0; r < rounds; r++) {
    for (int i = 0; i < PAIR_COUNTS; i++) {
      for (size_t p = 0; p < peers.size(); p++) {
        double v = run(peers[p], PAIRS[i], seconds);
        if (v > 0) figures[p][i].push_back(v);
        fprintf(stderr, "round %d, %s, %d pairs: %.0f/s\n", r + 1, peers[p].name, PAIRS[i], v);
      }
    }
  }
  for (const peer &p : peers) printf("%s\n", p.version.c_str());
  printf("round trips per second, all pairs together (median of %d rounds of %.1f s)\n", rounds, seconds);
  printf("| pairs | vantrel | Node.js workers | LOVE threads | vantrel / Node.js | vantrel / LOVE |\n");
  printf("|---|---|---|---|---|---|\n");
  for (int i = 0; i < PAIR_COUNTS; i++) {
    double ours = median(figures[0][i]), node = median(figures[1][i]), love = median(figures[2][i]);
    printf("| %d | %.0f | %.0f | %.0f | %s | %s |\n", PAIRS[i], ours, node, love, ratio(ours, node).c_str(),
           ratio(ours, love).c_str());
  }
  return 0;
}
