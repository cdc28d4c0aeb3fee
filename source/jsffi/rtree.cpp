// Binding of the rtree class. Each entry holds a separately allocated copy
// of a script value that owns one reference.
#include "host/funclist.h"
#include "host/args.h"
#include <new>
#include <vector>
#include "jsffi/classes.h"
#include "host/convert.h"
#include "rtree/rtree_index.h"
#include "host/exception.h"
#include "jsffi/graphics/functions.h"

// Shared by the finalizer, the marker and the unwrapping functions, which use this id to tell an
// rtree object from other objects.
JSClassID js_rtree_id = 0;

namespace {

// Returning true keeps the scan going. The push cannot allocate, because stored_values reserves
// room for rtree_size entries first.
bool collect_value(void *value, void *env) {
  static_cast<std::vector<JSValue *> *>(env)->push_back(static_cast<JSValue *>(value));
  return true;
}

// False when out of memory.
bool stored_values(const rtree *t, std::vector<JSValue *> &values) {
  try {
    // Reserving here keeps a failed allocation inside this try block. Otherwise a push could throw
    // from within the scan callback, halfway through the tree.
    values.reserve(rtree_size(t));
  } catch (const std::bad_alloc &) {
    return false;
  }
  rtree_scan(t, collect_value, &values);
  return true;
}

// The reference is dropped before the storage that holds it, since JS_FreeValueRT reads the value
// from v. The tree still holds the dangling pointer afterwards, so rtree_destroy must follow
// without another look at the entries.
bool release_value(void *value, void *env) {
  auto *rt = static_cast<JSRuntime *>(env);
  auto *v = static_cast<JSValue *>(value);
  JS_FreeValueRT(rt, *v);
  js_free_rt(rt, v);
  return true;
}

}  // namespace

// Only finalizers run while the values are released, and they never reach
// the tree, so releasing during the scan is safe and needs no memory.
void rtree_free(JSRuntime *rt, rtree *t) {
  if (!t) return;
  rtree_scan(t, release_value, rt);
  rtree_destroy(t);
}

// Runs without a context, so the release path down to release_value works from the runtime alone.
void js_rtree_finalizer(JSRuntime *rt, JSValue v) {
  auto *t = static_cast<rtree *>(JS_GetOpaque(v, js_rtree_id));
  report_release(t, "rtree");
  rtree_free(rt, t);
}

// Gives null for a value of another class and throws nothing, unlike this_of, whose null the
// methods below answer with JS_EXCEPTION.
rtree *js2rtree(JSContext *ctx, JSValueConst v) { return static_cast<rtree *>(JS_GetOpaque(v, js_rtree_id)); }

JSValue rtree2js(JSContext *ctx, rtree *t) { return wrap_native(ctx, js_rtree_id, t, rtree_free, "rtree"); }

namespace {

struct mark_env {
  JSRuntime *rt;
  JS_MarkFunc *mark_func;
};

// Marks without changing ownership: the entry keeps its reference and its storage.
bool mark_value(void *value, void *env) {
  auto *m = static_cast<mark_env *>(env);
  JS_MarkValue(m->rt, *static_cast<JSValue *>(value), m->mark_func);
  return true;
}

}  // namespace

// The entries' references live in native memory, where the collector cannot find them by itself.
// An object that is stored in a tree and also refers to that tree forms a cycle, which would never
// be freed without this.
void js_rtree_mark(JSRuntime *rt, JSValueConst val, JS_MarkFunc *mark_func) {
  rtree *t = static_cast<rtree *>(JS_GetOpaque(val, js_rtree_id));
  if (!t) return;
  mark_env env = {rt, mark_func};
  rtree_scan(t, mark_value, &env);
}

namespace {

rtree_box rect_box(SDL_FRect r) { return rtree_box_of(r.x, r.y, r.w, r.h); }

// The box of the value's current rect; an object without one is the unit rect.
rtree_box box_of_object(JSContext *ctx, JSValueConst obj) {
  JSValue rect = js_getproperty(ctx, obj, "rect");
  SDL_FRect r = js2rect(ctx, rect);
  JS_FreeValue(ctx, rect);
  return rect_box(r);
}

// A new array of the stored values, each with a new reference.
template <typename P>
JSValue values_array(JSContext *ctx, const std::vector<P *> &values) {
  JSValue arr = JS_NewArray(ctx);
  if (JS_IsException(arr)) return arr;
  for (size_t i = 0; i < values.size(); i++) {
    JSValue v = JS_DupValue(ctx, *static_cast<JSValue *>(values[i]));
    if (JS_SetPropertyUint32(ctx, arr, static_cast<uint32_t>(i), v) < 0) {
      JS_FreeValue(ctx, arr);
      return JS_EXCEPTION;
    }
  }
  return arr;
}

// Stores a copy of the value under the rect it has now; a later change of obj.rect does not move
// the entry. There is no check for duplicates here, so adding one object twice allocates two
// entries with a reference each.
JSValue js_rtree_add(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  rtree *t = this_of<rtree>(ctx, self, js_rtree_id);
  if (!t) return JS_EXCEPTION;
  JSValueConst obj = arg(argc, argv, 0);
  rtree_box box = box_of_object(ctx, obj);
  auto *value = static_cast<JSValue *>(js_malloc(ctx, sizeof(JSValue)));
  if (!value) return JS_EXCEPTION;
  *value = JS_DupValue(ctx, obj);
  // The tree takes over the pointer only on success. On failure both the new reference and the
  // storage still belong to this function.
  if (!rtree_insert(t, box, value)) {
    JS_FreeValue(ctx, *value);
    js_free(ctx, value);
    return JS_ThrowOutOfMemory(ctx);
  }
  return JS_UNDEFINED;
}

struct same_value_env {
  JSContext *ctx;
  JSValueConst wanted;
};

// Identity test for the removal, needed because different objects can have equal boxes.
bool is_same_value(void *value, void *env) {
  auto *e = static_cast<same_value_env *>(env);
  return JS_SameValue(e->ctx, *static_cast<JSValue *>(value), e->wanted);
}

// The search box comes from the object's rect at this moment, not from the one it was added with.
// At most one entry is released, and a value that is not found gives undefined just like one that
// was removed.
JSValue js_rtree_delete(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  rtree *t = this_of<rtree>(ctx, self, js_rtree_id);
  if (!t) return JS_EXCEPTION;
  JSValueConst obj = arg(argc, argv, 0);
  rtree_box box = box_of_object(ctx, obj);
  same_value_env env = {ctx, obj};
  void *removed = nullptr;
  rtree_remove_result r = rtree_remove_first(t, box, is_same_value, &env, &removed);
  if (r == RTREE_OUT_OF_MEMORY) return JS_ThrowOutOfMemory(ctx);
  if (r == RTREE_REMOVED) {
    auto *v = static_cast<JSValue *>(removed);
    // The entry has left the tree by now, so whatever this release sets off cannot meet it there.
    // The value goes before its storage, as in release_value.
    JS_FreeValue(ctx, *v);
    js_free(ctx, v);
  }
  return JS_UNDEFINED;
}

JSValue js_rtree_query(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  rtree *t = this_of<rtree>(ctx, self, js_rtree_id);
  if (!t) return JS_EXCEPTION;
  rtree_box box = rect_box(js2rect(ctx, arg(argc, argv, 0)));
  std::vector<void *> found;
  if (!rtree_query(t, box, found)) return JS_ThrowOutOfMemory(ctx);
  // The found pointers still belong to the tree; values_array takes new references and leaves the
  // entries alone.
  return values_array(ctx, found);
}

JSValue js_rtree_size(JSContext *ctx, JSValueConst self, int, JSValueConst *) {
  rtree *t = this_of<rtree>(ctx, self, js_rtree_id);
  if (!t) return JS_EXCEPTION;
  return number2js(ctx, static_cast<double>(rtree_size(t)));
}

// The callback may add or delete entries, which frees their storage: it is
// called on a snapshot that holds its own references.
JSValue js_rtree_for_each(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  rtree *t = this_of<rtree>(ctx, self, js_rtree_id);
  if (!t) return JS_EXCEPTION;
  JSValueConst fn = arg(argc, argv, 0);
  std::vector<JSValue *> stored;
  std::vector<JSValue> snapshot;
  if (!stored_values(t, stored)) return JS_ThrowOutOfMemory(ctx);
  try {
    // Room is made before the first reference is taken, so no push_back can throw and leak the
    // values already duplicated.
    snapshot.reserve(stored.size());
  } catch (const std::bad_alloc &) {
    return JS_ThrowOutOfMemory(ctx);
  }
  for (JSValue *v : stored) snapshot.push_back(JS_DupValue(ctx, *v));
  for (JSValue &v : snapshot) {
    // The callback gets the value as its one argument and undefined as this. The loop does not
    // look at the outcome, so a throwing callback does not end the walk. Entries deleted meanwhile
    // are still visited, and those added meanwhile are not.
    uncaught_exception(ctx, JS_Call(ctx, fn, JS_UNDEFINED, 1, &v));
    JS_FreeValue(ctx, v);
  }
  return JS_UNDEFINED;
}

struct find_env {
  JSContext *ctx;
  JSValueConst wanted;
  bool found;
};

// Returns false on a match to end the scan. Were it to go on, the next entry would overwrite found
// with false.
bool keep_looking(void *value, void *env) {
  auto *e = static_cast<find_env *>(env);
  e->found = JS_SameValue(e->ctx, *static_cast<JSValue *>(value), e->wanted);
  return !e->found;
}

// Compares values and ignores rects, so an object is found even if its rect has changed since it
// was added. The price is a walk over the entries, not an indexed lookup.
JSValue js_rtree_has(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  rtree *t = this_of<rtree>(ctx, self, js_rtree_id);
  if (!t) return JS_EXCEPTION;
  find_env env = {ctx, arg(argc, argv, 0), false};
  rtree_scan(t, keep_looking, &env);
  return JS_NewBool(ctx, env.found);
}

JSValue js_rtree_values(JSContext *ctx, JSValueConst self, int, JSValueConst *) {
  rtree *t = this_of<rtree>(ctx, self, js_rtree_id);
  if (!t) return JS_EXCEPTION;
  std::vector<JSValue *> stored;
  if (!stored_values(t, stored)) return JS_ThrowOutOfMemory(ctx);
  return values_array(ctx, stored);
}

}  // namespace

JSValue js_make_rtree(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  rtree *t = rtree_new();
  if (!t) return JS_ThrowOutOfMemory(ctx);
  return rtree2js(ctx, t);
}

namespace {

// The null setter makes size read-only.
const js_member_entry RTREE_MEMBERS[] = {
    js_method("add", 1, js_rtree_add),
    js_method("delete", 1, js_rtree_delete),
    js_method("query", 1, js_rtree_query),
    js_getset("size", js_rtree_size, nullptr),
    js_method("forEach", 1, js_rtree_for_each),
    js_method("has", 1, js_rtree_has),
    js_method("values", 0, js_rtree_values),
};

}  // namespace

const native_class rtree_class = {"rtree", &js_rtree_id, js_rtree_finalizer, js_rtree_mark,
                                  {RTREE_MEMBERS, std::size(RTREE_MEMBERS)}};
