// The io module: the virtual file system (PhysicsFS) for scripts, and the
// PHYSFS_File class that io.open hands out.
#pragma once
#include <physfs.h>
#include "quickjs.h"

extern JSClassID js_PHYSFS_File_id;

JSValue PHYSFS_File2js(JSContext *ctx, PHYSFS_File *file);
// The file of an open PHYSFS_File object; null for any other value or a closed file.
PHYSFS_File *js2PHYSFS_File(JSContext *ctx, JSValueConst v);
void PHYSFS_File_free(JSRuntime *rt, PHYSFS_File *file);
void js_PHYSFS_File_finalizer(JSRuntime *rt, JSValue val);
// Registers the class with ctx's runtime and gives ctx its prototype with
// the file methods, published as vantrel.c_types.PHYSFS_File when that
// object exists. Does nothing the second time for the same context.
void PHYSFS_File_register(JSContext *ctx);

// The module object with its 20 functions.
JSValue js_io_use(JSContext *ctx);
