// A recursive directory watcher over Linux inotify. One thread per watch
// reads the kernel's events, pairs the halves of each rename, keeps the set
// of watched directories in step with the tree, and appends plain change
// records to a queue that any thread drains with watch_poll.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

enum watch_action : int32_t {
  WATCH_CREATE = 1,
  WATCH_DELETE = 2,
  WATCH_MODIFY = 3,
  WATCH_MOVE = 4,
};

// "create", "delete", "modify" or "move"; "" for any other value.
const char *watch_action_name(watch_action action);

// One change. Paths are whole, relative to root, with no leading "/";
// a directory's own path has no trailing "/".
struct watch_event {
  watch_action action;
  std::string root;  // the real path of the watched directory, ending in "/"
  std::string file;
  std::string old;   // the previous path of a move; else empty
};

// Changes beyond this many undrained ones are dropped (with a warning).
const size_t WATCH_QUEUE_LIMIT = size_t{1} << 17;

// A first-in first-out queue of changes shared by watcher and pollers. It
// outlives the watches that feed it: changes stay queued after watch_stop
// until polled.
struct watch_queue {
  std::mutex lock;
  std::deque<watch_event> events;
  size_t limit = WATCH_QUEUE_LIMIT;
};

// Moves every queued change, oldest first, to the end of out; returns how
// many were moved.
size_t watch_poll(watch_queue &queue, std::vector<watch_event> &out);

// The bytes of one read of the kernel's event queue: the default, and the
// bounds any requested size is clamped to.
const size_t WATCH_READ_SIZE = size_t{64} << 10;
const size_t WATCH_READ_SIZE_MIN = 16 + 256;
const size_t WATCH_READ_SIZE_MAX = size_t{1} << 20;

struct watch_options {
  std::string dir;
  watch_queue *queue = nullptr;
  // Called at most once per watch, when changes were lost (a queue
  // overflowed) or a directory could not be watched (out of watches): on
  // the watcher's thread, or within watch_start for the first walk. May be
  // null.
  void (*warn)(void *user, const char *text) = nullptr;
  void *user = nullptr;
  size_t read_size = WATCH_READ_SIZE;
};

struct watcher;

// Watches options.dir and everything below it, following no symbolic link.
// The tree is watched when this returns. Returns null with error set when
// the directory cannot be watched.
watcher *watch_start(const watch_options &options, std::string &error);
// Wakes and joins the watcher's thread, closes its descriptors and frees it.
// Changes made before the call are queued first; nothing is queued after it
// returns. Null is allowed.
void watch_stop(watcher *w);
