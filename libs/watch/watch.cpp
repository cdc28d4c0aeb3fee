// The watcher's thread sleeps in poll on the inotify descriptor and an
// eventfd; watch_stop writes the eventfd, so stopping never waits for a
// change. Events of one read are handled as a batch: the halves of a rename
// pair by cookie, a modify of a file created in the batch folds into its
// create, and the batch reaches the queue whole.
#include "watch/watch.h"
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <optional>
#include <thread>
#include <unordered_map>

namespace {

const uint32_t DIR_MASK = IN_CREATE | IN_DELETE | IN_MODIFY | IN_MOVED_FROM | IN_MOVED_TO |
                          IN_EXCL_UNLINK | IN_ONLYDIR | IN_DONT_FOLLOW;
// How long a rename's first half that ended a read waits for its second.
const int PAIR_WAIT_MS = 20;
// Reads taken at once after a scan of a new directory, so that the kernel's
// reports of files the scan already found are recognised as repeats.
const int MAX_SETTLE_READS = 16;
// Reads taken when the watch stops: enough for everything the kernel holds,
// bounded so that a busy writer cannot hold the stop up.
const int MAX_STOP_READS = 64;

const char *const KERNEL_OVERFLOW = "the kernel's event queue overflowed: some changes were lost";
const char *const QUEUE_OVERFLOW = "the change queue is full: some changes were lost";
const char *const OUT_OF_WATCHES = "out of inotify watches: some directories are not watched";

// A rename's first half, waiting for its second; its change is the last
// one in batch::out until then.
struct pending_move {
  uint32_t cookie;
  std::string old;
  bool is_dir;
};

struct batch {
  std::vector<watch_event> out;
  std::optional<pending_move> move;
  // Paths created in this batch; true when a scan found the path, so the
  // kernel's own create for it is a repeat.
  std::unordered_map<std::string, bool> fresh;
  bool scanned = false;
};

}  // namespace

struct watcher {
  std::string root;
  watch_queue *queue = nullptr;
  void (*warn)(void *, const char *) = nullptr;
  void *user = nullptr;
  int inotify_fd = -1;
  int wake_fd = -1;
  std::vector<char> buffer;
  // Watch descriptor to the directory's path: "" for the root, else ending in "/".
  std::unordered_map<int, std::string> dirs;
  bool warned = false;
  std::atomic<bool> stopping{false};
  std::thread thread;
};

const char *watch_action_name(watch_action action) {
  switch (action) {
    case WATCH_CREATE: return "create";
    case WATCH_DELETE: return "delete";
    case WATCH_MODIFY: return "modify";
    case WATCH_MOVE: return "move";
  }
  return "";
}

size_t watch_poll(watch_queue &queue, std::vector<watch_event> &out) {
  std::deque<watch_event> taken;
  {
    std::lock_guard<std::mutex> hold(queue.lock);
    taken.swap(queue.events);
  }
  for (watch_event &e : taken) out.push_back(std::move(e));
  return taken.size();
}

namespace {

void warn_once(watcher &w, const char *text) {
  if (w.warned) return;
  w.warned = true;
  if (w.warn) w.warn(w.user, text);
}

void emit(watcher &w, batch &b, watch_action action, const std::string &file,
          const std::string &old = std::string()) {
  b.out.push_back(watch_event{action, w.root, file, old});
}

// The path to hand the kernel: without a trailing "/", which would make it
// follow a symbolic link in the last component.
std::string full_path(const watcher &w, const std::string &rel) {
  return rel.empty() ? w.root : w.root + rel.substr(0, rel.size() - 1);
}

bool is_directory(int dir_fd, const dirent *entry) {
  if (entry->d_type != DT_UNKNOWN) return entry->d_type == DT_DIR;
  struct stat st;
  return fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// Adds a watch on the directory at rel ("" or ending in "/"). False when it
// cannot be watched, or is already watched under some path (a bind mount
// seen twice), which also ends any loop.
bool watch_dir(watcher &w, const std::string &rel) {
  int wd = inotify_add_watch(w.inotify_fd, full_path(w, rel).c_str(), DIR_MASK);
  if (wd < 0) {
    if (errno == ENOSPC || errno == ENOMEM) warn_once(w, OUT_OF_WATCHES);
    return false;
  }
  return w.dirs.emplace(wd, rel).second;
}

// Lists the watched directory top and every directory below it, watching
// each before listing it, so nothing made meanwhile is missed. With a batch,
// everything found is reported as created.
void scan_tree(watcher &w, batch *b, const std::string &top) {
  std::vector<std::string> todo{top};
  while (!todo.empty() && !w.stopping.load(std::memory_order_relaxed)) {
    std::string dir = std::move(todo.back());
    todo.pop_back();
    int fd = open(full_path(w, dir).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    DIR *d = fdopendir(fd);
    if (!d) {
      close(fd);
      continue;
    }
    while (const dirent *entry = readdir(d)) {
      if (!strcmp(entry->d_name, ".") || !strcmp(entry->d_name, "..")) continue;
      std::string path = dir + entry->d_name;
      bool is_dir = is_directory(fd, entry);
      if (b) {
        emit(w, *b, WATCH_CREATE, path);
        b->fresh[path] = true;
        b->scanned = true;
      }
      if (is_dir && watch_dir(w, path + "/")) todo.push_back(path + "/");
    }
    closedir(d);
  }
}

// A directory that came into the tree: watched, and its contents reported.
void add_tree(watcher &w, batch &b, const std::string &path) {
  if (watch_dir(w, path + "/")) scan_tree(w, &b, path + "/");
}

// Applies fn to every watch at or below the directory prefix (ending in "/").
template <typename F> void for_each_under(watcher &w, const std::string &prefix, F fn) {
  for (auto it = w.dirs.begin(); it != w.dirs.end();) {
    if (it->second.compare(0, prefix.size(), prefix) == 0) {
      it = fn(it);
    } else {
      ++it;
    }
  }
}

void drop_tree(watcher &w, const std::string &path) {
  for_each_under(w, path + "/", [&](auto it) {
    inotify_rm_watch(w.inotify_fd, it->first);
    return w.dirs.erase(it);
  });
}

void rename_tree(watcher &w, const std::string &from, const std::string &to) {
  std::string prefix = from + "/";
  for_each_under(w, prefix, [&](auto it) {
    it->second = to + "/" + it->second.substr(prefix.size());
    return std::next(it);
  });
}

void on_create(watcher &w, batch &b, const std::string &path, bool is_dir) {
  auto seen = b.fresh.find(path);
  if (seen != b.fresh.end() && seen->second) {
    seen->second = false;
    return;
  }
  emit(w, b, WATCH_CREATE, path);
  b.fresh[path] = false;
  if (is_dir) add_tree(w, b, path);
}

void on_modify(watcher &w, batch &b, const std::string &path) {
  if (!b.fresh.count(path)) emit(w, b, WATCH_MODIFY, path);
}

void on_delete(watcher &w, batch &b, const std::string &path) {
  b.fresh.erase(path);
  emit(w, b, WATCH_DELETE, path);
}

void on_moved_from(watcher &w, batch &b, const std::string &path, bool is_dir, uint32_t cookie) {
  b.fresh.erase(path);
  emit(w, b, WATCH_MOVE, std::string(), path);
  b.move = pending_move{cookie, path, is_dir};
}

// Called with the first half waiting, or with none when the path came from
// outside the tree.
void on_moved_to(watcher &w, batch &b, const std::string &path, bool is_dir) {
  if (!b.move) {
    on_create(w, b, path, is_dir);
    return;
  }
  b.out.back().file = path;
  if (is_dir) rename_tree(w, b.move->old, path);
  b.move.reset();
}

// A first half whose second never came: the path left the tree.
void resolve_move(watcher &w, batch &b) {
  if (!b.move) return;
  watch_event &e = b.out.back();
  e.action = WATCH_DELETE;
  e.file = b.move->old;
  e.old.clear();
  if (b.move->is_dir) drop_tree(w, b.move->old);
  b.move.reset();
}

bool pairs_with_waiting_move(const batch &b, const inotify_event &ev) {
  return (ev.mask & IN_MOVED_TO) && b.move && b.move->cookie == ev.cookie;
}

// The kernel queues a rename's two halves one after the other, so any other
// event means a waiting first half has no second: it is resolved before the
// event, which may be a change inside a directory that just left the tree.
void handle_event(watcher &w, batch &b, const inotify_event &ev, const char *name) {
  if (!pairs_with_waiting_move(b, ev)) resolve_move(w, b);
  if (ev.mask & IN_Q_OVERFLOW) {
    warn_once(w, KERNEL_OVERFLOW);
    return;
  }
  auto dir = w.dirs.find(ev.wd);
  if (dir == w.dirs.end()) return;
  if (ev.mask & IN_IGNORED) {
    w.dirs.erase(dir);
    return;
  }
  size_t len = strnlen(name, ev.len);
  if (len == 0) return;
  std::string path = dir->second + std::string(name, len);
  bool is_dir = ev.mask & IN_ISDIR;
  if (ev.mask & IN_CREATE) {
    on_create(w, b, path, is_dir);
  } else if (ev.mask & IN_MODIFY) {
    on_modify(w, b, path);
  } else if (ev.mask & IN_DELETE) {
    on_delete(w, b, path);
  } else if (ev.mask & IN_MOVED_FROM) {
    on_moved_from(w, b, path, is_dir, ev.cookie);
  } else if (ev.mask & IN_MOVED_TO) {
    on_moved_to(w, b, path, is_dir);
  }
}

// Handles the n bytes of one read. A first half that ends the read is left
// waiting for its second in the next.
void handle_read(watcher &w, batch &b, size_t n) {
  const char *data = w.buffer.data();
  size_t at = 0;
  while (n - at >= sizeof(inotify_event)) {
    inotify_event ev;
    memcpy(&ev, data + at, sizeof ev);
    if (ev.len > n - at - sizeof ev) break;
    handle_event(w, b, ev, data + at + sizeof ev);
    at += sizeof ev + ev.len;
  }
}

// Hands the batch to the queue, up to a first half still waiting.
void deliver(watcher &w, batch &b) {
  size_t end = b.out.size() - (b.move ? 1 : 0);
  bool dropped = false;
  {
    std::lock_guard<std::mutex> hold(w.queue->lock);
    for (size_t i = 0; i < end; i++) {
      if (w.queue->events.size() >= w.queue->limit) {
        dropped = true;
        break;
      }
      w.queue->events.push_back(std::move(b.out[i]));
    }
  }
  b.out.erase(b.out.begin(), b.out.begin() + static_cast<ptrdiff_t>(end));
  if (dropped) warn_once(w, QUEUE_OVERFLOW);
}

void end_batch(watcher &w, batch &b) {
  deliver(w, b);
  b.fresh.clear();
  b.scanned = false;
}

// What the kernel holds when the watch stops happened before the stop, so
// it is queued too.
void read_remaining(watcher &w, batch &b) {
  for (int i = 0; i < MAX_STOP_READS; i++) {
    ssize_t n = read(w.inotify_fd, w.buffer.data(), w.buffer.size());
    if (n <= 0) return;
    handle_read(w, b, static_cast<size_t>(n));
  }
}

enum class wake { events, timeout, stop };

wake wait_for_events(watcher &w, int timeout_ms) {
  pollfd fds[2] = {{w.inotify_fd, POLLIN, 0}, {w.wake_fd, POLLIN, 0}};
  for (;;) {
    int r = poll(fds, 2, timeout_ms);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || fds[1].revents || w.stopping.load()) return wake::stop;
    return r == 0 ? wake::timeout : wake::events;
  }
}

void run(watcher &w) {
  batch b;
  int settle_reads = 0;
  for (;;) {
    int timeout = b.move ? PAIR_WAIT_MS : b.scanned ? 0 : -1;
    wake why = wait_for_events(w, timeout);
    if (why != wake::events) {
      if (why == wake::stop) read_remaining(w, b);
      resolve_move(w, b);
      end_batch(w, b);
      settle_reads = 0;
      if (why == wake::stop) return;
      continue;
    }
    ssize_t n = read(w.inotify_fd, w.buffer.data(), w.buffer.size());
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      return;
    }
    handle_read(w, b, static_cast<size_t>(n));
    if (b.scanned && ++settle_reads <= MAX_SETTLE_READS) continue;
    end_batch(w, b);
    settle_reads = 0;
  }
}

void run_guarded(watcher *w) {
  try {
    run(*w);
  } catch (const std::exception &) {
    warn_once(*w, "the watcher stopped: out of memory");
  }
}

void close_fds(watcher *w) {
  if (w->inotify_fd >= 0) close(w->inotify_fd);
  if (w->wake_fd >= 0) close(w->wake_fd);
}

std::string failure(const char *what, const std::string &dir) {
  return std::string(what) + " " + dir + ": " + strerror(errno);
}

}  // namespace

watcher *watch_start(const watch_options &options, std::string &error) {
  if (!options.queue) {
    error = "no queue to report changes to";
    return nullptr;
  }
  char *real = realpath(options.dir.c_str(), nullptr);
  if (!real) {
    error = failure("cannot resolve", options.dir);
    return nullptr;
  }
  watcher *w = new watcher;
  w->root = real;
  if (w->root.back() != '/') w->root += '/';
  free(real);
  w->queue = options.queue;
  w->warn = options.warn;
  w->user = options.user;
  w->buffer.resize(std::clamp(options.read_size, WATCH_READ_SIZE_MIN, WATCH_READ_SIZE_MAX));
  w->inotify_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  w->wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (w->inotify_fd < 0 || w->wake_fd < 0) {
    error = failure("cannot watch", options.dir);
  } else if (!watch_dir(*w, "")) {
    error = failure("cannot watch", options.dir);
  } else {
    scan_tree(*w, nullptr, "");
    try {
      w->thread = std::thread(run_guarded, w);
      return w;
    } catch (const std::exception &) {
      error = "cannot start the watcher's thread";
    }
  }
  close_fds(w);
  delete w;
  return nullptr;
}

void watch_stop(watcher *w) {
  if (!w) return;
  w->stopping.store(true);
  uint64_t one = 1;
  ssize_t r;
  do {
    r = write(w->wake_fd, &one, sizeof one);
  } while (r < 0 && errno == EINTR);
  w->thread.join();
  close_fds(w);
  delete w;
}
