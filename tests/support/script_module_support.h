// Script modules run in a real actor context the way the bootstrap's use
// runs them: the module section of the file (module_section of the shared
// script fixture) as a function whose `this` is the native module.
#pragma once
#include <fstream>
#include <sstream>
#include <string>
#include "support/actor_context.h"
#include "support/script_source.h"

// What the bootstrap provides before any module runs (the host gives the
// documentation symbol): `use` over the modules loaded here, and the
// update register.
inline const char *const SCRIPT_HOST_SETUP = R"js(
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
'ok'
)js";

std::string load_script_module(actor_context &ac, const char *name, const char *native_expr);

// The setup above plus the math module, which the other modules use.
inline std::string set_up_script_host(actor_context &ac) {
  std::string r = ac.run(SCRIPT_HOST_SETUP);
  if (r != "ok") return r;
  r = load_script_module(ac, "math", "use_embed('math')");
  return r.empty() ? "ok" : r;
}

// Runs the module section of scripts/modules/<name>.js with `this` = the
// value of native_expr and stores the result as loaded_modules[base], base
// being the file's name without folders, as the bootstrap names modules,
// and under the name given too, as use("ext/camera") asks for it.
// Empty on success, else what went wrong.
inline std::string load_script_module(actor_context &ac, const char *name, const char *native_expr) {
  std::string path = std::string("scripts/modules/") + name + ".js";
  std::string section = module_section(read_source(path));
  if (section.empty()) return "no module section in " + path;
  std::string base = std::string(name).substr(std::string(name).rfind('/') + 1);
  std::string wrapped = module_function(base, section);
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
  if (JS_IsUndefined(mod) || JS_IsNull(mod)) return "Module " + base + " must return a value";
  JSValue global = JS_GetGlobalObject(ac.ctx);
  JSValue modules = JS_GetPropertyStr(ac.ctx, global, "loaded_modules");
  if (base != name) JS_SetPropertyStr(ac.ctx, modules, name, JS_DupValue(ac.ctx, mod));
  JS_SetPropertyStr(ac.ctx, modules, base.c_str(), mod);
  JS_FreeValue(ac.ctx, modules);
  JS_FreeValue(ac.ctx, global);
  return "";
}
