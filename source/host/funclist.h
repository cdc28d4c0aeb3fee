// Function lists for native modules and prototypes. QuickJS's list macros
// rely on C designated initialisers that C++20 rejects, so we keep our own.
#pragma once
#include <cstddef>
#include "quickjs.h"

struct js_function_entry {
  const char *name;
  int length;
  JSCFunction *fn;
};

struct js_accessor_entry {
  const char *name;
  JSCFunction *getter;
  JSCFunction *setter;
};

// Property flags of the host's own module functions.
const int FUNCTION_FLAGS = JS_PROP_WRITABLE | JS_PROP_ENUMERABLE | JS_PROP_CONFIGURABLE;

JSValue function_value(JSContext *ctx, const js_function_entry &f);
void set_functions(JSContext *ctx, JSValueConst obj, const js_function_entry *list, size_t n,
                   int flags = FUNCTION_FLAGS);
// For script-engine modules made of a function list: the exports to declare
// when the module is made, and their values when it is initialised.
int declare_function_exports(JSContext *ctx, JSModuleDef *m, const js_function_entry *list, size_t n);
int set_function_exports(JSContext *ctx, JSModuleDef *m, const js_function_entry *list, size_t n);
void set_accessors(JSContext *ctx, JSValueConst obj, const js_accessor_entry *list, size_t n,
                   int flags = JS_PROP_CONFIGURABLE);

template <size_t N>
void set_functions(JSContext *ctx, JSValueConst obj, const js_function_entry (&list)[N],
                   int flags = FUNCTION_FLAGS) {
  set_functions(ctx, obj, list, N, flags);
}

template <size_t N>
int declare_function_exports(JSContext *ctx, JSModuleDef *m, const js_function_entry (&list)[N]) {
  return declare_function_exports(ctx, m, list, N);
}

template <size_t N>
int set_function_exports(JSContext *ctx, JSModuleDef *m, const js_function_entry (&list)[N]) {
  return set_function_exports(ctx, m, list, N);
}

template <size_t N>
void set_accessors(JSContext *ctx, JSValueConst obj, const js_accessor_entry (&list)[N],
                   int flags = JS_PROP_CONFIGURABLE) {
  set_accessors(ctx, obj, list, N, flags);
}

// A prototype member: a function when fn is set, else an accessor. One list
// keeps the members in their specified order.
struct js_member_entry {
  const char *name;
  int length;
  JSCFunction *fn;
  JSCFunction *getter;
  JSCFunction *setter;
};

constexpr js_member_entry js_method(const char *name, int length, JSCFunction *fn) {
  return {name, length, fn, nullptr, nullptr};
}
constexpr js_member_entry js_getset(const char *name, JSCFunction *getter, JSCFunction *setter) {
  return {name, 0, nullptr, getter, setter};
}

struct js_member_list {
  const js_member_entry *entries;
  size_t count;
};

void set_members(JSContext *ctx, JSValueConst obj, js_member_list list, int function_flags = FUNCTION_FLAGS,
                 int accessor_flags = JS_PROP_CONFIGURABLE);
