// The module registry: the runtime's one way into the native modules. It
// fills a new actor's context and releases what modules keep for an actor.
#pragma once
#include "quickjs.h"

// Installs the globals and native modules of a new actor.
void ffi_load(JSContext *ctx);
// Sets vantrel.argv from the actor's arguments again, for an actor booted
// before it had them.
void ffi_set_argv(JSContext *ctx);
// Releases what every module keeps natively for the actor of ctx (open zip
// writers, transfers, watches...). The runtime calls it once, before it
// frees the actor's runtime.
void ffi_unload(JSContext *ctx);
// Stops what modules run for the whole process (the file watcher's
// thread...). The exit hook calls it once, after the last turn.
void ffi_exit();
