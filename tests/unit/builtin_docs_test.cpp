// The built-ins' documentation, which a function gets only when the engine
// makes it: every way a script reaches a built-in sees the same text, under
// a property like the one an assignment makes.
#include <gtest/gtest.h>
#include <string>
#include "support/script_support.h"

namespace {

class BuiltinDocsTest : public ::testing::Test {
 protected:
  script_context c;

  void SetUp() override { ASSERT_EQ(c.boot(), ""); }

  int64_t c_functions() {
    JSMemoryUsage u;
    JS_ComputeMemoryUsage(c.rt, &u);
    return u.c_func_count;
  }
};

TEST_F(BuiltinDocsTest, TextsReadThroughTheSymbolAreTheTexts) {
  const expect_case cases[] = {
      {"Math.cbrt[vantrel.DOC]", R"("The cube root.\n:param x: A number.\n:return: A number.")"},
      {"'x'.padEnd[vantrel.DOC]",
       R"("Pad at the end to a length.\n:param length: The length to reach.\n:param pad: The padding text; a blank by default.\n:return: A new text.")"},
      {"Object.keys[vantrel.DOC]", R"("The own enumerable property names.\n:param obj: The object.\n:return: An array of texts.")"},
      {"new Map().get[vantrel.DOC]", R"("The value under a key.\n:param key: The key.\n:return: The value, or undefined.")"},
      {"[].flat[vantrel.DOC]", R"("Flatten nested arrays.\n:param depth: How many levels; 1 by default.\n:return: A new array.")"},
  };
  c.check(cases);
}

// Documentation makes no function: reading one makes it, with its text.
TEST_F(BuiltinDocsTest, AFunctionIsMadeWhenFirstReadAndCarriesItsText) {
  int64_t before = c_functions();
  ASSERT_EQ(c.strict("typeof Math.cosh"), "function");
  EXPECT_EQ(c_functions(), before + 1);
  EXPECT_EQ(c.strict("Math.cosh[vantrel.DOC]"), "The hyperbolic cosine.\n:param x: A number.\n:return: A number.");
  EXPECT_EQ(c_functions(), before + 1);
}

TEST_F(BuiltinDocsTest, EveryWayToAFunctionSeesItsText) {
  const expect_case cases[] = {
      {"Object.getOwnPropertyDescriptor(Math, 'cbrt').value[vantrel.DOC].startsWith('The cube root.')", "true"},
      {"Reflect.get(Object, 'keys')[vantrel.DOC].startsWith('The own enumerable')", "true"},
      {"(({flat}) => flat[vantrel.DOC].startsWith('Flatten'))(Array.prototype)", "true"},
      {"['floor', 'ceil', 'round'].map(n => Object.getOwnPropertyDescriptors(Math)[n].value[vantrel.DOC].length > 0)",
       "[true,true,true]"},
  };
  c.check(cases);
}

// The text sits as an assignment would put it; the built-in's own property
// keeps its flags.
TEST_F(BuiltinDocsTest, TheTextIsAPlainPropertyAndTheBuiltinKeepsItsFlags) {
  const expect_case cases[] = {
      {"(d => [d.writable, d.enumerable, d.configurable, typeof d.value])"
       "(Object.getOwnPropertyDescriptor(Math.hypot, vantrel.DOC))",
       R"([true,true,true,"string"])"},
      {"Object.getOwnPropertySymbols(String.prototype.trim).map(s => s === vantrel.DOC)", "[true]"},
      {"(d => [d.writable, d.enumerable, d.configurable])(Object.getOwnPropertyDescriptor(Math, 'hypot'))",
       "[true,false,true]"},
      {"Object.keys(Math).length", "0"},
      {"(Math.sign[vantrel.DOC] = 'mine', Math.sign[vantrel.DOC])", R"("mine")"},
  };
  c.check(cases);
}

// A built-in taken away or replaced before it is read leaves nothing behind.
TEST_F(BuiltinDocsTest, ABuiltinReplacedBeforeItIsReadHasNoText) {
  const expect_case cases[] = {
      {"(delete Math.trunc, typeof Math.trunc)", R"("undefined")"},
      {"(Math.fround = function fround() {}, Math.fround[vantrel.DOC])", "undefined"},
      {"(Object.defineProperty(Math, 'log2', {get: () => 2}), Math.log2)", "2"},
  };
  c.check(cases);
}

// One table serves every actor, each on its own thread.
TEST(BuiltinDocsContexts, ActorsOnTheirOwnThreadsEachReadTheTexts) {
  script_context a, b;
  ASSERT_EQ(a.boot(), "");
  ASSERT_EQ(b.boot(), "");
  const char *read = "String.prototype.padEnd[vantrel.DOC].split('\\n')[0] + '|' + Math.cbrt[vantrel.DOC].split('\\n')[0]";
  std::string from_a = a.run_on_thread(read);
  std::string from_b = b.run_on_thread(read);
  EXPECT_EQ(from_a, "Pad at the end to a length.|The cube root.");
  EXPECT_EQ(from_b, from_a);
}

}  // namespace
