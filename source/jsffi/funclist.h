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

void set_functions(JSContext *ctx, JSValueConst obj, const js_function_entry *list, size_t n,
                   int flags = FUNCTION_FLAGS);
void set_accessors(JSContext *ctx, JSValueConst obj, const js_accessor_entry *list, size_t n,
                   int flags = JS_PROP_CONFIGURABLE);

template <size_t N>
void set_functions(JSContext *ctx, JSValueConst obj, const js_function_entry (&list)[N],
                   int flags = FUNCTION_FLAGS) {
  set_functions(ctx, obj, list, N, flags);
}

template <size_t N>
void set_accessors(JSContext *ctx, JSValueConst obj, const js_accessor_entry (&list)[N],
                   int flags = JS_PROP_CONFIGURABLE) {
  set_accessors(ctx, obj, list, N, flags);
}
