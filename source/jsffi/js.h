// The js module: memory figures and limits, garbage collection, evaluation,
// engine dumps and the cycle hook of the calling actor's runtime.
#pragma once
#include <cstddef>
#include "quickjs.h"

// The slot-2 hook: calls the actor's cycle_hook function with fn.
void cycle_hook_call(JSContext *ctx, JSValue fn);

// Bytes of stack the calling thread can give a runtime entered here, less a
// margin for native code below the engine's last check.
size_t thread_stack_budget();
