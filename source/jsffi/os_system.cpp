// Operating-system functions of the os module: platform and memory facts,
// signals and exit, time, sleeping, URLs, power, resource use, environment,
// shell commands and child processes.
#include <signal.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include "host/funclist.h"
#include "host/args.h"
#include "host/convert.h"
#include "jsffi/os.h"
#include "vantrel/actor.h"
#include "vantrel/timer.h"

namespace {

// Answers a script's questions about the machine and the process, and carries out process-wide
// actions such as raising a signal, exiting, running a shell command or starting a child. The
// usual path is to convert the argument, make one system or SDL call and turn its result into a
// script value, freeing converted text on each way out. Starting a child also hands it to a
// detached thread that waits for its end. This flag is the one state kept between calls; it
// belongs to the process, not to an actor, and is atomic so that threads can share it.
std::atomic<bool> trace_flag{false};

JSValue js_os_platform(JSContext *ctx, JSValueConst, int, JSValueConst *) { return JS_NewString(ctx, SDL_GetPlatform()); }

// The answer is fixed when the program is built, so it names the architecture built for, which
// under emulation differs from the machine's own.
JSValue js_os_arch(JSContext *ctx, JSValueConst, int, JSValueConst *) {
#if defined(__aarch64__)
  return JS_NewString(ctx, "arm64");
#elif defined(__x86_64__)
  return JS_NewString(ctx, "x86_64");
#else
  return JS_NewString(ctx, "unknown");
#endif
}

// SDL reports mebibytes, so a machine with 16 GiB gives about 16384, well inside an int32.
JSValue js_os_totalmem(JSContext *ctx, JSValueConst, int, JSValueConst *) { return JS_NewInt32(ctx, SDL_GetSystemRAM()); }

JSValue js_os_freemem(JSContext *ctx, JSValueConst, int, JSValueConst *) { return JS_NewInt32(ctx, 0); }

JSValue js_os_hostname(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  char name[256];
  if (gethostname(name, sizeof name) != 0) return JS_NewString(ctx, "");
  // A name cut to fit the buffer may come without a terminator, so the last byte is set in any
  // case.
  name[sizeof name - 1] = 0;
  return JS_NewString(ctx, name);
}

JSValue js_os_version(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  struct utsname u;
  if (uname(&u) != 0) return JS_NewString(ctx, "");
  // This is the kernel's release text, not the name or version of a distribution.
  return JS_NewString(ctx, u.release);
}

JSValue js_os_get_trace(JSContext *ctx, JSValueConst, int, JSValueConst *) { return JS_NewBool(ctx, trace_flag.load()); }

JSValue js_os_set_trace(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  trace_flag.store(js2bool(ctx, arg(argc, argv, 0)));
  return JS_UNDEFINED;
}

// Raises the signal in this very process; there is no target argument. Names must match exactly,
// so "SIGTERM" works and "sigterm" or "TERM" throws a ReferenceError.
JSValue js_os_kill(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  static const struct {
    const char *name;
    int sig;
  } signals[] = {{"SIGABRT", SIGABRT}, {"SIGFPE", SIGFPE},   {"SIGILL", SIGILL},
                 {"SIGINT", SIGINT},   {"SIGSEGV", SIGSEGV}, {"SIGTERM", SIGTERM}};
  const char *name = JS_ToCString(ctx, arg(argc, argv, 0));
  if (!name) return JS_EXCEPTION;
  for (const auto &s : signals) {
    if (strcmp(name, s.name) == 0) {
      // Freed first, because raise may not return.
      JS_FreeCString(ctx, name);
      raise(s.sig);
      return JS_UNDEFINED;
    }
  }
  // The message quotes the name, so the error is built before the text is freed.
  JSValue err = JS_ThrowReferenceError(ctx, "string %s is not a valid signal", name);
  JS_FreeCString(ctx, name);
  return err;
}

// Another caller already ends the process: this script stops here, as
// every script does now, and its thread waits for the end.
JSValue js_os_exit(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  try_exit(double_to_i32(js2number(ctx, arg(argc, argv, 0))));
  // Throwing and fetching at once is a way to obtain an error object. Marked uncatchable and
  // thrown again, it passes through the script's own try and catch blocks, so the script cannot
  // carry on.
  JS_ThrowInternalError(ctx, "interrupted");
  JSValue interrupted = JS_GetException(ctx);
  JS_SetUncatchableError(ctx, interrupted, true);
  return JS_Throw(ctx, interrupted);
}

JSValue js_os_now(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  // Counts from SDL's start, not from a calendar date: 1500000000 ns gives 1.5. Differences
  // between two calls are what carry meaning.
  return JS_NewFloat64(ctx, static_cast<double>(SDL_GetTicksNS()) / 1e9);
}

JSValue js_os_openurl(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  const char *url = JS_ToCString(ctx, arg(argc, argv, 0));
  if (!url) return JS_EXCEPTION;
  JSValue r = JS_UNDEFINED;
  if (!SDL_OpenURL(url)) r = JS_ThrowReferenceError(ctx, "unable to open url %s: %s\n", url, SDL_GetError());
  JS_FreeCString(ctx, url);
  return r;
}

JSValue js_os_sleep(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  uint64_t ns = seconds_to_ns(js2number(ctx, arg(argc, argv, 0)));
  // Blocks the calling thread, so the script does nothing else until the time is up.
  if (ns) SDL_DelayNS(ns);
  return JS_UNDEFINED;
}

JSValue js_os_battery_pct(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  // Stays or becomes -1 when SDL cannot tell the charge, for instance without a battery; scripts
  // must check for it before using the number as a percentage.
  int pct = -1;
  SDL_GetPowerInfo(nullptr, &pct);
  return JS_NewInt32(ctx, pct);
}

JSValue js_os_battery_voltage(JSContext *, JSValueConst, int, JSValueConst *) { return JS_UNDEFINED; }

JSValue js_os_battery_seconds(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  int secs = -1;
  SDL_GetPowerInfo(&secs, nullptr);
  return JS_NewInt32(ctx, secs);
}

JSValue js_os_power_state(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  switch (SDL_GetPowerInfo(nullptr, nullptr)) {
    case SDL_POWERSTATE_ERROR: return JS_ThrowTypeError(ctx, "Error determining power status");
    case SDL_POWERSTATE_ON_BATTERY: return JS_NewString(ctx, "on battery");
    case SDL_POWERSTATE_NO_BATTERY: return JS_NewString(ctx, "no battery");
    case SDL_POWERSTATE_CHARGING: return JS_NewString(ctx, "charging");
    case SDL_POWERSTATE_CHARGED: return JS_NewString(ctx, "charged");
    // An unknown power state ends here as undefined, whereas a failed query throws above.
    default: return JS_UNDEFINED;
  }
}

JSValue js_os_rusage(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  // Zeroed first, so the fields read 0 if the call fails. The figures cover the whole process with
  // all its threads, not the calling actor alone.
  struct rusage u{};
  getrusage(RUSAGE_SELF, &u);
  JSValue obj = JS_NewObject(ctx);
  const struct {
    const char *name;
    long value;
  } fields[] = {{"ru_maxrss", u.ru_maxrss}, {"ru_ixrss", u.ru_ixrss},       {"ru_idrss", u.ru_idrss},
                {"ru_isrss", u.ru_isrss},   {"ru_minflt", u.ru_minflt},     {"ru_majflt", u.ru_majflt},
                {"ru_nswap", u.ru_nswap},   {"ru_inblock", u.ru_inblock},   {"ru_oublock", u.ru_oublock},
                {"ru_msgsnd", u.ru_msgsnd}, {"ru_msgrcv", u.ru_msgrcv},     {"ru_nsignals", u.ru_nsignals},
                {"ru_nvcsw", u.ru_nvcsw},   {"ru_nivcsw", u.ru_nivcsw}};
  // Doubles hold counts beyond the int32 range, such as 3000000000, exactly up to 2^53. The unit
  // of ru_maxrss depends on the platform: kilobytes on Linux, bytes on macOS.
  for (const auto &f : fields) JS_SetPropertyStr(ctx, obj, f.name, JS_NewFloat64(ctx, static_cast<double>(f.value)));
  return obj;
}

JSValue js_os_mallinfo(JSContext *, JSValueConst, int, JSValueConst *) { return JS_UNDEFINED; }

JSValue js_os_env(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  const char *name = JS_ToCString(ctx, arg(argc, argv, 0));
  if (!name) return JS_EXCEPTION;
  const char *value = getenv(name);
  JS_FreeCString(ctx, name);
  // The value points into the environment, not into the freed name. An unset variable gives
  // undefined, one set to nothing gives an empty string.
  return value ? JS_NewString(ctx, value) : JS_UNDEFINED;
}

JSValue js_os_system(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  const char *cmd = JS_ToCString(ctx, arg(argc, argv, 0));
  if (!cmd) return JS_EXCEPTION;
  // Blocks until the command ends. The result is the raw wait status, not the exit code: on Linux
  // and macOS a command that exits with 3 gives 768, and -1 means no child could be made.
  int status = system(cmd);
  JS_FreeCString(ctx, cmd);
  return JS_NewInt32(ctx, status);
}

// Waits for one child and releases it, so no child is left a zombie.
int reap_process(void *data) {
  SDL_Process *p = static_cast<SDL_Process *>(data);
  // True makes this wait for the child's end; the null drops its exit code.
  SDL_WaitProcess(p, true, nullptr);
  SDL_DestroyProcess(p);
  return 0;
}

void free_texts(JSContext *ctx, std::vector<const char *> &texts) {
  for (const char *t : texts)
    if (t) JS_FreeCString(ctx, t);
}

JSValue js_os_createprocess(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  JSValueConst list = arg(argc, argv, 0);
  uint32_t n = static_cast<uint32_t>(js_arrlen(ctx, list));
  std::vector<const char *> texts;
  for (uint32_t i = 0; i < n; i++) {
    JSValue v = JS_GetPropertyUint32(ctx, list, i);
    const char *t = JS_ToCString(ctx, v);
    JS_FreeValue(ctx, v);
    // Either a failed read or a failed conversion lands here, and the texts gathered so far are
    // freed.
    if (!t) {
      free_texts(ctx, texts);
      return JS_EXCEPTION;
    }
    texts.push_back(t);
  }
  // SDL finds the end of the arguments by this null. It is popped again after the call, leaving
  // just the converted texts to free.
  texts.push_back(nullptr);
  // An empty list never reaches SDL and is reported below as "no program". False means that no
  // pipes to the child are made.
  SDL_Process *p = n ? SDL_CreateProcess(texts.data(), false) : nullptr;
  texts.pop_back();
  free_texts(ctx, texts);
  if (!p) return JS_ThrowReferenceError(ctx, "Unable to create process: %s\n", n ? SDL_GetError() : "no program");
  // The wait runs on its own thread so that the script need not block. Once the thread exists it
  // owns the handle, and p must not be used here again.
  SDL_Thread *reaper = SDL_CreateThread(reap_process, "process reaper", p);
  if (reaper)
    SDL_DetachThread(reaper);
  else
    SDL_DestroyProcess(p);
  return JS_UNDEFINED;
}

}  // namespace

// Kept apart from the process functions because the trace accessor is installed between the two
// lists.
const js_function_entry os_system_functions[] = {
    {"platform", 0, js_os_platform},
    {"arch", 0, js_os_arch},
    {"totalmem", 0, js_os_totalmem},
    {"freemem", 0, js_os_freemem},
    {"hostname", 0, js_os_hostname},
    {"version", 0, js_os_version},
};
const size_t os_system_function_count = sizeof os_system_functions / sizeof os_system_functions[0];

const js_accessor_entry os_trace_accessor[] = {
    {"trace", js_os_get_trace, js_os_set_trace},
};

const js_function_entry os_process_functions[] = {
    {"kill", 1, js_os_kill},
    {"exit", 1, js_os_exit},
    {"now", 0, js_os_now},
    {"openurl", 1, js_os_openurl},
    {"sleep", 1, js_os_sleep},
    {"battery_pct", 0, js_os_battery_pct},
    {"battery_voltage", 0, js_os_battery_voltage},
    {"battery_seconds", 0, js_os_battery_seconds},
    {"power_state", 0, js_os_power_state},
    {"rusage", 0, js_os_rusage},
    {"mallinfo", 0, js_os_mallinfo},
    {"env", 1, js_os_env},
    {"system", 1, js_os_system},
    {"createprocess", 0, js_os_createprocess},
};
const size_t os_process_function_count = sizeof os_process_functions / sizeof os_process_functions[0];
