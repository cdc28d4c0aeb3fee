/*
 * Runs the profiler's events through both of its outlets, an in-process capture and a TCP link on
 * the loopback address, and checks the text that comes out. An event is one line of tab-separated
 * fields, and it is recorded only while a client session is attached. The session belongs to the
 * whole process and admits one client, so a test has to end its session before another can start.
 * The capture tests leave that to a scoped helper, while the link tests wait for the connection
 * state to change before they go on.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>
#include "profiler/profiler.h"

namespace {

// Empty fields are kept, so n separators give n + 1 parts: "a\n" split at the newline gives "a"
// and "". An empty text gives one empty part.
std::vector<std::string> split(const std::string &text, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(sep, start);
    if (end == std::string::npos) break;
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  out.push_back(text.substr(start));
  return out;
}

// Lines without the thread and time fields, which vary from run to run.
std::vector<std::string> events_of(const std::string &text) {
  std::vector<std::string> out;
  for (const std::string &line : split(text, '\n')) {
    std::vector<std::string> f = split(line, '\t');
    // Text that ends in a newline yields a last, empty part with a single field, which is dropped
    // here. It also keeps the loop below from starting past the end of a short line.
    if (f.size() < 3) continue;
    std::string e = f[0];
    // Fields 1 and 2 are the varying ones, so "zone_end", 5, 900, 2 becomes "zone_end|2". Joining
    // with "|" keeps an empty last field visible, as in "frame|".
    for (size_t i = 3; i < f.size(); i++) e += "|" + f[i];
    out.push_back(e);
  }
  return out;
}

// The fixed 7 in the last place is what ends the expected zone_begin lines.
prof_srcloc loc(const char *file, const char *fn, uint32_t line) {
  return {file, strlen(file), fn, strlen(fn), line, 7};
}

// Ties a capture to a scope, so it also ends when an ASSERT leaves the test early. The constructor
// uses EXPECT because the ASSERT macros return from the function, which a constructor does not
// allow.
struct capture_session {
  capture_session() { EXPECT_NE(prof_capture_start(), 0u); }
  ~capture_session() { prof_capture_stop(); }
};

}  // namespace

TEST(profiler, silent_while_no_client_is_attached) {
  ASSERT_FALSE(prof_connected());
  prof_zone z = prof_zone_begin(loc("a.js", "f", 1));
  // Session 0 marks a zone begun without a client. Ending it below must stay silent too, and the
  // capture opened afterwards must not find any of these events.
  EXPECT_EQ(z.session, 0u);
  prof_message("before", 6);
  prof_zone_end(z);
  capture_session cap;
  EXPECT_TRUE(events_of(prof_capture_take()).empty());
}

TEST(profiler, every_event_kind_becomes_one_line) {
  static const char POOL[] = "quickjs";
  static const char PLOT[] = "fps";
  int x = 0;
  capture_session cap;
  prof_zone outer = prof_zone_begin(loc("game.js", "update", 3));
  prof_zone inner = prof_zone_begin(loc("<native C>", "draw", 0));
  prof_zone_end(inner);
  prof_zone_end(outer);
  prof_frame_mark(nullptr);
  // Six bytes: a, tab, b, newline, c and backslash. Tab, newline and backslash come out as two
  // characters, so text cannot be taken for a field or line separator.
  prof_message("a\tb\nc\\", 6);
  prof_plot(PLOT, 59.5);
  // The flags come out as 1 and 0 and the colour in decimal: 0xff00 is 65280.
  prof_emit_plot_config(prof_session(), PLOT, 2, true, false, 0xff00);
  prof_alloc(&x, 16, POOL);
  prof_free(&x, POOL);
  char addr[32];
  // Addresses are expected in lower-case hex without a 0x prefix. The casts give %llx an argument
  // of exactly the type it needs.
  snprintf(addr, sizeof addr, "%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&x)));
  std::vector<std::string> want = {
      "zone_begin|1|game.js|3|update|7",
      "zone_begin|2|<native C>|0|draw|7",
      "zone_end|2",
      "zone_end|1",
      "frame|",
      "message|a\\tb\\nc\\\\",
      "plot|fps|59.5",
      "plot_config|fps|2|1|0|65280",
      std::string("alloc|quickjs|") + addr + "|16",
      std::string("free|quickjs|") + addr,
  };
  std::vector<std::string> got = events_of(prof_capture_take());
  // Zone ids count on per thread, so compare them relative to the first.
  ASSERT_EQ(got.size(), want.size());
  std::vector<std::string> first = split(got[0], '|');
  // One less than the first id, so that zone becomes 1. If the thread had reached 41, base is 40
  // and the two zones read 1 and 2. The size check above makes got[0] valid.
  unsigned long base = std::stoul(first[1]) - 1;
  for (size_t i = 0; i < got.size(); i++) {
    std::vector<std::string> f = split(got[i], '|');
    // Only zone lines carry an id in field 1. The other lines are split and joined back unchanged.
    if (f[0] == "zone_begin" || f[0] == "zone_end") f[1] = std::to_string(std::stoul(f[1]) - base);
    std::string line = f[0];
    for (size_t k = 1; k < f.size(); k++) line += "|" + f[k];
    EXPECT_EQ(line, want[i]) << i;
  }
}

TEST(profiler, a_zone_of_an_earlier_session_does_not_end_in_the_next) {
  prof_zone z;
  {
    capture_session cap;
    // The zone outlives the inner scope and keeps the number of the session it began in. By the
    // time it is ended, another session is running and its number no longer matches.
    z = prof_zone_begin(loc("a.js", "f", 1));
    EXPECT_NE(z.session, 0u);
  }
  capture_session cap;
  prof_zone_end(z);
  EXPECT_TRUE(events_of(prof_capture_take()).empty());
}

TEST(profiler, events_before_the_client_came_are_not_sent) {
  capture_session first;
  prof_message("old", 3);
  // Stopping by hand frees the single client place for the second capture. The destructors later
  // stop again, so prof_capture_stop has to tolerate a call with no capture running.
  prof_capture_stop();
  capture_session second;
  EXPECT_TRUE(events_of(prof_capture_take()).empty());
}

TEST(profiler, threads_have_their_own_ids_and_an_ended_thread_is_drained) {
  capture_session cap;
  auto work = [](const char *text) { prof_message(text, strlen(text)); };
  std::thread a(work, "from a");
  std::thread b(work, "from b");
  // Both threads have ended before the capture is taken, so their events must outlast the threads
  // that wrote them.
  a.join();
  b.join();
  std::string text = prof_capture_take();
  std::vector<std::string> ids;
  for (const std::string &line : split(text, '\n')) {
    std::vector<std::string> f = split(line, '\t');
    // The raw lines are read here, as events_of would drop the thread field. A message has four
    // fields: kind, thread, time and text. The order of the two messages is not checked.
    if (f.size() == 4 && f[0] == "message") ids.push_back(f[1]);
  }
  ASSERT_EQ(ids.size(), 2u) << text;
  EXPECT_NE(ids[0], ids[1]);
}

TEST(profiler, only_one_client_at_a_time) {
  capture_session cap;
  // This writer would accept all data, so the 0 comes from the place being taken and not from a
  // failed write.
  EXPECT_EQ(prof_attach({[](void *, const char *, size_t) { return true; }, nullptr}), 0u);
}

TEST(profiler, a_client_that_fails_a_write_ends_its_session) {
  static int writes = 0;
  // The post-increment makes the first write succeed and later ones fail, so the session breaks
  // after a good start.
  uint32_t s = prof_attach({[](void *user, const char *, size_t) { return (*static_cast<int *>(user))++ == 0; },
                            &writes});
  ASSERT_NE(s, 0u);
  prof_message("x", 1);
  // Flushing forces the pending write now, so the end of the session can be checked without
  // waiting.
  prof_flush();
  EXPECT_FALSE(prof_connected());
}

namespace {

// The port is in host order, but host is already in network order. The caller owns the returned
// descriptor and closes it; -1 means the connection was refused or failed.
int connect_loopback(uint16_t port, in_addr_t host = htonl(INADDR_LOOPBACK)) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = host;
  if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) < 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Reads until the text holds want or two seconds pass.
std::string read_until(int fd, const std::string &want) {
  std::string text;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (text.find(want) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p = {fd, POLLIN, 0};
    // Waiting at most 50 ms at a time lets the loop look at the deadline again when nothing
    // arrives.
    if (poll(&p, 1, 50) <= 0) continue;
    char buf[4096];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    // A closed connection or an error ends the wait early with whatever was read, which may be an
    // empty string.
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  return text;
}

// Polls for up to 200 * 10 ms, or two seconds. The condition is a plain function pointer, so a
// lambda passed here cannot capture.
bool wait_for(bool (*cond)()) {
  for (int i = 0; i < 200 && !cond(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return cond();
}

uint16_t free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is left at 0, so the system picks a free one and getsockname reads it back. Closing
  // the socket lets the link bind that number next.
  bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace

TEST(profiler_link, off_unless_the_variable_names_a_port) {
  // Just outside what counts as a port: empty, zero, one past the 16-bit maximum of 65535,
  // trailing letters, a sign and no digits. The unset variable is tried after the loop.
  for (const char *value : {"", "0", "65536", "80x", "-1", "port"}) {
    setenv(PROF_LINK_ENV, value, 1);
    EXPECT_EQ(prof_link_start_from_env(), 0) << value;
  }
  unsetenv(PROF_LINK_ENV);
  EXPECT_EQ(prof_link_start_from_env(), 0);
}

TEST(profiler_link, a_loopback_client_reads_event_lines) {
  uint16_t want = free_port();
  setenv(PROF_LINK_ENV, std::to_string(want).c_str(), 1);
  uint16_t port = prof_link_start_from_env();
  unsetenv(PROF_LINK_ENV);
  ASSERT_EQ(port, want);

  int client = connect_loopback(port);
  ASSERT_GE(client, 0);
  EXPECT_NE(read_until(client, "\n").find("vantrel-profile\t1\n"), std::string::npos);
  // Events sent before the client is attached are lost, so the messages below have to wait for
  // this.
  ASSERT_TRUE(wait_for(prof_connected));

  // A second client is turned away while the first is served.
  int second = connect_loopback(port);
  ASSERT_GE(second, 0);
  // The connection itself succeeds, but it is closed without even the header line, so nothing is
  // read.
  EXPECT_EQ(read_until(second, "\n"), "");
  close(second);

  prof_message("over the link", 13);
  prof_frame_mark(nullptr);
  // The frame mark is sent after the message, so once it has arrived the message must be in the
  // text as well.
  std::string text = read_until(client, "frame\t");
  EXPECT_NE(text.find("message\t"), std::string::npos) << text;
  EXPECT_NE(text.find("\tover the link\n"), std::string::npos) << text;

  close(client);
  // The link notices the closed socket some time later, so the state is polled instead of read
  // once.
  EXPECT_TRUE(wait_for([] { return !prof_connected(); }));
}

TEST(profiler_link, not_reachable_through_other_interfaces) {
  // Asking for port 0 lets the system choose, and the return value is the port really in use.
  uint16_t port = prof_link_start(0);
  ASSERT_NE(port, 0);
  ifaddrs *list = nullptr;
  ASSERT_EQ(getifaddrs(&list), 0);
  for (ifaddrs *i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    in_addr_t host = reinterpret_cast<sockaddr_in *>(i->ifa_addr)->sin_addr.s_addr;
    // Loopback addresses, 127.x.x.x, are meant to be reachable and are skipped. After ntohl the
    // first number of the address is the top byte.
    if ((ntohl(host) >> 24) == 127) continue;
    int fd = connect_loopback(port, host);
    EXPECT_LT(fd, 0) << i->ifa_name;
    if (fd >= 0) close(fd);
  }
  freeifaddrs(list);
}
