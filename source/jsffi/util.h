// The util module's native part: guid and insertion_sort.
#pragma once
#include "quickjs.h"

JSValue js_util_use(JSContext *ctx);
