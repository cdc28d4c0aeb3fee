// Files made and changed the plain way, for tests of what watches them, and
// counts of the process's threads and descriptors.
#pragma once
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

// Opens, writes and closes within one call; the caller's flags decide whether old content is kept,
// cut or added to. The descriptor is closed before the length check, so a short write does not
// leave it open and disturb open_fds. A failed ASSERT returns from this function only, and the
// calling test runs on.
inline void write_file(const std::filesystem::path &p, const std::string &text, int flags) {
  int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0644);
  ASSERT_GE(fd, 0) << p;
  // Empty text skips the write, so touch creates a missing file but leaves an existing one's
  // content alone.
  ssize_t written = text.empty() ? 0 : write(fd, text.data(), text.size());
  close(fd);
  ASSERT_EQ(written, ssize_t(text.size())) << p;
}
inline void touch(const std::filesystem::path &p) { write_file(p, "", 0); }
inline void put(const std::filesystem::path &p, const std::string &text) { write_file(p, text, O_TRUNC); }
inline void append(const std::filesystem::path &p, const std::string &text) { write_file(p, text, O_APPEND); }

inline size_t entries_in(const char *dir) {
  size_t n = 0;
  DIR *d = opendir(dir);
  if (!d) return 0;
  while (const dirent *e = readdir(d)) n += e->d_name[0] != '.';
  closedir(d);
  return n;
}
// The count includes the descriptor opendir itself holds, so compare two counts rather than
// trusting one.
inline size_t open_fds() { return entries_in("/proc/self/fd"); }
inline size_t threads() { return entries_in("/proc/self/task"); }

inline std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

inline std::string long_name(char c, size_t n) { return std::string(n, c); }

// A name of 240 bytes of two-byte characters.
inline std::string accented_name() {
  std::string s;
  for (int i = 0; i < 120; i++) s += "\xc3\xa9";
  return s;
}
