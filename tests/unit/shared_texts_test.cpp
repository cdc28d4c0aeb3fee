// Texts set under the documentation symbol are kept once for the process and
// made into strings when first read: by every route a script has, such a
// property and its value look as they would under any other symbol.
#include <gtest/gtest.h>
#include <SDL3/SDL.h>
#include <string>
#include "support/script_support.h"

namespace {

class SharedTextsTest : public ::testing::Test {
 protected:
  script_context c;

  void SetUp() override { ASSERT_EQ(c.boot(), ""); }

  size_t malloc_size() {
    JS_RunGC(c.rt);
    JSMemoryUsage u;
    JS_ComputeMemoryUsage(c.rt, &u);
    return size_t(u.malloc_size);
  }
};

// Each expression runs twice, once with the documentation symbol as K and
// once with a symbol of the script's own: both must give the same text.
// `made(K)` is a function, a record and an array, each documented under K.
TEST_F(SharedTextsTest, EveryRouteSeesWhatAnyOtherSymbolWouldShow) {
  ASSERT_EQ(c.strict(R"(
    globalThis.made = function (K) {
      var fn = function documented() {};
      fn[K] = "Does a thing.\n:param x: A number.";
      var record = {doc: "The module.", count: 3, now: `The time now.
:return: seconds`, get live() { return "got"; }};
      var holder = {};
      holder[K] = record;
      var list = [];
      list[K] = "An array's text.";
      var wide = {};
      wide[K] = "\u03bb \ud83d\ude00 \ud800 end";
      var frozen = {};
      frozen[K] = Object.freeze({doc: "Frozen text."});
      return {fn, holder, record, list, wide, frozen};
    };
    globalThis.OWN = Symbol("own");
    "ready")"),
            "ready");
  const char *routes[] = {
      "made(K).fn[K]",
      "Reflect.get(made(K).fn, K)",
      "JSON.stringify(Object.getOwnPropertyDescriptor(made(K).fn, K))",
      "JSON.stringify(Object.getOwnPropertyDescriptors(made(K).fn)[K])",
      "String(K in made(K).fn) + Reflect.has(made(K).fn, K) + Object.hasOwn(made(K).fn, K)",
      "Reflect.ownKeys(made(K).fn).map(k => k === K ? 'K' : String(k)).join()",
      "Object.getOwnPropertySymbols(made(K).holder).length + ':' + Object.keys(made(K).holder).length",
      "({...made(K).fn})[K] + '|' + Object.assign({}, made(K).fn)[K]",
      "(f => (delete f[K], String(f[K]) + Object.hasOwn(f, K)))(made(K).fn)",
      "(f => (f[K] = 'mine', f[K]))(made(K).fn)",
      "(f => (Object.freeze(f), JSON.stringify(Object.getOwnPropertyDescriptor(f, K))))(made(K).fn)",
      "JSON.stringify(made(K).holder[K])",
      "Object.keys(made(K).holder[K]).join()",
      "(r => { var out = []; for (var k in r) out.push(k + '=' + r[k]); return out.join(); })(made(K).holder[K])",
      "JSON.stringify(Object.entries(made(K).holder[K]))",
      "JSON.stringify(Object.getOwnPropertyDescriptor(made(K).holder[K], 'now'))",
      "typeof Object.getOwnPropertyDescriptor(made(K).holder[K], 'live').get",
      "(m => m.holder[K] === m.record)(made(K))",
      "(r => (r.doc = 'changed', r.doc + '|' + JSON.stringify(r)))(made(K).holder[K])",
      "made(K).list[K] + '|' + JSON.stringify(made(K).list)",
      "(s => s.length + ':' + [...s].map(ch => ch.codePointAt(0)).join())(made(K).wide[K])",
      "(r => Object.isFrozen(r) + JSON.stringify(Object.getOwnPropertyDescriptor(r, 'doc')))(made(K).frozen[K])",
      "(r => { try { r.doc = 'x'; return 'written'; } catch (e) { return (e instanceof TypeError) + ': ' + r.doc; } })(made(K).frozen[K])",
  };
  for (const char *route : routes) {
    SCOPED_TRACE(route);
    std::string body = std::string("(K => ") + route + ")";
    std::string shared = c.strict(body + "(vantrel.DOC)");
    std::string own = c.strict(body + "(OWN)");
    EXPECT_EQ(shared, own);
    EXPECT_EQ(shared.find("Error"), std::string::npos) << shared;
  }
  EXPECT_EQ(c.strict("made(vantrel.DOC).wide[vantrel.DOC] === '\\u03bb \\ud83d\\ude00 \\ud800 end'"), "true");
}

// What an assignment cannot do it still cannot do, and a setter it would
// call is still called.
TEST_F(SharedTextsTest, AssignmentsKeepTheirRules) {
  const expect_case cases[] = {
      {"(o => { try { o[vantrel.DOC] = 'text'; return 'set'; } catch (e) { return e.name; } })(Object.preventExtensions({}))",
       R"("TypeError")"},
      {"(() => { var seen; var base = {set [vantrel.DOC](v) { seen = v; }}; var o = Object.create(base);"
       " o[vantrel.DOC] = 'to the setter'; return [seen, Object.hasOwn(o, vantrel.DOC)]; })()",
       R"(["to the setter",false])"},
      {"(() => { var o = {}; o[vantrel.DOC] = ''; o[vantrel.DOC] += 'grown'; return o[vantrel.DOC]; })()", R"("grown")"},
      {"(() => { var o = {}; o[vantrel.DOC] = 42; return o[vantrel.DOC]; })()", "42"},
  };
  c.check(cases);
}

// The string is not made until it is read: a large text costs the actor
// nothing while it is unread.
TEST_F(SharedTextsTest, AnUnreadTextTakesNoRoomInTheActor) {
  const size_t TEXT = 200000;
  ASSERT_EQ(c.strict("globalThis.big = function big() {}; big[vantrel.DOC] = 'done'.repeat(" + std::to_string(TEXT / 4) +
                     "); 'ok'"),
            "ok");
  size_t unread = malloc_size();
  ASSERT_EQ(c.strict("globalThis.kept = big[vantrel.DOC]; kept.length"), std::to_string(TEXT));
  size_t read = malloc_size();
  EXPECT_GT(read, unread + TEXT / 2);
  EXPECT_EQ(c.strict("big[vantrel.DOC].endsWith('done') && big[vantrel.DOC] === kept"), "true");
}

// Actors on their own threads set and read the same texts at once; a text
// set by an actor that is gone is still read by the others.
TEST(SharedTextsContexts, ActorsOnTheirOwnThreadsShareTexts) {
  const char *script =
      "var out = true; for (var i = 0; i < 300; i++) { var f = function () {};"
      " f[vantrel.DOC] = 'Text number ' + (i % 50) + ' of the threads.';"
      " out = out && f[vantrel.DOC] === 'Text number ' + (i % 50) + ' of the threads.'; } String(out)";
  struct job {
    script_context *c;
    const char *src;
    std::string out;
  };
  script_context a, b;
  ASSERT_EQ(a.boot(), "");
  ASSERT_EQ(b.boot(), "");
  job ja = {&a, script, ""}, jb = {&b, script, ""};
  auto run = [](void *p) -> int {
    auto *j = static_cast<job *>(p);
    JS_UpdateStackTop(j->c->rt);
    j->out = j->c->strict(j->src);
    return 0;
  };
  SDL_Thread *ta = SDL_CreateThread(run, "texts a", &ja);
  SDL_Thread *tb = SDL_CreateThread(run, "texts b", &jb);
  SDL_WaitThread(ta, nullptr);
  SDL_WaitThread(tb, nullptr);
  JS_UpdateStackTop(a.rt);
  JS_UpdateStackTop(b.rt);
  EXPECT_EQ(ja.out, "true");
  EXPECT_EQ(jb.out, "true");
  {
    script_context gone;
    ASSERT_EQ(gone.boot(), "");
    EXPECT_EQ(gone.strict("globalThis.g = {}; g[vantrel.DOC] = 'Set by an actor that goes.'; 'set'"), "set");
  }
  EXPECT_EQ(a.strict("var h = {}; h[vantrel.DOC] = 'Set by an actor that goes.'; h[vantrel.DOC]"),
            "Set by an actor that goes.");
}

// Past the table's cap texts are kept by each actor as they come. Last in
// this program: it fills the table for the whole process.
TEST(SharedTextsCap, TextsPastTheCapAreKeptAsTheyCome) {
  script_context c;
  ASSERT_EQ(c.boot(), "");
  EXPECT_EQ(c.strict("var fs = []; for (var i = 0; i < 12; i++) { var f = function () {};"
                     " f[vantrel.DOC] = String(i).repeat(500000); fs.push(f); }"
                     " fs.every((f, i) => f[vantrel.DOC] === String(i).repeat(500000))"
                     " && fs[11][vantrel.DOC].length === 1000000"),
            "true");
}

}  // namespace
