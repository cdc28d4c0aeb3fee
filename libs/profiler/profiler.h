// The profiler core: zones, frame marks, messages, plots and memory events
// from any thread, kept in per-thread buffers that one worker drains to the
// attached client as text lines. While no client is attached every call is
// one relaxed atomic load and nothing else.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

// The session of the attached client, 0 while none is attached.
extern std::atomic<uint32_t> prof_session_now;

inline uint32_t prof_session() { return prof_session_now.load(std::memory_order_relaxed); }
inline bool prof_connected() { return prof_session() != 0; }

// Where a zone is in the source. The core copies the texts.
struct prof_srcloc {
  const char *file;
  size_t file_len;
  const char *function;
  size_t function_len;
  uint32_t line;
  uint32_t color;
};

// A zone opened in one session; ending it in another session emits nothing,
// since that client never saw it begin.
struct prof_zone {
  uint32_t session;
  uint64_t id;
};

// Out-of-line halves; call them only with a live session from prof_session().
prof_zone prof_emit_zone_begin(uint32_t session, const prof_srcloc &loc);
void prof_emit_zone_end(prof_zone zone);
void prof_emit_frame(uint32_t session, const char *name);
void prof_emit_message(uint32_t session, const char *text, size_t len);
// Plot and pool names are identities: they must live for the process.
void prof_emit_plot(uint32_t session, const char *name, double value);
void prof_emit_plot_config(uint32_t session, const char *name, uint32_t type, bool step, bool fill,
                           uint32_t color);
void prof_emit_alloc(uint32_t session, const void *p, size_t size, const char *pool);
void prof_emit_free(uint32_t session, const void *p, const char *pool);

inline prof_zone prof_zone_begin(const prof_srcloc &loc) {
  uint32_t s = prof_session();
  return s ? prof_emit_zone_begin(s, loc) : prof_zone{0, 0};
}
inline void prof_zone_end(prof_zone zone) {
  if (zone.session && zone.session == prof_session()) prof_emit_zone_end(zone);
}
// A frame mark of the default frame set when name is null.
inline void prof_frame_mark(const char *name) {
  if (uint32_t s = prof_session()) prof_emit_frame(s, name);
}
inline void prof_message(const char *text, size_t len) {
  if (uint32_t s = prof_session()) prof_emit_message(s, text, len);
}
inline void prof_plot(const char *name, double value) {
  if (uint32_t s = prof_session()) prof_emit_plot(s, name, value);
}
inline void prof_alloc(const void *p, size_t size, const char *pool) {
  if (uint32_t s = prof_session()) prof_emit_alloc(s, p, size, pool);
}
inline void prof_free(const void *p, const char *pool) {
  if (uint32_t s = prof_session()) prof_emit_free(s, p, pool);
}

// A client: write gets whole lines; false means the client is gone, and the
// session ends.
struct prof_sink {
  bool (*write)(void *user, const char *text, size_t len);
  void *user;
};

// Starts a session for the sink and returns its number; 0 when a client is
// already attached.
uint32_t prof_attach(prof_sink sink);
// Ends the session if it is still the current one; its pending events go.
void prof_detach(uint32_t session);
// Delivers every event recorded so far to the client, on the calling thread.
void prof_flush();

// The in-process client: lines collect in memory.
uint32_t prof_capture_start();
// Flushes and returns the lines collected since the last take.
std::string prof_capture_take();
void prof_capture_stop();

// The network link: one client at a time on 127.0.0.1 only. Returns the
// bound port (the real one for port 0), or 0 when it cannot listen. Once
// started it serves for the rest of the process; later calls return its port.
uint16_t prof_link_start(uint16_t port);
// The variable that enables the link, naming its port.
extern const char *const PROF_LINK_ENV;
// Starts the link when PROF_LINK_ENV holds a port 1-65535; else 0, no link.
uint16_t prof_link_start_from_env();
