// Scripts compiled once and read again from the cache by other actors: the
// functions read from it show the same source text and report the same
// lines, though they hold no copies of their own, and they keep doing so
// after the actor that compiled the script is gone.
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include "script_engine/quickjs_additions.h"
#include "support/actor_context.h"

namespace {

// Each case: a script defining f, and what is asked of f.
struct source_case {
  const char *name;
  const char *script;
  const char *question;
};

const source_case CASES[] = {
    {"a plain function", "var f = function plain(a, b) { return a + b; };", "f.toString()"},
    {"a nested function", "var f = (function outer() { var k = 3; return function inner(x) { return x * k; }; })();",
     "f.toString()"},
    {"an arrow", "var f = (x) => x  +  1;", "f.toString()"},
    {"a class", "var f = class Point { constructor(x) { this.x = x; } norm() { return this.x; } };",
     "f.toString() + '|' + f.prototype.norm.toString()"},
    {"a method", "var f = {area(w, h) { return w * h; }}.area;", "f.toString()"},
    {"the line of a throw", "var f = function () {\n  var a = 1;\n\n  throw new Error('here');\n};",
     "(function () { try { f(); } catch (e) { return e.stack.split('\\n')[0]; } })()"},
    {"the whole script", "var f = function whole() {\n  // a comment kept in the text\n  return 1;\n};",
     "f.toString() + '|' + f()"},
};

// The script compiled through the cache under a file name of the case's
// own, then the answer to the question.
std::string ask(actor_context &ac, const source_case &c) {
  std::string text = c.script;
  ac.set_global("script_text", JS_NewStringLen(ac.ctx, text.data(), text.size()));
  std::string file = std::string("cache_test/") + c.name + ".js";
  ac.set_global("script_file", JS_NewStringLen(ac.ctx, file.data(), file.size()));
  std::string ran = ac.run("vantrel.eval_script(script_file, script_text); typeof f");
  if (ran != "function") return "setup gave " + ran;
  return ac.run(c.question);
}

TEST(ScriptCache, FunctionsReadFromTheCacheShowTheirSourceAndLines) {
  for (const source_case &c : CASES) {
    auto first = std::make_unique<actor_context>();
    std::string compiled = ask(*first, c);
    actor_context second;
    std::string cached = ask(second, c);
    EXPECT_EQ(cached, compiled) << c.name << ": read from the cache";
    first.reset();
    EXPECT_EQ(second.run(c.question), compiled) << c.name << ": after the compiling actor is freed";
    actor_context third;
    EXPECT_EQ(ask(third, c), compiled) << c.name << ": a later reader";
  }
}

TEST(ScriptCache, TheAnswersAreTheTextsThemselves) {
  actor_context ac;
  EXPECT_EQ(ask(ac, CASES[0]), "function plain(a, b) { return a + b; }");
  actor_context again;
  EXPECT_EQ(ask(again, CASES[0]), "function plain(a, b) { return a + b; }");
  actor_context lines;
  EXPECT_EQ(ask(lines, CASES[5]).rfind("    at f (cache_test/the line of a throw.js:4:", 0), 0u)
      << ask(lines, CASES[5]);
}

// A function read from the cache holds neither its source text nor its
// line table: its runtime's function figures leave them out.
TEST(ScriptCache, FunctionsReadFromTheCacheHoldNoCopyOfTheirText) {
  std::string body(20000, ' ');
  std::string script = "var f = function big() {" + body + "return 1; };";
  auto figures = [&](actor_context &ac) {
    ac.set_global("script_text", JS_NewStringLen(ac.ctx, script.data(), script.size()));
    ac.run("vantrel.eval_script('cache_test/big.js', script_text); delete globalThis.script_text;");
    JSMemoryUsage m;
    JS_ComputeMemoryUsage(ac.rt, &m);
    return m.js_func_size;
  };
  actor_context first;
  int64_t compiled = figures(first);
  actor_context second;
  int64_t cached = figures(second);
  EXPECT_GT(compiled, 20000) << "the compiling actor holds the text";
  EXPECT_LT(cached, 5000) << "a reader of the cache holds none";
  EXPECT_EQ(second.run("f.toString().length"), std::to_string(script.size() - 9));
}

}  // namespace
