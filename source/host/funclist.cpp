#include "host/funclist.h"
#include <cstring>
#include <mutex>
#include <unordered_map>
#include "script_engine/quickjs_additions.h"

namespace {

// A module's functions are made when a script first reaches them, as the
// engine makes its own built-in functions: until then the property holds the
// engine's entry for it. To scripts it is an ordinary data property (reading
// it, its descriptor or the object's keys looks the same), but an actor pays
// only for the functions it uses. The engine keeps pointing at the entries,
// so each is made once per process and never freed.
struct lazy_key {
  const char *name;
  JSCFunction *fn;
  int length;
  int flags;
  bool operator==(const lazy_key &o) const {
    return name == o.name && fn == o.fn && length == o.length && flags == o.flags;
  }
};

struct lazy_key_hash {
  size_t operator()(const lazy_key &k) const {
    return std::hash<const void *>()(k.name) * 31 + std::hash<const void *>()(reinterpret_cast<const void *>(k.fn)) +
           static_cast<size_t>(k.length * 7 + k.flags);
  }
};

struct lazy_entries {
  std::mutex lock;
  std::unordered_map<lazy_key, JSCFunctionListEntry *, lazy_key_hash> made;
  std::unordered_multimap<JSCFunction *, const JSCFunctionListEntry *> by_function;
};

lazy_entries &entries();

// The entry a function was made from, for the engine's compaction.
const JSCFunctionListEntry *entry_made(JSCFunction *fn, int length, int flags, const char *name) {
  lazy_entries &all = entries();
  std::lock_guard<std::mutex> hold(all.lock);
  auto range = all.by_function.equal_range(fn);
  for (auto it = range.first; it != range.second; ++it) {
    const JSCFunctionListEntry *e = it->second;
    if (e->u.func.length == length && e->prop_flags == flags && strcmp(e->name, name) == 0) return e;
  }
  return nullptr;
}

// Never destroyed: the engine reads the entries until the process ends.
lazy_entries &entries() {
  static lazy_entries *e = [] {
    JS_SetListEntryFinder(entry_made);
    return new lazy_entries;
  }();
  return *e;
}

const JSCFunctionListEntry *entry_for(const js_function_entry &f, int flags) {
  lazy_entries &all = entries();
  lazy_key key = {f.name, f.fn, f.length, flags};
  std::lock_guard<std::mutex> hold(all.lock);
  JSCFunctionListEntry *&e = all.made[key];
  if (!e) {
    e = new JSCFunctionListEntry{};
    e->name = f.name;
    e->prop_flags = static_cast<uint8_t>(flags);
    e->def_type = JS_DEF_CFUNC;
    e->u.func.length = static_cast<uint8_t>(f.length);
    e->u.func.cproto = JS_CFUNC_generic;
    e->u.func.cfunc.generic = f.fn;
    all.by_function.emplace(f.fn, e);
  }
  return e;
}

// Accessors are made when first used, the same way; one record per
// accessor for the process.
struct accessor_key {
  const char *name;
  JSCFunction *getter;
  JSCFunction *setter;
  bool operator==(const accessor_key &o) const { return name == o.name && getter == o.getter && setter == o.setter; }
};

struct accessor_key_hash {
  size_t operator()(const accessor_key &k) const {
    return std::hash<const void *>()(k.name) * 31 + std::hash<const void *>()(reinterpret_cast<const void *>(k.getter)) * 7 +
           std::hash<const void *>()(reinterpret_cast<const void *>(k.setter));
  }
};

struct lazy_accessors {
  std::mutex lock;
  std::unordered_map<accessor_key, js_lazy_accessor *, accessor_key_hash> made;
};

lazy_accessors &accessors() {
  static lazy_accessors *a = new lazy_accessors;
  return *a;
}

js_lazy_accessor *accessor_for(const js_accessor_entry &entry) {
  lazy_accessors &all = accessors();
  accessor_key key = {entry.name, entry.getter, entry.setter};
  std::lock_guard<std::mutex> hold(all.lock);
  js_lazy_accessor *&a = all.made[key];
  if (!a) a = new js_lazy_accessor{{nullptr, nullptr}, entry.name, entry.getter, entry.setter};
  return a;
}

// An entry can stand in for the function only on an object that does not
// have the property yet (the engine refuses to put one over another).
bool can_defer(JSContext *ctx, JSValueConst obj, const js_function_entry &f, int flags) {
  if (!JS_IsObject(obj) || f.length < 0 || f.length > 255 || (flags & ~0xff)) return false;
  JSAtom atom = JS_NewAtom(ctx, f.name);
  if (atom == JS_ATOM_NULL) return false;
  int present = JS_GetOwnProperty(ctx, nullptr, obj, atom);
  JS_FreeAtom(ctx, atom);
  if (present < 0) JS_FreeValue(ctx, JS_GetException(ctx));
  return present == 0;
}

}  // namespace

JSValue function_value(JSContext *ctx, const js_function_entry &f) {
  return JS_NewCFunction2(ctx, f.fn, f.name, f.length, JS_CFUNC_generic, 0);
}

void set_functions(JSContext *ctx, JSValueConst obj, const js_function_entry *list, size_t n, int flags) {
  for (size_t i = 0; i < n; i++) {
    if (can_defer(ctx, obj, list[i], flags))
      JS_SetPropertyFunctionList(ctx, obj, entry_for(list[i], flags), 1);
    else
      JS_DefinePropertyValueStr(ctx, obj, list[i].name, function_value(ctx, list[i]), flags);
  }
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
    JS_DefineLazyAccessor(ctx, obj, atom, accessor_for(list[i]), flags);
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
