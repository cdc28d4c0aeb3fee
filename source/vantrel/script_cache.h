// Compiled scripts kept for the process: every actor boots through the same
// core scripts, and reading their bytecode is far cheaper than compiling.
#pragma once
#include <cstddef>
#include "quickjs.h"

// Evaluates source as a global strict-mode script under the file name,
// compiling a text only the first time the process sees it with that name.
// Positions are reported from byte `origin` of the source on (a wrapper of
// the file's text before it shifts none).
JSValue eval_cached(JSContext *ctx, const char *file, const char *source, size_t len, size_t origin = 0);
// vantrel.eval_script (file, source, origin): the same for scripts.
JSValue js_vantrel_eval_script(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv);
