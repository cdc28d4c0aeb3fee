// The os module: its member list in the module's order.
#include "jsffi/modules.h"
#include "jsffi/os.h"

// Fills an object from the five tables declared in os.h. The trace accessor is set between the
// system and process functions, so the sequence of calls here is the member order.
void install_os_members(JSContext *ctx, JSValueConst obj) {
  set_functions(ctx, obj, os_transform_functions, os_transform_function_count);
  set_functions(ctx, obj, os_system_functions, os_system_function_count);
  set_accessors(ctx, obj, os_trace_accessor, 1);
  set_functions(ctx, obj, os_process_functions, os_process_function_count);
  set_functions(ctx, obj, os_actor_functions, os_actor_function_count);
}

JSValue js_os_use(JSContext *ctx) {
  JSValue obj = JS_NewObject(ctx);
  install_os_members(ctx, obj);
  return obj;
}
