// What the host library reads of an actor: the lock its script values live
// under and the handler of its uncaught exceptions. An actor context's
// opaque pointer is its core; the runtime's own record lies behind `record`.
#pragma once
#include <SDL3/SDL_mutex.h>
#include "quickjs.h"

struct actor_core {
  SDL_Mutex *script_lock = nullptr;
  JSValue exception_handler = JS_UNDEFINED;
  // The runtime's record that holds this core.
  void *record = nullptr;
};

// The core of ctx's actor; null for a context that belongs to no actor.
inline actor_core *context_core(JSContext *ctx) { return static_cast<actor_core *>(JS_GetContextOpaque(ctx)); }
