// Benchmarks beside a peer run the peer as its own program: its figure is
// the number after a key at the start of a line it prints, and a line
// "version ..." names what ran.
#pragma once
#include <cstdio>
#include <cstring>
#include <string>

// Runs cmd; the figure after key, or -1. A version line sets *version.
inline double command_figure(const std::string &cmd, const char *key, std::string *version) {
  FILE *f = popen((cmd + " 2>/dev/null").c_str(), "r");
  if (!f) return -1;
  double figure = -1;
  size_t key_len = strlen(key);
  char line[4096];
  while (fgets(line, sizeof line, f)) {
    if (strncmp(line, key, key_len) == 0) figure = atof(line + key_len);
    if (strncmp(line, "version ", 8) == 0 && version) *version = std::string(line + 8, strcspn(line + 8, "\n"));
  }
  pclose(f);
  return figure;
}
