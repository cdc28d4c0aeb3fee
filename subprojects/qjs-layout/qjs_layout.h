// The layout module: box and flex layout of item trees held in
// layout_context objects, laid out by our box-layout engine.
#pragma once
#include "quickjs.h"

extern JSClassID js_layout_context_id;

// Frees the context's engine state, which lives in the actor's heap.
void js_layout_finalizer(JSRuntime *rt, JSValue v);
// The module object {make_context, behave, contain}; registers the
// layout_context class in the calling context the first time.
JSValue js_layout_use(JSContext *ctx);
// Registers the module object as a script-engine module exporting `default`.
JSModuleDef *js_init_module_layout(JSContext *ctx, const char *module_name);
