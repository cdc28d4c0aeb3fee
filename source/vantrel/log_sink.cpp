// The process's one log file: every actor appends whole records to it
// through one handle, so records of actors never overwrite each other. The
// handle is the C library's, not the virtual file system's: an open file
// there would pin the write folder, and no game could choose where it saves.
#include "vantrel/log_sink.h"
#include <physfs.h>
#include <cstdio>
#include <mutex>
#include <string>

namespace {

const char *LOG_FOLDER = ".vantrel";
const char *LOG_FILE = "log.txt";

enum sink_state { SINK_UNOPENED, SINK_OPEN, SINK_FAILED };

struct log_sink {
  std::mutex lock;
  sink_state state = SINK_UNOPENED;
  FILE *file = nullptr;
};

// Never destroyed: actors may log while the process ends.
log_sink &sink() {
  static log_sink *s = new log_sink;
  return *s;
}

// Under the lock. The first actor to log starts the file afresh; a write
// folder that cannot be written is tried only once. Before the virtual file
// system starts there is no write folder to try yet.
void open_locked(log_sink &s) {
  if (s.state != SINK_UNOPENED || !PHYSFS_isInit()) return;
  const char *dir = PHYSFS_getWriteDir();
  if (dir && PHYSFS_mkdir(LOG_FOLDER)) {
    std::string path = std::string(dir) + "/" + LOG_FOLDER + "/" + LOG_FILE;
    s.file = fopen(path.c_str(), "w");
  }
  s.state = s.file ? SINK_OPEN : SINK_FAILED;
}

}  // namespace

bool log_sink_write(const char *text, size_t len) {
  log_sink &s = sink();
  std::lock_guard<std::mutex> hold(s.lock);
  open_locked(s);
  if (s.state != SINK_OPEN) return false;
  if (len == 0) return true;
  return fwrite(text, 1, len, s.file) == len && fflush(s.file) == 0;
}

JSValue js_console_write_log(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (argc < 1 || JS_IsUndefined(argv[0])) return JS_NewBool(ctx, log_sink_write("", 0));
  size_t len = 0;
  const char *s = JS_ToCStringLen(ctx, &len, argv[0]);
  if (!s) return JS_EXCEPTION;
  bool written = log_sink_write(s, len);
  JS_FreeCString(ctx, s);
  return JS_NewBool(ctx, written);
}
