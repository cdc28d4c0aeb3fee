// The actor services of the os module: registration, actor creation,
// mailboxes, timers, the unneeded handler, destruction and the exception
// handler.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include "jsffi/os.h"
#include "script_engine/quickjs_additions.h"
#include "vantrel/actor.h"
#include "vantrel/timer.h"
#include "wota.h"

namespace {

// Lets a script manage the actor it runs in and reach others by id. Calls about the script's own
// actor find it through the context, then store a handler, queue or time a callback, or set the
// destroy flag; a push looks its target up, encodes the message and hands the words over. The
// event queue, unneeded handler and destroy flag are touched under message_lock. This constant is
// the id of a callback queued without a timer: delay returns -1, which removetimer reads back as
// 4294967295.
const uint32_t QUEUED_AT_ONCE = 0xFFFFFFFFu;
// A command line longer than this is a runaway count.
const uint32_t MAX_ACTOR_ARGUMENTS = 65536;

actor *self(JSContext *ctx) { return context_actor(ctx); }

// An actor id as text. Ids are ASCII, so an ASCII one-byte string, whose
// characters are already NUL-terminated, is read in place; any other value
// is converted as JS_ToCString converts it. Null text: the exception is
// pending.
struct id_text {
  JSContext *ctx;
  const char *text = nullptr;
  bool converted = false;

  // Text read in place is borrowed from v, so v must outlive this object. A single character of
  // 0x80 or above forces the conversion, because its Latin-1 byte is not valid UTF-8.
  id_text(JSContext *c, JSValueConst v) : ctx(c) {
    uint32_t len;
    const uint8_t *chars = JS_StringLatin1(v, &len);
    bool ascii = chars != nullptr;
    for (uint32_t i = 0; ascii && i < len; i++) ascii = chars[i] < 0x80;
    if (ascii) {
      text = reinterpret_cast<const char *>(chars);
      return;
    }
    text = JS_ToCString(ctx, v);
    converted = true;
  }
  ~id_text() {
    if (converted) JS_FreeCString(ctx, text);
  }
  // A copy would free the same converted text twice.
  id_text(const id_text &) = delete;
  id_text &operator=(const id_text &) = delete;
};

// The handler is the second argument; a call without it resets the handler to undefined.
JSValue js_os_on(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  actor *a = self(ctx);
  JS_FreeValue(ctx, a->core.exception_handler);
  a->core.exception_handler = JS_DupValue(ctx, argc > 1 ? argv[1] : JS_UNDEFINED);
  return JS_UNDEFINED;
}

JSValue js_os_createactor(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  JSValueConst list = argc > 0 ? argv[0] : JS_UNDEFINED;
  JSValue lenv = JS_GetPropertyStr(ctx, list, "length");
  uint32_t len = 0;
  // A missing length property is undefined and converts to 0, while a length of -1 becomes
  // 4294967295 and fails the limit below.
  int bad = JS_IsException(lenv) || JS_ToUint32(ctx, &len, lenv);
  JS_FreeValue(ctx, lenv);
  if (bad) return JS_EXCEPTION;
  if (len > MAX_ACTOR_ARGUMENTS)
    return JS_ThrowRangeError(ctx, "createactor takes at most %u arguments", MAX_ACTOR_ARGUMENTS);
  // The extra zeroed slot leaves a null after the last argument: three arguments give four slots,
  // with args[3] null.
  char **args = static_cast<char **>(calloc(static_cast<size_t>(len) + 1, sizeof(char *)));
  for (uint32_t i = 0; i < len; i++) {
    JSValue v = JS_GetPropertyUint32(ctx, list, i);
    const char *s = JS_IsException(v) ? nullptr : JS_ToCString(ctx, v);
    JS_FreeValue(ctx, v);
    // Slots 0 to i - 1 hold copies by now, so they are freed before the pending exception is
    // passed on.
    if (!s) {
      for (uint32_t j = 0; j < i; j++) free(args[j]);
      free(args);
      return JS_EXCEPTION;
    }
    args[i] = strdup(s);
    JS_FreeCString(ctx, s);
  }
  create_actor(static_cast<int>(len), args);
  return JS_UNDEFINED;
}

JSValue js_os_mailbox_push(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (argc < 2) return JS_ThrowInternalError(ctx, "Need an actor and a message");
  if (!JS_IsObject(argv[1])) return JS_ThrowInternalError(ctx, "Object to push must be an object.");
  actor *to = nullptr;
  {
    id_text id(ctx, argv[0]);
    if (!id.text) return JS_EXCEPTION;
    // One look-up: the record is held until the message is in its mailbox.
    to = get_actor(id.text);
  }
  if (!to) return JS_ThrowInternalError(ctx, "No mailbox found for given ID");
  // Encoding follows the look-up, so an unknown id fails without that work. From here on each exit
  // must release the record.
  uint64_t *words = value2wota_or_throw(ctx, argv[1], nullptr);
  if (!words) {
    actor_release(to);
    return JS_EXCEPTION;
  }
  const char *err = send_to_actor(to, words);
  actor_release(to);
  // A refused message is still owned here and must be freed; after a successful send the words are
  // no longer this function's to free.
  if (err) {
    free(words);
    return JS_ThrowInternalError(ctx, "Could not send message: %s", err);
  }
  return JS_UNDEFINED;
}

JSValue js_os_mailbox_exist(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  id_text id(ctx, argc > 0 ? argv[0] : JS_UNDEFINED);
  if (!id.text) return JS_EXCEPTION;
  return JS_NewBool(ctx, actor_exists(id.text));
}

JSValue js_os_delay(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (argc < 1 || !JS_IsFunction(ctx, argv[0])) return JS_ThrowReferenceError(ctx, "Argument must be a function.");
  double seconds = NAN;
  // Conversion can run script code through valueOf, so it happens before the lock is taken.
  if (argc > 1 && JS_ToFloat64(ctx, &seconds, argv[1])) return JS_EXCEPTION;
  actor *a = self(ctx);
  SDL_LockMutex(a->message_lock);
  // Zero and negative delays go straight to the event queue. An omitted delay is NaN, for which
  // this test is false, so it takes the timer path.
  if (seconds <= 0) {
    a->event_queue.push_back(JS_DupValue(ctx, argv[0]));
    SDL_UnlockMutex(a->message_lock);
    return JS_NewInt32(ctx, -1);
  }
  uint32_t id = arm_delay_timer(a, seconds_to_ns(seconds), JS_DupValue(ctx, argv[0]));
  SDL_UnlockMutex(a->message_lock);
  return JS_NewUint32(ctx, id);
}

JSValue js_os_removetimer(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  uint32_t id = 0;
  if (JS_ToUint32(ctx, &id, argc > 0 ? argv[0] : JS_UNDEFINED)) return JS_EXCEPTION;
  if (id == QUEUED_AT_ONCE) return JS_UNDEFINED;
  cancel_delay_timer(self(ctx), id);
  return JS_UNDEFINED;
}

JSValue js_os_register_actor(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  const char *id = JS_ToCString(ctx, argc > 0 ? argv[0] : JS_UNDEFINED);
  if (!id) return JS_EXCEPTION;
  actor *a = self(ctx);
  bool main_flag = argc > 2 && JS_ToBool(ctx, argv[2]);
  const char *err = register_actor(id, a, main_flag);
  JS_FreeCString(ctx, id);
  // A failed registration leaves the previous message handler and context in place.
  if (err) return JS_ThrowInternalError(ctx, "Could not register actor: %s", err);
  JS_FreeValue(ctx, a->message_handler);
  a->message_handler = JS_DupValue(ctx, argc > 1 ? argv[1] : JS_UNDEFINED);
  a->context = ctx;
  return JS_UNDEFINED;
}

JSValue js_os_unneeded(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  actor *a = self(ctx);
  double seconds = NAN;
  bool is_fn = argc > 0 && JS_IsFunction(ctx, argv[0]);
  // A conversion that throws leaves the old handler and delay untouched. Without a function as
  // first argument the delay is not read at all.
  if (is_fn && argc > 1 && JS_ToFloat64(ctx, &seconds, argv[1])) return JS_EXCEPTION;
  SDL_LockMutex(a->message_lock);
  JS_FreeValue(ctx, a->unneeded_handler);
  if (is_fn) {
    a->unneeded_handler = JS_DupValue(ctx, argv[0]);
    a->unneeded_delay = seconds;
  } else {
    a->unneeded_handler = JS_UNDEFINED;
  }
  cancel_idle_timer(a);
  bool destroy = a->destroy_requested;
  SDL_UnlockMutex(a->message_lock);
  // A destroy asked for in this turn is carried out when the turn ends, never
  // from inside the script that is running.
  if (!destroy) set_actor_state(a);
  return JS_UNDEFINED;
}

// Sets a flag and returns, so the calling script carries on after this call.
JSValue js_os_destroy(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  actor *a = self(ctx);
  SDL_LockMutex(a->message_lock);
  a->destroy_requested = 1;
  SDL_UnlockMutex(a->message_lock);
  return JS_UNDEFINED;
}

JSValue js_os_ioactor(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  const char *id = runtime().io_actor_id;
  return JS_NewString(ctx, id ? id : "");
}

}  // namespace

// The numbers are the functions' script-visible lengths, not limits: register_actor states 2 but
// also reads a third argument, the main flag.
const js_function_entry os_actor_functions[] = {
    {"on", 2, js_os_on},
    {"createactor", 1, js_os_createactor},
    {"mailbox_push", 2, js_os_mailbox_push},
    {"mailbox_exist", 1, js_os_mailbox_exist},
    {"delay", 2, js_os_delay},
    {"removetimer", 1, js_os_removetimer},
    {"register_actor", 2, js_os_register_actor},
    {"unneeded", 2, js_os_unneeded},
    {"destroy", 0, js_os_destroy},
    {"ioactor", 0, js_os_ioactor},
};
// Counted here because os.h declares the array without its size, so sizeof cannot work on it
// elsewhere.
const size_t os_actor_function_count = sizeof os_actor_functions / sizeof os_actor_functions[0];
