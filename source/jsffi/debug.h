// The debug module: call stack, frames, variables, functions and objects of
// the calling actor's context.
#pragma once
#include "quickjs.h"

JSValue js_debug_use(JSContext *ctx);
