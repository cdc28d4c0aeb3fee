/*
 * Runs glob_match over a table of patterns, texts, flags and expected results, with one
 * parameterised test for each row. Two plain tests beside the table cover null arguments and
 * patterns whose many stars could make matching slow. The tests share no state, so they can run in
 * any order.
 */
#include <gtest/gtest.h>
#include "glob/glob.h"

namespace {

// The flags belong to the row because one pattern and text can give two answers: "*" refuses
// ".hidden" under MATCH_FLAGS and takes it under GLOBFS_FLAGS.
struct glob_case {
  const char *pattern;
  const char *text;
  int flags;
  bool expected;
};

const int MATCH_FLAGS = GLOB_WILDSTAR | GLOB_PATHNAME | GLOB_PERIOD;
const int GLOBFS_FLAGS = GLOB_WILDSTAR;

// C++ halves the backslashes: "\\*" is the two characters \* and takes a literal star, and "a\\"
// ends in a lone backslash. A "]" that comes first in a set, also after "!", is a member, so
// "[]a]" takes "]" and "[!]]" refuses it. A lone "[" stands for itself, but "[ab" does not match
// "a".
const glob_case cases[] = {
    // "**/" matches any number of directories, none included.
    {"**/*.js", "scripts/modules/io.js", MATCH_FLAGS, true},
    {"**/*.js", "io.js", MATCH_FLAGS, true},
    {"**/*.js", "io.jsx", MATCH_FLAGS, false},
    {"a/**/b", "a/b", MATCH_FLAGS, true},
    {"a/**/b", "a/x/y/b", MATCH_FLAGS, true},
    {"a/**/b", "ab", MATCH_FLAGS, false},
    {"**/b", "xb", MATCH_FLAGS, false},
    // A trailing "/**" matches everything below.
    {"scripts/**", "scripts/modules/io.js", MATCH_FLAGS, true},
    {"scripts/**", "scripts", MATCH_FLAGS, false},
    {"scripts/**", "scriptsx/a", MATCH_FLAGS, false},
    {"**", "a/b/c", MATCH_FLAGS, true},
    // "**" inside a component is a plain star.
    {"a**b", "a/b", MATCH_FLAGS, false},
    {"a**b", "axxb", MATCH_FLAGS, true},
    // Without pathname a star crosses "/"; with it, it does not.
    {"*.js", "scripts/io.js", MATCH_FLAGS, false},
    {"*.js", "scripts/io.js", 0, true},
    {"a?b", "a/b", GLOB_PATHNAME, false},
    {"a?b", "a/b", 0, true},
    {"a[/]b", "a/b", GLOB_PATHNAME, false},
    // Period: a leading "." needs a literal ".".
    {"*", ".hidden", MATCH_FLAGS, false},
    {"*", ".hidden", GLOBFS_FLAGS, true},
    {"?hidden", ".hidden", MATCH_FLAGS, false},
    {"[.]hidden", ".hidden", MATCH_FLAGS, false},
    {".*", ".hidden", MATCH_FLAGS, true},
    {"a/*", "a/.b", MATCH_FLAGS, false},
    {"a/.*", "a/.b", MATCH_FLAGS, true},
    {"**/*.js", ".git/x.js", MATCH_FLAGS, false},
    {"**/*.js", ".git/x.js", GLOBFS_FLAGS, true},
    {"a*", "a.b", MATCH_FLAGS, true},
    {"*.x", "a/.x", GLOB_PERIOD, true},
    // Escapes.
    {"\\*", "*", MATCH_FLAGS, true},
    {"\\*", "a", MATCH_FLAGS, false},
    {"a\\?", "a?", MATCH_FLAGS, true},
    {"a\\?", "ab", MATCH_FLAGS, false},
    {"a\\", "a", MATCH_FLAGS, false},
    {"[\\]]", "]", MATCH_FLAGS, true},
    // Bracket sets, ranges and negation.
    {"[abc]", "b", MATCH_FLAGS, true},
    {"[abc]", "d", MATCH_FLAGS, false},
    {"[a-c]x", "bx", MATCH_FLAGS, true},
    {"[a-c]x", "dx", MATCH_FLAGS, false},
    {"[!a-c]", "d", MATCH_FLAGS, true},
    {"[!a-c]", "b", MATCH_FLAGS, false},
    {"[^a-c]", "d", MATCH_FLAGS, true},
    {"[^a-c]", "a", MATCH_FLAGS, false},
    {"[]a]", "]", MATCH_FLAGS, true},
    {"[!]]", "]", MATCH_FLAGS, false},
    {"[a-]", "-", MATCH_FLAGS, true},
    {"[", "[", MATCH_FLAGS, true},
    {"[ab", "a", MATCH_FLAGS, false},
    // POSIX classes.
    {"[[:alpha:]]", "q", MATCH_FLAGS, true},
    {"[[:alpha:]]", "7", MATCH_FLAGS, false},
    {"[[:digit:]][[:digit:]]", "42", MATCH_FLAGS, true},
    {"[![:digit:]]", "x", MATCH_FLAGS, true},
    {"[![:digit:]]", "4", MATCH_FLAGS, false},
    {"[[:upper:][:digit:]]", "Q", MATCH_FLAGS, true},
    {"[[:space:]]", " ", MATCH_FLAGS, true},
    {"[[:xdigit:]]", "g", MATCH_FLAGS, false},
    {"[[:punct:]]", "!", MATCH_FLAGS, true},
    {"[[:bogus:]]", "a", MATCH_FLAGS, false},
    // Case-sensitive, whole-text matching.
    {"*.JS", "a.js", MATCH_FLAGS, false},
    {"abc", "abcd", MATCH_FLAGS, false},
    {"", "", MATCH_FLAGS, true},
    {"*", "", MATCH_FLAGS, true},
    {"?", "", MATCH_FLAGS, false},
    // globfs's own patterns.
    {"**/*.png", "fold/a.png", GLOBFS_FLAGS, true},
    {"**/*.png", "fold/b.txt", GLOBFS_FLAGS, false},
    {"**/*.png", "fold/sub", GLOBFS_FLAGS, false},
    {"build/**", "build/x/y.o", GLOBFS_FLAGS, true},
    {"**/sub", "fold/sub", GLOBFS_FLAGS, true},
};

class GlobTable : public testing::TestWithParam<glob_case> {};

TEST_P(GlobTable, Matches) {
  const glob_case &c = GetParam();
  // The generated test names hold only the row's index, so the message prints the row itself.
  EXPECT_EQ(glob_match(c.pattern, c.text, c.flags), c.expected)
      << "pattern '" << c.pattern << "' text '" << c.text << "' flags " << c.flags;
}

INSTANTIATE_TEST_SUITE_P(Cases, GlobTable, testing::ValuesIn(cases));

TEST(Glob, AbsentArgumentsNeverMatch) {
  // Each argument is null in turn beside a valid one, so both checks are needed to pass.
  EXPECT_FALSE(glob_match(nullptr, "a", MATCH_FLAGS));
  EXPECT_FALSE(glob_match("a", nullptr, MATCH_FLAGS));
}

// Many stars against a long text that fails at the end must stay fast.
TEST(Glob, StarsDoNotBacktrackWithoutEnd) {
  std::string text(4000, 'a');
  // The text has no "b", so no way of sharing the 4000 letters among the stars can succeed, and
  // trying them all would take far too long. No time limit is asserted: slowness shows as a test
  // that does not finish.
  EXPECT_FALSE(glob_match("*a*a*a*a*a*a*a*a*a*b", text.c_str(), 0));
  EXPECT_FALSE(glob_match("**/**/**/**/**/**/b", (text + "/a/a/a/a/a/a/a/a/c").c_str(), GLOB_WILDSTAR));
}

}  // namespace
