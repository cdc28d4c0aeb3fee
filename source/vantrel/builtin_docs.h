// The documentation of the script built-ins, kept once per process.
#pragma once
#include "script_engine/quickjs_additions.h"

// Gives the built-in functions their texts under the context's
// documentation symbol, each as it is made. Undefined, or an exception.
JSValue document_builtins(JSContext *ctx);
