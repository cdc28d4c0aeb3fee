// The time module's native part (now, computer_dst, computer_zone).
#pragma once
#include "quickjs.h"

JSValue js_time_use(JSContext *ctx);
