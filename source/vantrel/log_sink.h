// The process's log file, shared by every actor.
#pragma once
#include <cstddef>
#include "quickjs.h"

// Appends a whole record, opening the file on first use; false when the log
// file cannot be written. An empty record only opens it.
bool log_sink_write(const char *text, size_t len);
// console.write_log (text): the same for scripts; without a text it only opens.
JSValue js_console_write_log(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv);
