#pragma once
#include "quickjs.h"

#ifdef __cplusplus
extern "C" {
#endif

// Reports the pending exception of ctx, if any, through the actor's `os.on`
// handler or by printing it. Always consumes v. Returns 1 when nothing was
// pending, 0 when an exception was reported.
int uncaught_exception(JSContext *ctx, JSValue v);

#ifdef __cplusplus
}
#endif
