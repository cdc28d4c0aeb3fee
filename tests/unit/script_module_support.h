// Script modules run in a real actor context the way the bootstrap's use
// runs them: the module section of the file (module_section of the shared
// script fixture) as a function whose `this` is the native module.
#pragma once
#include <fstream>
#include <sstream>
#include <string>
#include "../fixtures/ffi/actor_context.h"
#include "../support/script_test.h"

inline std::string read_source_file(const std::string &path) {
  std::ifstream in(std::string(VANTREL_SOURCE_DIR) + "/" + path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// What the bootstrap provides before any module runs: the documentation
// symbol, `use` over the modules loaded here, and the update register.
// Until the math layer is merged, the fixture stands in for the few math
// functions and array members the scripts call; the real ones win.
inline const char *const SCRIPT_HOST_SETUP = R"js(
vantrel.DOC = Symbol('+documentation+');
globalThis.loaded_modules = {};
globalThis.use = function (name) {
  if (loaded_modules[name]) return loaded_modules[name];
  throw new Error('Module ' + name + ' could not be created');
};
globalThis.Register = {
  update: {
    fns: [],
    register(fn) {
      this.fns.push(fn);
      return () => {
        var i = this.fns.indexOf(fn);
        if (i >= 0) this.fns.splice(i, 1);
      };
    }
  }
};
(function () {
  var members = {
    lerp(b, t) { return this.map((e, i) => e + (b[i] - e) * t); },
    add(b) { return this.map((e, i) => e + b[i]); }
  };
  for (var k in members)
    if (!Array.prototype[k]) Object.defineProperty(Array.prototype, k, {value: members[k]});
  if (!Object.getOwnPropertyDescriptor(Array.prototype, 'x')) {
    Object.defineProperty(Array.prototype, 'x', {get() { return this[0]; }, configurable: true});
    Object.defineProperty(Array.prototype, 'y', {get() { return this[1]; }, configurable: true});
  }
  var math;
  try { math = use_embed('math'); } catch (e) { math = {}; }
  if (!math.rotate)
    math.rotate = function (p, angle, pivot) {
      pivot = pivot || [0, 0];
      var dx = p[0] - pivot[0], dy = p[1] - pivot[1];
      var r = Math.sqrt(dx * dx + dy * dy), phi = Math.atan2(dy, dx) + angle * 2 * Math.PI;
      return [pivot[0] + r * Math.cos(phi), pivot[1] + r * Math.sin(phi)];
    };
  if (!math.turn2rad) math.turn2rad = x => x * 2 * Math.PI;
  if (!math.rand) math.rand = Math.random;
  loaded_modules.math = math;
})();
'ok'
)js";

// Runs the module section of the file with `this` = the value of
// native_expr and stores the result as loaded_modules[name]. Empty on
// success, else what went wrong.
inline std::string load_script_module(actor_context &ac, const char *name, const char *native_expr) {
  std::string path = std::string("scripts/modules/") + name + ".js";
  std::string section = module_section(read_source_file(path));
  if (section.empty()) return "no module section in " + path;
  std::string wrapped = std::string("(function setup_") + name +
                        "_module(){ var self = this; var $ = this; var exports = {}; var module = {exports: exports}; "
                        "var define = undefined; " +
                        section + "\n})";
  JSValue fn = JS_Eval(ac.ctx, wrapped.c_str(), wrapped.size(), path.c_str(), JS_EVAL_TYPE_GLOBAL | JS_EVAL_FLAG_STRICT);
  if (JS_IsException(fn)) {
    JSValue e = JS_GetException(ac.ctx);
    std::string out = ac.thrown_text(e);
    JS_FreeValue(ac.ctx, e);
    return out;
  }
  JSValue self = ac.eval(native_expr);
  JSValue mod = JS_Call(ac.ctx, fn, self, 0, nullptr);
  JS_FreeValue(ac.ctx, fn);
  JS_FreeValue(ac.ctx, self);
  if (JS_IsException(mod)) {
    JSValue e = JS_GetException(ac.ctx);
    std::string out = ac.thrown_text(e);
    JS_FreeValue(ac.ctx, e);
    return out;
  }
  if (JS_IsUndefined(mod) || JS_IsNull(mod)) return std::string("Module ") + name + " must return a value";
  JSValue global = JS_GetGlobalObject(ac.ctx);
  JSValue modules = JS_GetPropertyStr(ac.ctx, global, "loaded_modules");
  JS_SetPropertyStr(ac.ctx, modules, name, mod);
  JS_FreeValue(ac.ctx, modules);
  JS_FreeValue(ac.ctx, global);
  return "";
}
