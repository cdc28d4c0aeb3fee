#include "host/funclist.h"

JSValue function_value(JSContext *ctx, const js_function_entry &f) {
  return JS_NewCFunction2(ctx, f.fn, f.name, f.length, JS_CFUNC_generic, 0);
}

void set_functions(JSContext *ctx, JSValueConst obj, const js_function_entry *list, size_t n, int flags) {
  for (size_t i = 0; i < n; i++) JS_DefinePropertyValueStr(ctx, obj, list[i].name, function_value(ctx, list[i]), flags);
}

int declare_function_exports(JSContext *ctx, JSModuleDef *m, const js_function_entry *list, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (JS_AddModuleExport(ctx, m, list[i].name) < 0) return -1;
  return 0;
}

int set_function_exports(JSContext *ctx, JSModuleDef *m, const js_function_entry *list, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (JS_SetModuleExport(ctx, m, list[i].name, function_value(ctx, list[i])) < 0) return -1;
  return 0;
}

void set_accessors(JSContext *ctx, JSValueConst obj, const js_accessor_entry *list, size_t n, int flags) {
  for (size_t i = 0; i < n; i++) {
    JSAtom atom = JS_NewAtom(ctx, list[i].name);
    JSValue get = list[i].getter ? JS_NewCFunction2(ctx, list[i].getter, list[i].name, 0, JS_CFUNC_generic, 0)
                                 : JS_UNDEFINED;
    JSValue set = list[i].setter ? JS_NewCFunction2(ctx, list[i].setter, list[i].name, 1, JS_CFUNC_generic, 0)
                                 : JS_UNDEFINED;
    JS_DefinePropertyGetSet(ctx, obj, atom, get, set, flags);
    JS_FreeAtom(ctx, atom);
  }
}

void set_members(JSContext *ctx, JSValueConst obj, js_member_list list, int function_flags, int accessor_flags) {
  for (size_t i = 0; i < list.count; i++) {
    const js_member_entry &m = list.entries[i];
    if (m.fn) {
      js_function_entry f = {m.name, m.length, m.fn};
      set_functions(ctx, obj, &f, 1, function_flags);
    } else {
      js_accessor_entry a = {m.name, m.getter, m.setter};
      set_accessors(ctx, obj, &a, 1, accessor_flags);
    }
  }
}
