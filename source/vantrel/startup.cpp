// Process start-up, the core-archive mount, the event loop, the exit hook and
// signal handling.
#include <physfs.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include "vantrel/actor.h"
#include "vantrel/event2wota.h"
#include "vantrel/x11_errors.h"
#include "host/exception.h"
#include "jsffi/registry.h"

extern "C" {
SDL_ThreadID main_thread = 0;
}

namespace {

const char *g_program_path = "";
unsigned char *zip_buffer_global = nullptr;

const char CORE_MOUNT[] = "core.zip";
const long EOCD_SIZE = 22;
const long EOCD_SEARCH = 65557;
// Scripts are interrupted once the process exits, so these bound only native
// code that does not return (a long sleep): the whole exit dispatch, and the
// wait for the runners to leave their loops.
const uint64_t DISPATCH_DEADLINE_NS = 2000000000ull;
const uint64_t JOIN_DEADLINE_NS = 2000000000ull;
const uint64_t SDL_QUIT_DEADLINE_NS = 1000000000ull;

std::atomic<int> sdl_quit_requested{0};
std::atomic<int> sdl_quit_done{0};
int signal_pipe[2] = {-1, -1};
pthread_t signal_watcher_thread;

[[noreturn]] void park_forever() {
  for (;;) pause();
}

uint32_t read_u32(const unsigned char *p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t read_u16(const unsigned char *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

void drop_zip_buffer() {
  free(zip_buffer_global);
  zip_buffer_global = nullptr;
}

// Reads the program file whole into zip_buffer_global; its size, or -1.
long read_program_file() {
  FILE *f = fopen(g_program_path, "rb");
  if (!f) {
    perror("fopen");
    return -1;
  }
  long size = -1;
  if (fseek(f, 0, SEEK_END) != 0 || (size = ftell(f)) < 0) {
    perror("fseek");
    fclose(f);
    return -1;
  }
  zip_buffer_global = static_cast<unsigned char *>(malloc(size > 0 ? size : 1));
  if (!zip_buffer_global) {
    perror("malloc");
    fclose(f);
    return -1;
  }
  rewind(f);
  if (fread(zip_buffer_global, 1, size, f) != static_cast<size_t>(size)) {
    perror("fread");
    fclose(f);
    drop_zip_buffer();
    return -1;
  }
  fclose(f);
  return size;
}

long find_eocd(long size) {
  long stop = size > EOCD_SEARCH ? size - EOCD_SEARCH : 0;
  for (long i = size - EOCD_SIZE; i >= stop; i--) {
    const unsigned char *p = zip_buffer_global + i;
    if (p[0] == 0x50 && p[1] == 0x4B && p[2] == 0x05 && p[3] == 0x06) return i;
  }
  return -1;
}

// One deadline for the whole dispatch, not one per actor: an actor whose
// lock is held past it is skipped.
void dispatch_to_all(const char *event) {
  std::vector<actor *> list = actor_snapshot();
  uint64_t deadline = SDL_GetTicksNS() + DISPATCH_DEADLINE_NS;
  for (actor *a : list) {
    uint64_t now = SDL_GetTicksNS();
    if (lock_with_deadline(a->core.script_lock, now < deadline ? deadline - now : 0)) {
      if (!a->dying.load()) script_evalf(a->context, "vantrel.dispatch('%s')", event);
      SDL_UnlockMutex(a->core.script_lock);
    }
    actor_release(a);
  }
}

bool on_main_thread() { return SDL_GetCurrentThreadID() == main_thread; }

// SDL is quit on the main thread only; from elsewhere the event loop is asked
// to do it, and we wait a little for it.
void quit_sdl() {
  if (on_main_thread()) {
    SDL_Quit();
    return;
  }
  sdl_quit_requested.store(1);
  SDL_Event ev{};
  ev.type = runtime().queue_event;
  SDL_PushEvent(&ev);
  SDL_SignalCondition(runtime().main_cond);
  uint64_t deadline = SDL_GetTicksNS() + SDL_QUIT_DEADLINE_NS;
  while (!sdl_quit_done.load() && SDL_GetTicksNS() < deadline) SDL_DelayNS(1000000);
}

// Wakes the runners that wait for work, so they see that the process exits.
void wake_runners(bool shutdown) {
  runtime_state &rs = runtime();
  if (shutdown) rs.shutdown.store(1);
  wake_all_runners();
}

bool others_running(SDL_ThreadID self) {
  for (SDL_Thread *t : runtime().runners)
    if (SDL_GetThreadID(t) != self && SDL_GetThreadState(t) != SDL_THREAD_COMPLETE) return true;
  return false;
}

// Every runner that left its loop is joined; the calling one, and one stuck
// in native code past the deadline, are let go to end with the process.
void stop_runners() {
  wake_runners(true);
  SDL_ThreadID self = SDL_GetCurrentThreadID();
  uint64_t deadline = SDL_GetTicksNS() + JOIN_DEADLINE_NS;
  while (others_running(self) && SDL_GetTicksNS() < deadline) SDL_DelayNS(200000);
  for (SDL_Thread *t : runtime().runners) {
    if (SDL_GetThreadID(t) != self && SDL_GetThreadState(t) == SDL_THREAD_COMPLETE)
      SDL_WaitThread(t, nullptr);
    else
      SDL_DetachThread(t);
  }
  runtime().runners.clear();
}

// The first caller's thread becomes the exit thread.
bool claim_exit() {
  runtime_state &rs = runtime();
  SDL_ThreadID none = 0;
  if (!rs.exit_thread.compare_exchange_strong(none, SDL_GetCurrentThreadID())) return false;
  rs.exit_started.store(1);
  wake_runners(false);
  return true;
}

void exit_handler() {
  runtime_state &rs = runtime();
  // A plain return from main claims the exit here; a hook run while another
  // thread ends the process waits for it.
  if (!claim_exit() && rs.exit_thread.load() != SDL_GetCurrentThreadID()) park_forever();
  rs.exit_scripts_until_ns.store(SDL_GetTicksNS() + DISPATCH_DEADLINE_NS);
  dispatch_to_all("exit");
  stop_runners();
  ffi_exit();
  quit_sdl();
  fflush(stdout);
}

const char *signal_name(int sig) {
  switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGSEGV: return "SIGSEGV";
    case SIGABRT: return "SIGABRT";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
  }
  return "UNKNOWN";
}

void on_signal(int sig) {
  unsigned char b = static_cast<unsigned char>(sig);
  bool fatal = sig == SIGSEGV || sig == SIGABRT;
  if (fatal && pthread_equal(pthread_self(), signal_watcher_thread)) _exit(1);
  ssize_t w = write(signal_pipe[1], &b, 1);
  (void)w;
  // The faulting thread must not return into the fault; the watcher ends the
  // process once it has told the actors.
  if (fatal) park_forever();
}

void *signal_watcher(void *) {
  for (;;) {
    unsigned char b;
    ssize_t r = read(signal_pipe[0], &b, 1);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return nullptr;
    int sig = b;
    dispatch_to_all(signal_name(sig));
    // For these the exit hook quits SDL, once the runners are joined: quit
    // before that, SDL would find them still running.
    if (sig == SIGINT || sig == SIGTERM) vantrel_exit(1);
    quit_sdl();
    fflush(stdout);
    _exit(1);
  }
}

void install_signal_handling() {
  if (pipe(signal_pipe) != 0) return;
  pthread_create(&signal_watcher_thread, nullptr, signal_watcher, nullptr);
  struct sigaction sa{};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGSEGV, SIGABRT}) sigaction(sig, &sa, nullptr);
}

void run_main_turn() {
  runtime_state &rs = runtime();
  SDL_LockMutex(rs.queue_mutex);
  actor *a = nullptr;
  if (!rs.main_ready_queue.empty()) {
    a = rs.main_ready_queue.pop_front();
  }
  SDL_UnlockMutex(rs.queue_mutex);
  if (!a) return;
  actor_turn(a, 0);
  actor_release(a);
}

void deliver_to_io(const SDL_Event &ev) {
  ffi_event(&ev);
  const char *io = runtime().io_actor_id;
  uint64_t *words = event2wota(&ev);
  if (!io || send_message(io, words)) free(words);
}

void handle_event(const SDL_Event &ev) {
  runtime_state &rs = runtime();
  if (sdl_quit_requested.load()) {
    SDL_Quit();
    sdl_quit_done.store(1);
    park_forever();
  }
  if (ev.type == rs.queue_event)
    run_main_turn();
  else
    deliver_to_io(ev);
  while (rs.stranded_main_entries.load() > 0) {
    rs.stranded_main_entries.fetch_sub(1);
    run_main_turn();
  }
}

bool has_window() {
  int count = 0;
  SDL_Window **windows = SDL_GetWindows(&count);
  SDL_free(windows);
  return count > 0;
}

// Without a window SDL's wait polls every millisecond; wait on our own
// condition for main-thread work instead, and poll SDL at that pace.
void wait_for_main_work() {
  runtime_state &rs = runtime();
  SDL_LockMutex(rs.queue_mutex);
  if (rs.main_ready_queue.empty() && !sdl_quit_requested.load())
    SDL_WaitConditionTimeout(rs.main_cond, rs.queue_mutex, 1);
  SDL_UnlockMutex(rs.queue_mutex);
}

}  // namespace

bool main_loop_once() {
  SDL_Event ev;
  if (SDL_PollEvent(&ev)) {
    handle_event(ev);
  } else if (has_window()) {
    if (!SDL_WaitEvent(&ev)) return false;
    handle_event(ev);
  } else {
    wait_for_main_work();
  }
  return true;
}

namespace {

char **copy_args(int n, char *const *src, int extra) {
  char **out = static_cast<char **>(calloc(n + extra + 1, sizeof(char *)));
  for (int i = 0; i < n; i++) out[i] = strdup(src[i]);
  return out;
}

}  // namespace

runtime_state &runtime() {
  static runtime_state *rs = new runtime_state{};
  return *rs;
}

const char *program_path() { return g_program_path; }

void runtime_init() {
  runtime_state &rs = runtime();
  rs.queue_mutex = SDL_CreateMutex();
  rs.main_cond = SDL_CreateCondition();
}

bool lock_with_deadline(SDL_Mutex *m, uint64_t ns) {
  uint64_t deadline = SDL_GetTicksNS() + ns;
  while (!SDL_TryLockMutex(m)) {
    if (SDL_GetTicksNS() >= deadline) return false;
    SDL_DelayNS(200000);
  }
  return true;
}

void free_zip(void *) {
  forget_core_files();
  drop_zip_buffer();
}

namespace {

// Files of the core archive in memory never change while it stays mounted,
// so each is read (inflated) once; every actor's boot reads the same dozen.
struct core_files {
  std::mutex lock;
  bool in_memory = false;
  std::unordered_map<std::string, std::string> text;
};

// Never destroyed: actors boot until the process ends.
core_files &core_file_cache() {
  static core_files *c = new core_files;
  return *c;
}

void set_core_in_memory(bool mounted) {
  core_files &c = core_file_cache();
  std::lock_guard<std::mutex> hold(c.lock);
  c.in_memory = mounted;
  c.text.clear();
}

bool read_file_whole(const char *path, std::string &out) {
  PHYSFS_File *f = PHYSFS_openRead(path);
  if (!f) return false;
  PHYSFS_sint64 len = PHYSFS_fileLength(f);
  bool ok = len >= 0;
  if (ok) {
    out.resize(static_cast<size_t>(len));
    ok = PHYSFS_readBytes(f, out.data(), static_cast<PHYSFS_uint64>(len)) == len;
  }
  PHYSFS_close(f);
  return ok;
}

}  // namespace

void forget_core_files() { set_core_in_memory(false); }

bool core_in_memory() {
  core_files &c = core_file_cache();
  std::lock_guard<std::mutex> hold(c.lock);
  return c.in_memory;
}

bool served_by_core(const char *path) {
  if (!core_in_memory()) return false;
  const char *from = PHYSFS_getRealDir(path);
  return from && strcmp(from, CORE_MOUNT) == 0;
}

bool read_core_file(const char *path, std::string &out) {
  if (!served_by_core(path) || PHYSFS_isDirectory(path)) return false;
  core_files &c = core_file_cache();
  std::lock_guard<std::mutex> hold(c.lock);
  if (!c.in_memory) return false;
  auto hit = c.text.find(path);
  if (hit == c.text.end()) {
    std::string bytes;
    if (!read_file_whole(path, bytes)) return false;
    hit = c.text.emplace(path, std::move(bytes)).first;
  }
  out = hit->second;
  return true;
}

int vantrel_mount_core() {
  long size = read_program_file();
  if (size < 0) return 0;
  long eocd = find_eocd(size);
  if (eocd < 0) {
    fprintf(stderr, "EOCD not found\n");
    drop_zip_buffer();
    return 0;
  }
  const unsigned char *rec = zip_buffer_global + eocd;
  long length = static_cast<long>(read_u32(rec + 12)) + static_cast<long>(read_u32(rec + 16)) +
                read_u16(rec + 20) + EOCD_SIZE;
  long start = size - length;
  if (start < 0 || start >= size) {
    fprintf(stderr, "Invalid zip offset: %ld\n", start);
    drop_zip_buffer();
    return 0;
  }
  int ok = PHYSFS_mountMemory(zip_buffer_global + start, size - start, free_zip, CORE_MOUNT, "/", 0);
  if (ok) set_core_in_memory(true);
  if (!ok) {
    printf("COULD NOT MOUNT! Reason: %s\n", PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode()));
    drop_zip_buffer();
  }
  return ok;
}

void script_evalf(JSContext *ctx, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int len = vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  if (len < 0) return;
  char *text = static_cast<char *>(malloc(len + 1));
  va_start(ap, fmt);
  vsnprintf(text, len + 1, fmt, ap);
  va_end(ap);
  actor *a = context_actor(ctx);
  SDL_LockMutex(a->core.script_lock);
  enter_runtime(a);
  JSValue v = JS_Eval(ctx, text, len, "C eval", JS_EVAL_TYPE_GLOBAL | JS_EVAL_FLAG_STRICT);
  free(text);
  uncaught_exception(ctx, v);
  SDL_UnlockMutex(a->core.script_lock);
}

void vantrel_exit(int status) {
  try_exit(status);
  park_forever();
}

bool try_exit(int status) {
  if (!claim_exit()) return false;
  exit(status);
}

bool exit_requested() { return runtime().exit_thread.load() != 0; }

int interrupt_for_exit(JSRuntime *, void *) {
  runtime_state &rs = runtime();
  SDL_ThreadID exiter = rs.exit_thread.load();
  if (!exiter) return 0;
  if (exiter != SDL_GetCurrentThreadID()) return 1;
  return SDL_GetTicksNS() > rs.exit_scripts_until_ns.load();
}

int vantrel_main(int argc, char **argv) {
  const char *game_folder = nullptr;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--cwd") == 0) {
      if (i + 1 < argc) game_folder = argv[i + 1];
      break;
    }
  }
  if (!SDL_Init(SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_EVENTS)) {
    printf("%s\n", SDL_GetError());
    printf("To run without a screen, start it under a display server such as xvfb-run, "
           "or pick a video driver with SDL_VIDEO_DRIVER (for example SDL_VIDEO_DRIVER=offscreen).\n");
    return 1;
  }
  report_x11_errors();
  runtime_state &rs = runtime();
  rs.queue_event = SDL_RegisterEvents(1);
  int cores = SDL_GetNumLogicalCPUCores();
  if (cores == 1) {
    printf("Platform has only one core!\n");
    return 1;
  }
  main_thread = SDL_GetCurrentThreadID();
  if (main_thread == 0) {
    printf("Platform does not support threads!\n");
    return 1;
  }
  g_program_path = argv[0];
  PHYSFS_init(argv[0]);
  PHYSFS_setWriteDir(PHYSFS_getBaseDir());
  PHYSFS_mount(game_folder ? game_folder : PHYSFS_getBaseDir(), "/", 0);
  if (!vantrel_mount_core() && !PHYSFS_mount("core.zip", "/", 0)) {
    printf("Could not mount core. Reason: %s\n", PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode()));
    return 1;
  }
  runtime_init();
  // The exit hook and the signal watcher are in place before the first actor
  // boots: a boot script or the first runner turn may already end the process.
  install_signal_handling();
  atexit(exit_handler);

  char **io_args = static_cast<char **>(calloc(3, sizeof(char *)));
  io_args[0] = strdup(argv[0]);
  io_args[1] = strdup("scripts/core/io.js");
  actor *io = create_actor(2, io_args);
  SDL_LockMutex(io->message_lock);
  if (io->id) rs.io_actor_id = strdup(io->id);
  SDL_UnlockMutex(io->message_lock);

  char **main_args = copy_args(argc, argv, 2);
  main_args[argc] = strdup("--main");
  main_args[argc + 1] = strdup("1");
  create_actor(argc + 2, main_args, true);
  start_actor_warming();

  // A boot that was interrupted because the process exits starts no runner.
  for (int n = 0; n < cores && !exit_requested(); n++) {
    char name[128];
    snprintf(name, sizeof name, "actor runner %d", n);
    rs.runners.push_back(SDL_CreateThread(crank_actor, name, nullptr));
  }
  while (main_loop_once()) {
  }
  return 0;
}
