// The time module's native part: the clock and the local zone. Calendar
// arithmetic and formatting live in scripts/modules/time.js.
#include <sys/time.h>
#include <ctime>
#include "qjs_time.h"
#include "host/funclist.h"

namespace {

JSValue js_time_now(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  // Seconds since the Unix epoch with a fraction: 1 second and 500000 microseconds give 1.5.
  return JS_NewFloat64(ctx, static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1000000.0);
}

// localtime_r fills the caller's struct instead of a shared static one, so threads do not
// overwrite each other's result.
bool local_now(struct tm *out) {
  time_t t = time(nullptr);
  return localtime_r(&t, out) != nullptr;
}

JSValue js_time_computer_dst(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  struct tm tm;
  // tm is read only once filled. A negative tm_isdst means unknown and counts as false.
  return JS_NewBool(ctx, local_now(&tm) && tm.tm_isdst > 0);
}

JSValue js_time_computer_zone(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  struct tm tm;
  if (!local_now(&tm)) return JS_NewFloat64(ctx, 0);
  // The offset is in seconds east of UTC, so 19800 gives 5.5 hours; daylight saving is included
  // while in force.
  return JS_NewFloat64(ctx, static_cast<double>(tm.tm_gmtoff) / 3600.0);
}

const js_function_entry time_functions[] = {
    {"now", 0, js_time_now},
    {"computer_dst", 0, js_time_computer_dst},
    {"computer_zone", 0, js_time_computer_zone},
};

}  // namespace

JSValue js_time_use(JSContext *ctx) {
  JSValue mod = JS_NewObject(ctx);
  set_functions(ctx, mod, time_functions);
  return mod;
}
