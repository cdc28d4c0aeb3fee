// The miniz module: compress and decompress zlib streams, read zip archives
// held in ArrayBuffers and write zip archives to host files.
#pragma once
#include "quickjs.h"

extern JSClassID js_reader_id;
extern JSClassID js_writer_id;

// The module object; registers the "zip reader" and "zip writer" classes.
JSValue js_miniz_use(JSContext *ctx);
// Registers the module object as a script-engine module exporting `default`.
JSModuleDef *js_init_module_miniz(JSContext *ctx, const char *module_name);
// Finishes every zip writer made in ctx, so its archive is complete on disk.
// Call it before the context is freed; the writers then refuse new entries.
void miniz_close_writers(JSContext *ctx);
// Finishes every open zip writer of the process; also run at exit.
void miniz_close_all_writers();
