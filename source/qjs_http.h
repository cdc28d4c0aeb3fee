// The http module: GET transfers over libcurl's multi interface, moved on by
// poll and reported to their callbacks in the actor that made them.
#pragma once
#include "quickjs.h"

// The module object; the first use in an actor makes its transfer set.
JSValue js_http_use(JSContext *ctx);
// Registers the module object as a script-engine module exporting `default`.
JSModuleDef *js_init_module_http(JSContext *ctx, const char *module_name);
// Drops the transfers of the actor of ctx without calling anything, and its
// transfer set. Call it before the context is freed.
void http_release_transfers(JSContext *ctx);
// For tests only: certificates in this PEM file are trusted by transfers
// made after the call, in place of the system's; null restores those.
void http_trust_only_for_tests(const char *pem_file);
