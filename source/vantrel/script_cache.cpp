#include "vantrel/script_cache.h"
#include <mutex>
#include <string>
#include <unordered_map>
#include "host/args.h"
#include "host/convert.h"
#include "script_engine/quickjs_additions.h"

namespace {

// Beyond this much bytecode new texts are compiled every time, so a game
// that evaluates endless distinct texts cannot grow the cache without end.
const size_t CACHE_LIMIT_BYTES = 64u << 20;
const int EVAL_FLAGS = JS_EVAL_TYPE_GLOBAL | JS_EVAL_FLAG_STRICT;

struct script_cache {
  std::mutex lock;
  // Key: the file name, a zero byte, the source text.
  std::unordered_map<std::string, std::string> bytecode;
  size_t bytes = 0;
};

// Never destroyed: actors boot until the process ends.
script_cache &cache() {
  static script_cache *c = new script_cache;
  return *c;
}

std::string cache_key(const char *file, const char *source, size_t len, size_t origin) {
  std::string key(file);
  key.push_back('\0');
  key.append(std::to_string(origin));
  key.push_back('\0');
  key.append(source, len);
  return key;
}

// Entries are never changed or removed and the cache is never destroyed, so
// the bytecode can be read after the lock is released, without a copy, and
// the functions read from it point into it for their source text and line
// tables rather than holding a copy each: most of what every actor's boot
// scripts would otherwise keep.
const std::string *lookup(const std::string &key) {
  script_cache &c = cache();
  std::lock_guard<std::mutex> hold(c.lock);
  auto hit = c.bytecode.find(key);
  return hit == c.bytecode.end() ? nullptr : &hit->second;
}

void store(std::string key, const uint8_t *data, size_t len) {
  script_cache &c = cache();
  std::lock_guard<std::mutex> hold(c.lock);
  if (c.bytes + len + key.size() > CACHE_LIMIT_BYTES || c.bytecode.count(key)) return;
  c.bytes += len + key.size();
  c.bytecode.emplace(std::move(key), std::string(reinterpret_cast<const char *>(data), len));
}

// Compiles, keeps the bytecode, and returns the compiled function.
JSValue compile_and_keep(JSContext *ctx, std::string key, const char *file, const char *source, size_t len,
                         size_t origin) {
  JSValue fn = JS_EvalFrom(ctx, source, len, origin, file, EVAL_FLAGS | JS_EVAL_FLAG_COMPILE_ONLY);
  if (JS_IsException(fn)) return fn;
  size_t size = 0;
  uint8_t *data = JS_WriteObject(ctx, &size, fn, JS_WRITE_OBJ_BYTECODE);
  if (data) {
    store(std::move(key), data, size);
    js_free(ctx, data);
  } else {
    JS_FreeValue(ctx, JS_GetException(ctx));
  }
  return fn;
}

}  // namespace

JSValue eval_cached(JSContext *ctx, const char *file, const char *source, size_t len, size_t origin) {
  std::string key = cache_key(file, source, len, origin);
  JSValue fn;
  if (const std::string *code = lookup(key))
    fn = JS_ReadObject(ctx, reinterpret_cast<const uint8_t *>(code->data()), code->size(),
                       JS_READ_OBJ_BYTECODE | JS_READ_OBJ_SHARED_DEBUG);
  else
    fn = compile_and_keep(ctx, std::move(key), file, source, len, origin);
  if (JS_IsException(fn)) return fn;
  return JS_EvalFunction(ctx, fn);
}

JSValue js_vantrel_eval_script(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  const char *file = JS_ToCString(ctx, argc > 0 ? argv[0] : JS_UNDEFINED);
  if (!file) return JS_EXCEPTION;
  size_t len = 0;
  const char *source = JS_ToCStringLen(ctx, &len, argc > 1 ? argv[1] : JS_UNDEFINED);
  if (!source) {
    JS_FreeCString(ctx, file);
    return JS_EXCEPTION;
  }
  // Where the file's own text starts, after the loader's wrapper.
  double origin = js2number(ctx, arg(argc, argv, 2));
  JSValue result = eval_cached(ctx, file, source, len, origin > 0 && origin < double(len) ? size_t(origin) : 0);
  JS_FreeCString(ctx, source);
  JS_FreeCString(ctx, file);
  return result;
}
