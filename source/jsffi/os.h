#pragma once
#include "host/funclist.h"

// make_transform and clean_transforms, first in the os list.
extern const js_function_entry os_transform_functions[];
extern const size_t os_transform_function_count;
extern const js_function_entry os_actor_functions[];
extern const size_t os_actor_function_count;
extern const js_function_entry os_system_functions[];
extern const size_t os_system_function_count;
extern const js_accessor_entry os_trace_accessor[];
extern const js_function_entry os_process_functions[];
extern const size_t os_process_function_count;

// Fills an object with the os module's members.
void install_os_members(JSContext *ctx, JSValueConst obj);
