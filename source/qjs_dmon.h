// File watching for scripts: one recursive watch of the working directory
// for the whole process, and one queue of its changes that any actor drains.
#pragma once
#include <cstddef>
#include "quickjs.h"

JSValue js_dmon_use(JSContext *ctx);
// Registers the module object as a script-engine module exporting `default`.
JSModuleDef *js_init_module_dmon(JSContext *ctx, const char *module_name);
// Stops the watch if the actor of ctx started it. Run before that actor's
// runtime is freed; queued changes stay for other actors to poll.
void dmon_release(JSContext *ctx);
// Stops the watch, whoever started it: the process is ending.
void dmon_stop_watch();
// How many unpolled changes are kept before new ones are dropped with a
// warning; tests lower it to see the warning.
void dmon_set_queue_limit(size_t limit);
