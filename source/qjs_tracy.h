// The tracy module: automatic zones through the script engine's call hooks,
// frame marks, messages and plots, all reported to the profiler core.
#pragma once
#include "quickjs.h"

JSValue js_tracy_use(JSContext *ctx);
JSModuleDef *js_init_module_tracy(JSContext *ctx, const char *module_name);
