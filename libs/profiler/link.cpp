// The network link: a TCP listener on the loopback address that streams the
// event lines to one client. It never announces itself on the network.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <thread>
#include "profiler/profiler.h"

const char *const PROF_LINK_ENV = "VANTREL_PROFILER_PORT";

namespace {

const int SEND_STALL_SECONDS = 2;

struct link_state {
  std::mutex lock;
  int listener = -1;
  uint16_t port = 0;
};

link_state &link() {
  static link_state *l = new link_state;
  return *l;
}

bool send_all(void *user, const char *text, size_t len) {
  int fd = static_cast<int>(reinterpret_cast<intptr_t>(user));
  while (len > 0) {
    ssize_t n = send(fd, text, len, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

int listen_loopback(uint16_t port, uint16_t *bound) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int yes = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) < 0 || listen(fd, 1) < 0 ||
      getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) < 0) {
    close(fd);
    return -1;
  }
  *bound = ntohs(addr.sin_port);
  return fd;
}

// A client that says something or hangs up is done; what it sends is ignored.
bool client_gone(int fd) {
  char buf[256];
  ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
  if (n > 0) return false;
  return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

void serve(int listener) {
  int client = -1;
  uint32_t session = 0;
  for (;;) {
    pollfd fds[2] = {{listener, POLLIN, 0}, {client, POLLIN, 0}};
    if (poll(fds, client >= 0 ? 2 : 1, -1) < 0) continue;
    if (client >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) && client_gone(client)) {
      prof_detach(session);
      close(client);
      client = -1;
      session = 0;
    }
    // A session the worker ended on a failed write leaves its socket here.
    if (client >= 0 && prof_session() != session) {
      close(client);
      client = -1;
      session = 0;
    }
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    if (client >= 0) {
      close(fd);
      continue;
    }
    // A client that stops reading ends its session instead of stalling the worker.
    timeval stall = {SEND_STALL_SECONDS, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &stall, sizeof stall);
    session = prof_attach({send_all, reinterpret_cast<void *>(static_cast<intptr_t>(fd))});
    if (session == 0) {
      close(fd);
      continue;
    }
    client = fd;
  }
}

}  // namespace

uint16_t prof_link_start(uint16_t port) {
  link_state &l = link();
  std::lock_guard<std::mutex> hold(l.lock);
  if (l.listener >= 0) return l.port;
  int fd = listen_loopback(port, &l.port);
  if (fd < 0) return 0;
  l.listener = fd;
  std::thread(serve, fd).detach();
  return l.port;
}

uint16_t prof_link_start_from_env() {
  const char *text = getenv(PROF_LINK_ENV);
  if (!text || !*text) return 0;
  char *end = nullptr;
  long port = strtol(text, &end, 10);
  if (*end || port < 1 || port > 65535) return 0;
  return prof_link_start(static_cast<uint16_t>(port));
}
