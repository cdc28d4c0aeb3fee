// The io module: the virtual file system (PhysicsFS) for scripts. Its file
// objects are of the PHYSFS_File class (jsffi/classes.h).
#pragma once
#include "host/funclist.h"
#include "quickjs.h"

// Closes the object's file now; its finalizer then has nothing left to close.
void PHYSFS_File_close(JSValueConst obj);

