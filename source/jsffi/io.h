// The io module: the virtual file system (PhysicsFS) for scripts. Its file
// objects are of the PHYSFS_File class (jsffi/classes.h).
#pragma once
#include "jsffi/funclist.h"
#include "quickjs.h"

// The members of the PHYSFS_File prototype.
extern const js_member_list PHYSFS_File_members;

// The module object with its 20 functions.
JSValue js_io_use(JSContext *ctx);
