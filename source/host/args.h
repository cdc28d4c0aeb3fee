// Arguments of native calls: the i-th argument, text arguments and the
// native handle behind `this`.
#pragma once
#include <cstddef>
#include "quickjs.h"

// The i-th argument of a native call; undefined past those given.
inline JSValueConst arg(int argc, JSValueConst *argv, int i) { return i < argc ? argv[i] : JS_UNDEFINED; }

// A text argument; owns the converted string (UTF-8, len bytes before its
// terminator), null when the conversion threw.
struct text_arg {
  JSContext *ctx;
  size_t len = 0;
  const char *s;
  text_arg(JSContext *c, JSValueConst v) : ctx(c), s(JS_ToCStringLen(c, &len, v)) {}
  text_arg(const text_arg &) = delete;
  text_arg &operator=(const text_arg &) = delete;
  ~text_arg() { JS_FreeCString(ctx, s); }
};

// Optional text: undefined (or a missing argument) stays absent.
struct optional_text_arg {
  JSContext *ctx;
  const char *s;
  bool failed;
  optional_text_arg(JSContext *c, int argc, JSValueConst *argv, int i)
      : ctx(c), s(i < argc && !JS_IsUndefined(argv[i]) ? JS_ToCString(c, argv[i]) : nullptr),
        failed(i < argc && !JS_IsUndefined(argv[i]) && !s) {}
  optional_text_arg(const optional_text_arg &) = delete;
  optional_text_arg &operator=(const optional_text_arg &) = delete;
  ~optional_text_arg() { JS_FreeCString(ctx, s); }
};

// The handle of `this` for a method of class id, or null with an exception
// pending: the engine's TypeError for a value of another class, and for an
// object whose handle is gone, unless `closed` gives that case a
// ReferenceError of its own.
template <typename T>
T *this_of(JSContext *ctx, JSValueConst self, JSClassID id, const char *closed = nullptr) {
  if (closed && JS_GetClassID(self) == id) {
    T *p = static_cast<T *>(JS_GetOpaque(self, id));
    if (!p) JS_ThrowReferenceError(ctx, "%s", closed);
    return p;
  }
  return static_cast<T *>(JS_GetOpaque2(ctx, self, id));
}
