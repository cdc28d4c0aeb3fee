// The math module and the vector members of arrays and numbers, from script
// in an actor context made by ffi_load; math.js loaded as the bootstrap
// loads a module section.
#include <gtest/gtest.h>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "support/actor_context.h"
#include "mtrand/mtrand.h"
#include "vantrel/random.h"

namespace {

// Each test gets its own fixture, and so its own actor_context: globals, seeds and redefined
// members left by one test cannot reach the next. Within a test all run() calls share that
// context, which is why a var set in one call can be read in a later one.
class MathModule : public ::testing::Test {
 protected:
  // Public members used directly below are ctx and rt, for the checks that need the engine itself:
  // garbage collection, memory limits and raw values.
  actor_context ac;

  // The top-level var makes math a global for later scripts. A fatal failure here keeps the test
  // body from running.
  void SetUp() override { ASSERT_EQ(run("var math = use_embed('math'); typeof math"), "object"); }

  // Gives the script's last value as text. A thrown error comes back as its own text, such as
  // "TypeError: 'add' is read-only", so results and errors are compared in the same way.
  std::string run(const std::string &src) { return ac.run(src.c_str()); }

  // The script's number; NaN with the failure recorded when it is not one.
  double number(const std::string &src) {
    // The value is owned here and must be released on every path; the single JS_FreeValue below
    // serves both branches.
    JSValue v = ac.eval(src.c_str());
    // NaN stays in place when no number comes back, so a caller's EXPECT_NEAR or EXPECT_EQ fails
    // as well instead of passing on a leftover zero.
    double d = NAN;
    if (!JS_IsNumber(v)) {
      ADD_FAILURE() << src << " gave " << (JS_IsException(v) ? "an exception" : ac.text(v));
      // JS_GetException takes the pending error out of the context and hands over a reference.
      // Freeing it avoids a leak and leaves the context clear for the next script.
      if (JS_IsException(v)) JS_FreeValue(ac.ctx, JS_GetException(ac.ctx));
    } else {
      JS_ToFloat64(ac.ctx, &d, v);
    }
    JS_FreeValue(ac.ctx, v);
    return d;
  }
};

// A script and the exact text of its last value. Numbers are compared in their JavaScript
// spelling, so "5" also proves that no rounding error crept in.
struct text_case {
  const char *src;
  const char *expected;
};

// For results that pass through float trigonometry, where comparing text would fail on the last
// digits.
struct number_case {
  const char *src;
  double expected;
};

// Single-precision turns and trigonometry are compared to about 1e-6.
const double TOLERANCE = 1e-6;

// Scripts can see key order and function lengths, so both are pinned. The two lists match by
// position: rotate is third and has length 3, reflect is fifth and reports 0 although it is called
// with two vectors.
TEST_F(MathModule, FunctionsInListOrderWithTheirLengths) {
  EXPECT_EQ(run("Object.keys(math).join()"),
            "dot,project,rotate,midpoint,reflect,distance,direction,angle,norm,angle_between,lerp,gcd,lcm,"
            "clamp,angledist,jitter,mean,sum,sigma,median,length,from_to,rand,randi,srand");
  EXPECT_EQ(run("Object.keys(math).map(k => math[k].length).join()"),
            "2,2,3,2,0,2,2,1,1,2,3,2,2,3,2,2,1,1,1,1,1,5,0,0,0");
  // The functions are ordinary writable, configurable properties, unlike the locked methods on
  // Array.prototype checked further down.
  EXPECT_EQ(run("Object.keys(math).every(k => { const d = Object.getOwnPropertyDescriptor(math, k);"
                " return typeof d.value === 'function' && d.writable && d.enumerable && d.configurable; })"),
            "true");
  EXPECT_EQ(run("use_embed('math') !== use_embed('math')"), "true") << "a new object on every use";
}

// Vectors of unequal length use the shared part: dot([1,2,3],[4,5]) is 1*4 + 2*5 = 14. Elements
// that are no numbers count as 0 and numeric strings convert. Too few components give undefined in
// most vector functions, but angle_between throws, and norm and length accept an empty array.
TEST_F(MathModule, ExactResults) {
  // gcd truncates its inputs and follows the remainder's sign: for 4 and -6 the remainders run 4,
  // -2, 0, giving -2. lcm divides the untruncated product by that gcd: 2.5*4 / gcd(2,4) = 5.
  // clamp(5,10,3) gives 3, so the upper bound wins when the bounds cross. sigma divides by n: the
  // squared deviations from 5 sum to 32, and sqrt(32/8) = 2.
  const text_case cases[] = {
      {"math.dot([1,2,3],[4,5])", "14"},
      {"math.dot([],[1,2])", "0"},
      {"math.dot(undefined,[1])", "0"},
      {"math.dot([1,'2',null,'x'],[1,1,1,1])", "3"},
      {"JSON.stringify(math.project([2,2],[0,0]))", "[0,0]"},
      {"JSON.stringify(math.project([2,3,9],[1,0]))", "[2,0]"},
      {"String(math.project([],[1]))", "undefined"},
      {"String(math.midpoint([],[]))", "undefined"},
      {"JSON.stringify(math.midpoint([0,0,4],[2,4]))", "[1,2]"},
      {"JSON.stringify(math.reflect([1,-1],[0,1]))", "[1,1]"},
      {"JSON.stringify(math.reflect([1,-1],[0,5]))", "[1,1]"},
      {"JSON.stringify(math.reflect([1,2,3],[0,0]))", "[1,2,3]"},
      {"String(math.reflect([1],[]))", "undefined"},
      {"String(math.reflect())", "undefined"},
      {"math.distance([0,0],[3,4])", "5"},
      {"math.distance([1,2,3],[4,6])", "5"},
      {"String(math.distance([],[1]))", "undefined"},
      {"JSON.stringify(math.direction([1,1],[4,5])) === JSON.stringify([Math.fround(0.6), Math.fround(0.8)])",
       "true"},
      {"JSON.stringify(math.direction([2,2],[2,2]))", "[0,0]"},
      {"String(math.direction([],[]))", "undefined"},
      {"String(math.angle([1]))", "undefined"},
      {"String(math.angle())", "undefined"},
      {"JSON.stringify(math.norm([3,4])) === JSON.stringify([Math.fround(0.6), Math.fround(0.8)])", "true"},
      {"JSON.stringify(math.norm([0,3,0,4])) === JSON.stringify([0, Math.fround(0.6), 0, Math.fround(0.8)])",
       "true"},
      {"math.norm([0,0]).map(Number.isNaN).join()", "true,true"},
      {"math.norm([0,0,0]).map(Number.isNaN).join()", "true,true,true"},
      {"JSON.stringify(math.norm([]))", "[]"},
      {"JSON.stringify(math.norm([-2]))", "[-1]"},
      {"math.norm([1,1,1,1,1]).every(e => e === 1 / Math.sqrt(5))", "true"},
      {"math.angle_between([1],[1])", "ReferenceError: Input array must have a length between 2 and 4."},
      {"math.angle_between([1,2,3,4,5],[1,2,3,4,5])",
       "ReferenceError: Input array must have a length between 2 and 4."},
      {"math.angle_between()", "ReferenceError: Input array must have a length between 2 and 4."},
      {"math.angle_between([0,0],[1,0])", "NaN"},
      {"math.lerp(2,4,0.5)", "3"},
      {"math.lerp(0,10,1.5)", "15"},
      {"math.lerp(1,2)", "1"},
      {"math.gcd(12,18)", "6"},
      {"math.gcd(4,-6)", "-2"},
      {"math.gcd(-4,6)", "2"},
      {"math.gcd(12.9,18.2)", "6"},
      {"math.gcd(7,0)", "7"},
      {"math.gcd(0,7)", "7"},
      {"math.gcd(0,0)", "0"},
      {"math.gcd(NaN,5)", "5"},
      {"math.gcd(-2147483648,-1)", "-1"},
      {"math.gcd(-2147483648,2147483648)", "2147483648"},
      {"math.gcd(2**40,2**35)", "34359738368"},
      {"math.gcd(-Infinity,-1)", "-1"},
      {"math.gcd(1e300,3)", "1"},
      {"math.lcm(4,6)", "12"},
      {"math.lcm(2.5,4)", "5"},
      {"math.lcm(-2147483648,-1)", "-2147483648"},
      {"math.clamp(5,0,3)", "3"},
      {"math.clamp(5,10,3)", "3"},
      {"math.clamp(-1,0,3)", "0"},
      {"math.clamp(2,0,3)", "2"},
      {"math.jitter(10,0)", "10"},
      {"math.jitter(0,5)", "0"},
      {"math.mean([1,2,3,4])", "2.5"},
      {"math.mean([])", "NaN"},
      {"math.sum([])", "0"},
      {"math.sum([1,2,'3',null,'x'])", "6"},
      {"math.sigma([2,4,4,4,5,5,7,9])", "2"},
      {"math.sigma([])", "NaN"},
      {"math.median([3,1,2])", "2"},
      {"math.median([4,1,3,2])", "2.5"},
      {"math.median([5])", "5"},
      {"math.median([])", "NaN"},
      {"var m = [3,1,2]; math.median(m); m.join()", "3,1,2"},
      {"math.length([3,4])", "5"},
      {"math.length([0,3,4])", "5"},
      {"math.length([1,1,1,1,1]) === Math.sqrt(5)", "true"},
      {"math.length([])", "0"},
      {"math.length()", "0"},
      {"JSON.stringify(math.rotate([1,0],0))", "[1,0]"},
  };
  // The source text is streamed into the failure message, since all cases share this one line.
  for (const text_case &c : cases) EXPECT_EQ(run(c.src), c.expected) << c.src;
}

// rotate and angle_between work in turns, angle in radians. Rotating [2,1] by 0.25 about [1,1]
// turns the offset [1,0] into [0,1] and gives [1,2]. angle_between takes its component count from
// the first vector: [2,0] against [1,1,5] ignores the 5 and gives 45 degrees, 0.125.
TEST_F(MathModule, SinglePrecisionTurnsAndAngles) {
  const double pi = 3.141592653589793;
  // angledist goes from the first angle to the second with wrapping: 0.9 to 0.1 is -0.8, which
  // becomes 0.2. Whole turns drop out, so 3.25 to 0.5 gives 0.25. The result may exceed half a
  // turn: -0.9 to 0.9 is 1.8 and gives 0.8, not -0.2.
  const number_case cases[] = {
      {"math.rotate([1,0],0.25)[0]", 0},
      {"math.rotate([1,0],0.25)[1]", 1},
      {"math.rotate([2,1],0.25,[1,1])[0]", 1},
      {"math.rotate([2,1],0.25,[1,1])[1]", 2},
      {"math.rotate([1,0],0.5,undefined)[0]", -1},
      {"math.rotate([0,2],-0.25)[0]", 2},
      {"math.angle([0,1])", pi / 2},
      {"math.angle([-1,0])", pi},
      {"math.angle([1,-1,7])", -pi / 4},
      {"math.angle_between([1,0],[0,1])", 0.25},
      {"math.angle_between([1,0],[-3,0])", 0.5},
      {"math.angle_between([1,0,0],[0,0,2])", 0.25},
      {"math.angle_between([1,0,0,0],[0,0,0,1])", 0.25},
      {"math.angle_between([1,1],[1,1])", 0},
      {"math.angle_between([2,0],[1,1,5])", 0.125},
      {"math.angledist(0.9,0.1)", 0.2},
      {"math.angledist(0.1,0.9)", -0.2},
      {"math.angledist(-0.9,0.9)", 0.8},
      {"math.angledist(0.25,0.5)", 0.25},
      {"math.angledist(3.25,0.5)", 0.25},
  };
  for (const number_case &c : cases) EXPECT_NEAR(number(c.src), c.expected, TOLERANCE) << c.src;
  // The cases above read single components, so the size of the result needs its own check.
  EXPECT_EQ(run("math.rotate([1,0],0.25).length"), "2");
}

// Single-precision cosines of parallel vectors exceed 1 often enough that,
// unclamped, about a third of these would be NaN.
TEST_F(MathModule, ParallelVectorsNeverGiveNaN) {
  // Seed 7 makes the vectors repeatable, and k lies between 0.1 and 9.1, so scaling never
  // collapses a vector to zero. The slack of 1e-3 turns is wide because acos is steep near 1: a
  // cosine off by 6e-8 already moves the angle by about 5e-5 turns. The condition is written as a
  // negated "less than" so that NaN, which fails every comparison, counts as bad.
  EXPECT_EQ(run("math.srand(7); var bad = [];"
                "for (var i = 0; i < 2000; i++) {"
                "  var v = [math.rand() * 100 - 50, math.rand() * 100 - 50, math.rand() * 100 - 50];"
                "  var k = math.rand() * 9 + 0.1;"
                "  var a2 = math.angle_between(v.slice(0, 2), v.slice(0, 2).scale(k));"
                "  var a3 = math.angle_between(v, v.scale(k));"
                "  var a4 = math.angle_between(v.concat([1]), v.concat([1]).scale(k));"
                "  var o = math.angle_between(v, v.scale(-k));"
                "  if (!(a2 < 1e-3 && a3 < 1e-3 && a4 < 1e-3 && o > 0.499)) bad.push(v);"
                "}"
                "bad.length"),
            "0");
}

// The arguments are both ends, the largest spacing, and the padding at the start and at the end.
// The padded length is cut into floor(length / spacing) + 1 equal steps. Length 10 with spacing 3
// gives 4 steps of 2.5; padding of 1 at both ends leaves 8, hence 3 steps of 2.67. An exact fit
// gets one more step: 100 / 1 gives 101 steps and 102 points.
TEST_F(MathModule, FromToSpacesPointsEvenly) {
  // Coincident ends still give two points, and padding cannot move them because there is no
  // direction to move in. The spacing is checked even then, so 0 throws for coincident ends too.
  // The point limit is 2 to the power 20; 10 / 1e-6 would need ten million, and an infinite end or
  // padding meets the same error.
  const text_case cases[] = {
      {"JSON.stringify(math.from_to([0,0],[10,0],3,0,0))", "[[0,0],[2.5,0],[5,0],[7.5,0],[10,0]]"},
      {"JSON.stringify(math.from_to([0,0],[10,0],3,1,1))", "[[1,0],[3.6666666666666665,0],[6.333333333333333,0],[9,0]]"},
      {"JSON.stringify(math.from_to([0,0],[1,0],5,0,0))", "[[0,0],[1,0]]"},
      {"JSON.stringify(math.from_to([0,10],[0,0],5,0,0))", "[[0,10],[0,6.666666666666666],[0,3.333333333333333],[0,0]]"},
      {"JSON.stringify(math.from_to([1,1],[1,1],1,0,0))", "[[1,1],[1,1]]"},
      {"JSON.stringify(math.from_to([1,1],[1,1],1,2,3))", "[[1,1],[1,1]]"},
      {"math.from_to([0,0],[100,0],1,0,0).length", "102"},
      {"math.from_to([0,0],[10,0],Infinity,0,0).length", "2"},
      {"math.from_to([0,0],[10,0],0,0,0)", "RangeError: from_to: the spacing must be a positive number"},
      {"math.from_to([0,0],[10,0],-1,0,0)", "RangeError: from_to: the spacing must be a positive number"},
      {"math.from_to([0,0],[10,0],NaN,0,0)", "RangeError: from_to: the spacing must be a positive number"},
      {"math.from_to([0,0],[10,0])", "RangeError: from_to: the spacing must be a positive number"},
      {"math.from_to([1,1],[1,1],0,0,0)", "RangeError: from_to: the spacing must be a positive number"},
      {"math.from_to([0,0],[10,0],1e-6,0,0)", "RangeError: from_to: the segment needs more than 1048576 points"},
      {"math.from_to([0,0],[Infinity,0],1,0,0)", "RangeError: from_to: the segment needs more than 1048576 points"},
      {"math.from_to([0,0],[1,0],1,-Infinity,0)", "RangeError: from_to: the segment needs more than 1048576 points"},
  };
  for (const text_case &c : cases) EXPECT_EQ(run(c.src), c.expected) << c.src;
  // Here 5 / 0.7 is 7.14, so 8 steps and 9 points, each gap being 0.625. Measuring the gaps checks
  // a slanted segment without listing its coordinates.
  EXPECT_EQ(run("var p = math.from_to([0,0],[3,4],0.7,0,0); var worst = 0;"
                "for (var i = 1; i < p.length; i++) worst = Math.max(worst, math.distance(p[i-1], p[i]));"
                "[p.length, worst <= 0.7].join()"),
            "9,true");
}

// Seeds as the generator takes them; the first draw is the library's.
TEST_F(MathModule, SrandSeedsTheActorsGenerator) {
  // arg is script source pasted into the call, seed is what the generator must receive. Fractions
  // are cut off, values outside the 32-bit unsigned range stick to its nearest end (-5 to 0, 1e12
  // to 4294967295), NaN and undefined become 0, and strings and arrays convert as numbers do in
  // script.
  const struct {
    const char *arg;
    uint32_t seed;
  } cases[] = {{"1", 1},           {"5489", 5489},     {"4357", 4357},       {"42", 42},       {"-5", 0},
               {"1e12", 4294967295u}, {"3.9", 3},     {"NaN", 0},           {"'7'", 7},       {"undefined", 0},
               {"Infinity", 4294967295u}, {"-Infinity", 0}, {"4294967295.5", 4294967295u}, {"[12]", 12}};
  for (const auto &c : cases) {
    // A local generator state, separate from the actor's, that replays what the script should
    // draw.
    uint32_t mt[mt_words];
    int32_t index;
    mt_seed(mt, &index, c.seed);
    // The initialisers run from left to right, so first really is the first draw after seeding.
    uint32_t first = mt_next(mt, &index), second = mt_next(mt, &index);
    std::string src = std::string("math.srand(") + c.arg + "); [math.randi(), math.rand()]";
    // The array literal makes both draws before [0] picks the randi result; that is harmless,
    // because the next check seeds again.
    EXPECT_EQ(number(src + "[0]"), double(first)) << c.arg;
    // randi uses up the first draw, which shows that rand takes the next one from the same stream.
    // The divisor is the largest 32-bit value, so rand can reach exactly 1.
    EXPECT_EQ(number(std::string("math.srand(") + c.arg + "); math.randi(); math.rand()"), second / 4294967295.0)
        << c.arg;
  }
  EXPECT_EQ(run("math.srand(42)"), "undefined");
}

TEST_F(MathModule, SrandWithoutArgumentUsesTheClock) {
  // The clock is read on both sides of the call because its seed may change in between. srand must
  // then have used one of the two values, as long as the seed does not change twice in that time.
  uint32_t before = random_time_seed();
  double got = number("math.srand(); math.randi()");
  uint32_t after = random_time_seed();
  std::vector<double> expected;
  for (uint32_t seed : {before, after}) {
    uint32_t mt[mt_words];
    int32_t index;
    mt_seed(mt, &index, seed);
    // A 32-bit draw fits a double exactly, so the comparison below can use plain equality.
    expected.push_back(mt_next(mt, &index));
  }
  EXPECT_TRUE(got == expected[0] || got == expected[1]) << got;
}

TEST_F(MathModule, ZeroSeedNoLongerGivesAConstantStream) {
  // Every one of the 200 draws has to differ, so a stream stuck on one value would give a set of
  // size 1.
  EXPECT_EQ(run("math.srand(0); var s = new Set(); for (var i = 0; i < 200; i++) s.add(math.randi()); s.size"),
            "200");
  // A negative seed is clamped to 0, so this repeats the check for the same seed through rand.
  EXPECT_EQ(run("math.srand(-3); var s2 = new Set(); for (var i = 0; i < 200; i++) s2.add(math.rand()); s2.size"),
            "200");
}

TEST_F(MathModule, DrawsAreRepeatableAndInRange) {
  // Reseeding with the same value has to restart the stream from its beginning, while two draws in
  // a row must differ.
  EXPECT_EQ(run("math.srand(42); var a = [math.rand(), math.rand()]; math.srand(42); var b = [math.rand(), math.rand()];"
                "[a[0] === b[0], a[1] === b[1], a[0] !== a[1]].join()"),
            "true,true,true");
  // Seeing a value of at least 2 ** 31 shows that the draw reaches script as unsigned; a signed
  // conversion would make the upper half negative.
  EXPECT_EQ(run("math.srand(1); var big = false, ok = true;"
                "for (var i = 0; i < 500; i++) { var r = math.randi(); if (r >= 2 ** 31) big = true;"
                "  if (!(Number.isInteger(r) && r >= 0 && r <= 4294967295)) ok = false;"
                "  var u = math.rand(); if (!(u >= 0 && u <= 1)) ok = false; }"
                "[big, ok].join()"),
            "true,true");
  // jitter(10, 0.5) stays within half of 10 on either side, from 5 to 15. A spread above 8 of the
  // possible 10 shows that it moves both up and down.
  EXPECT_EQ(run("math.srand(3); var lo = Infinity, hi = -Infinity;"
                "for (var i = 0; i < 1000; i++) { var j = math.jitter(10, 0.5); lo = Math.min(lo, j); hi = Math.max(hi, j); }"
                "[lo >= 5, hi <= 15, hi - lo > 8].join()"),
            "true,true,true");
}

// A scalar operand applies to every element, but a short array operand counts as 0 where it has
// run out: scale([2]) zeroes the rest and div([1]) gives Infinity there. The result keeps the
// receiver's length.
TEST_F(MathModule, ArrayMembersGiveTheirResults) {
  // lerp does not spread a scalar: [1,2].lerp(7,1) heads for zeros and gives [0,0]. With [3] and
  // 0.5, [1,2,3] becomes [2,1,1.5], as the missing targets are 0. Group setters such as rgb write
  // a fixed count of slots: surplus source elements are dropped and missing ones stored as
  // undefined. Setting a writes index 3, so an empty array grows to length 4.
  const text_case cases[] = {
      {"JSON.stringify([1,2].add([3,4]))", "[4,6]"},
      {"JSON.stringify([1,2].add(1))", "[2,3]"},
      {"JSON.stringify([1,2].add([3]))", "[4,2]"},
      {"JSON.stringify([1,2,3].add([1,1,1]))", "[2,3,4]"},
      {"JSON.stringify([1,2,3,4].add([1,1,1,1]))", "[2,3,4,5]"},
      {"JSON.stringify([1].add([2]))", "[3]"},
      {"JSON.stringify([1,2,3,4,5].add([1]))", "[2,2,3,4,5]"},
      {"JSON.stringify([].add(1))", "[]"},
      {"JSON.stringify([5,5].sub([1,2]))", "[4,3]"},
      {"JSON.stringify([1,2,3].sub(1))", "[0,1,2]"},
      {"JSON.stringify([1,2,3,4,5].scale([2]))", "[2,0,0,0,0]"},
      {"JSON.stringify([1,2,3,4].scale(2))", "[2,4,6,8]"},
      {"JSON.stringify([1,2,3].scale([2,3,4]))", "[2,6,12]"},
      {"JSON.stringify([6,8].div(2))", "[3,4]"},
      {"JSON.stringify([1,2,3,4].div([2,2,2,2]))", "[0.5,1,1.5,2]"},
      {"[1,2].div([0,0]).join()", "Infinity,Infinity"},
      {"[1,2,3,4,5].div([1]).join()", "1,Infinity,Infinity,Infinity,Infinity"},
      {"[0,-1].div([0,0]).map(String).join()", "NaN,-Infinity"},
      {"JSON.stringify([1,'2',null].add(1))", "[2,3,1]"},
      {"JSON.stringify([1,2].add('x'))", "[1,2]"},
      {"JSON.stringify([1,2].add())", "[1,2]"},
      // Fixed-size vectors combine in float32, everything else in double.
      {"[0.1,0.2].add([0.2,0.3])[0] === Math.fround(Math.fround(0.1) + Math.fround(0.2))", "true"},
      {"[0.1,0.2,0.3].scale([3,3,3])[2] === Math.fround(Math.fround(0.3) * 3)", "true"},
      {"[0.1].add([0.2])[0]", "0.30000000000000004"},
      {"[0.1,0.2].add(0.2)[0]", "0.30000000000000004"},
      {"[0.1,0,0,0,0].add([0.2])[0]", "0.30000000000000004"},
      {"JSON.stringify([0,10].lerp([10,20],0.5))", "[5,15]"},
      {"JSON.stringify([1,2,3].lerp([3],0.5))", "[2,1,1.5]"},
      {"JSON.stringify([1,2].lerp(7,1))", "[0,0]"},
      {"[0.1].lerp([0.3],0.5)[0] === 0.1 + (0.3 - 0.1) * 0.5", "true"},
      {"(2).lerp(4,0.5)", "3"},
      {"(10).lerp(0,0.25)", "7.5"},
      {"Number.prototype.lerp.call(new Number(1), 3, 2)", "5"},
      {"var v = [1,2,3,4]; v.x = 5; v.join()", "5,2,3,4"},
      {"var v = [1,2,3,4]; v.y = 'q'; v.join()", "1,q,3,4"},
      {"var v = []; v.a = 7; v.length", "4"},
      {"var v = [1,2,3,4]; v.r = 9; v.g = 8; v.b = 7; v.a = 6; v.join()", "9,8,7,6"},
      {"[1,'a',{}].y", "a"},
      {"String([1].y)", "undefined"},
      {"[1,2,3,4].a", "4"},
      {"var c = [1,2,3]; var d = c.rgb; [d !== c, d.join(), d.length].join()", "true,1,2,3,3"},
      {"[7,8,9].xy.join()", "7,8"},
      {"String([1].rgba.length)", "4"},
      {"[1,2,3,4,5].rgba.join()", "1,2,3,4"},
      {"var v = [1,2,3]; v.xy = [9]; [v[0], v[1], 1 in v, v[2]].map(String).join()", "9,undefined,true,3"},
      {"var v = [1,2,3,4]; v.rgb = [5,6,7,8]; v.join()", "5,6,7,4"},
      {"var v = [1,2,3,4]; v.rgba = 5; v.map(String).join()", "undefined,undefined,undefined,undefined"},
      {"var v = [1,2]; v.xy = null; v.map(String).join()", "undefined,undefined"},
      {"var v = [1,2]; v.xy = v; v.join()", "1,2"},
      {"var o = {}; var v = []; v.x = o; v.rgb = [o]; v[0] === o", "true"},
      {"String(Object.getOwnPropertyDescriptor(Array.prototype, 'x').set.call([1], 5))", "undefined"},
      {"String(Object.getOwnPropertyDescriptor(Array.prototype, 'rgb').set.call([1], [5]))", "undefined"},
  };
  for (const text_case &c : cases) EXPECT_EQ(run(c.src), c.expected) << c.src;
}

TEST_F(MathModule, StoredComponentsKeepTheirOwnReference) {
  // The object is local to the function, so once it returns only the slots of keep hold it. A
  // setter that stored the value without taking a reference would leave keep with freed objects.
  // The rgb write replaces slot 0, fills slot 1 and stores undefined in slot 2.
  run("var keep = []; (function () { var o = {tag: 'mine'}; keep.x = o; keep.rgb = [o, o]; })();");
  // Forces the collector to walk the stored values, so a wrong reference count shows up here and
  // not at some later time.
  JS_RunGC(ac.rt);
  EXPECT_EQ(run("[keep[0].tag, keep[1].tag, keep[2]].map(String).join()"), "mine,mine,undefined");
}

// Methods are locked while accessors stay configurable, and none of them are enumerable.
// Enumerable members would turn up in every for-in loop over an array.
TEST_F(MathModule, ArrayMembersAreFixedAndHidden) {
  EXPECT_EQ(run("var k = []; for (var i in [1,2]) k.push(i); k.join()"), "0,1");
  EXPECT_EQ(run("var k2 = []; for (var i in Array.prototype) k2.push(i); k2.length"), "0");
  EXPECT_EQ(run("['add','sub','div','scale','lerp'].map(n => { var d = Object.getOwnPropertyDescriptor(Array.prototype, n);"
                " return [typeof d.value, d.value.length, d.writable, d.enumerable, d.configurable].join(' '); }).join()"),
            "function 1 false false false,function 1 false false false,function 1 false false false,"
            "function 1 false false false,function 2 false false false");
  EXPECT_EQ(run("['x','y','xy','r','g','b','a','rgb','rgba'].every(n => { var d = Object.getOwnPropertyDescriptor(Array.prototype, n);"
                " return typeof d.get === 'function' && typeof d.set === 'function' && !d.enumerable && d.configurable; })"),
            "true");
  // filter keeps the order of the property names, so this also pins the order of definition.
  EXPECT_EQ(run("Object.getOwnPropertyNames(Array.prototype).filter(n => ['add','sub','div','scale','lerp','x','y','xy',"
                "'r','g','b','a','rgb','rgba'].includes(n)).join()"),
            "add,sub,div,scale,lerp,x,y,xy,r,g,b,a,rgb,rgba");
  EXPECT_EQ(run("var d = Object.getOwnPropertyDescriptor(Number.prototype, 'lerp');"
                "[typeof d.value, d.value.length, d.writable, d.enumerable, d.configurable].join(' ')"),
            "function 2 false false false");
  // Overwriting is refused: silently in sloppy code, loudly in strict code.
  EXPECT_EQ(run("var v = [1,2]; v.add = 5; Array.prototype.add = 6; typeof v.add"), "function");
  // The assignment is refused although the array has no own add: a read-only property on the
  // prototype blocks it.
  EXPECT_EQ(run("(function () { 'use strict'; [1,2].add = 5; })()"),
            "TypeError: 'add' is read-only");
  // In sloppy code, deleting a property that is not configurable returns false instead of
  // throwing.
  EXPECT_EQ(run("delete Array.prototype.scale"), "false");
  // rfind with position 0 is a starts-with test: the kind of error is fixed, its wording is left
  // to the engine.
  EXPECT_EQ(run("Object.defineProperty(Array.prototype, 'lerp', {value: 1}); 1").rfind("TypeError", 0), 0u);
  EXPECT_EQ(run("(2).lerp = 1; Number.prototype.lerp = 2; typeof (2).lerp"), "function");
  // After all the refused changes the original add must still be in place and working.
  EXPECT_EQ(run("JSON.stringify([1,2].add([3,4]))"), "[4,6]");
  // Accessors are configurable: a game may redefine them.
  EXPECT_EQ(run("delete Array.prototype.rgba; String([1,2,3,4].rgba)"), "undefined");
}

TEST_F(MathModule, FrozenArraysRefuseComponentWrites) {
  // The scripts run as sloppy code, where a plain f[0] = 3 on a frozen array is ignored. The x
  // setter throws even so.
  EXPECT_EQ(run("var f = Object.freeze([1,2]); f.x = 3").rfind("TypeError", 0), 0u);
  EXPECT_EQ(run("f.join()"), "1,2");
}

// Whatever the arguments, a call returns or throws one of the specified
// errors; none crashes or leaves the context unusable.
TEST_F(MathModule, OddArgumentsNeverCrash) {
  // The list mixes wrong types, false lengths, holes, nesting and getters that throw. Only
  // RangeError, ReferenceError and out of memory are allowed, so the plain Errors thrown by the
  // length, valueOf and element getters must not escape from a member, nor the TypeError a Symbol
  // gives when converted to a number.
  run("var odd = [undefined, null, 0, -1, NaN, 'abc', Symbol('s'), {}, {length: 3}, {length: -3},"
      " {length: 1e12}, [1,,3], new Float32Array([1,2]), [[1,2]], [1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18],"
      " {get length() { throw new Error('length'); }}, [{valueOf() { throw new Error('valueOf'); }}],"
      " Object.defineProperty([1,2], 0, {get() { throw new Error('get'); }}), 2 ** 53, -Infinity];"
      "var allowed = e => e instanceof RangeError || e instanceof ReferenceError ||"
      " (e instanceof InternalError && e.message === 'out of memory');"
      "var surprises = [];"
      "function attempt(what, f) { try { f(); } catch (e) { if (!allowed(e)) surprises.push(what + ': ' + e); } }");
  // Alternating a and b fills all five parameters of from_to, the longest list. Twenty odd values
  // in both places give 400 calls for each function.
  EXPECT_EQ(run("for (var k of Object.keys(math)) for (var a of odd) for (var b of odd)"
                "  attempt(k, () => math[k](a, b, a, b, a));"
                "surprises.join('; ')"),
            "");
  // A property with a value is a method, the others are accessors. Getters run on each odd
  // receiver, but setters run on targets built afresh in the inner loop, so no write changes the
  // odd values used by later rounds.
  EXPECT_EQ(run("var members = Object.getOwnPropertyNames(Array.prototype).filter(n => ['add','sub','div','scale',"
                "'lerp','x','y','xy','r','g','b','a','rgb','rgba'].includes(n));"
                "for (var n of members) for (var a of odd) for (var b of odd) {"
                "  var d = Object.getOwnPropertyDescriptor(Array.prototype, n);"
                "  if (d.value) attempt(n, () => d.value.call(a, b, 0.5));"
                "  else { attempt(n, () => d.get.call(a));"
                "    for (var t of [[], [1,2,3,4], {}, {length: 3}]) attempt(n, () => d.set.call(t, b)); }"
                "}"
                "for (var a of odd) attempt('Number lerp', () => Number.prototype.lerp.call(a, a, a));"
                "surprises.join('; ')"),
            "");
  // An ordinary call at the end shows that the context still works after all the failures.
  EXPECT_EQ(run("JSON.stringify([1,2].add([3,4]))"), "[4,6]");
}

TEST_F(MathModule, HugeLengthsAreRefusedAtOnce) {
  // These objects only claim a length and hold no elements, so the size must be refused before any
  // loop over it starts. The last case shows that being a plain object is no reason for refusal:
  // with length 3 it is summed like an array.
  const text_case cases[] = {
      {"math.sum({length: 1e12})", "InternalError: out of memory"},
      {"math.dot({length: 2 ** 31}, {length: 2 ** 31})", "InternalError: out of memory"},
      {"math.norm({length: 1e9})", "InternalError: out of memory"},
      {"math.length({length: 1e9})", "InternalError: out of memory"},
      {"Array.prototype.add.call({length: 1e9}, 1)", "InternalError: out of memory"},
      {"Array.prototype.lerp.call({length: 1e9}, [1], 1)", "InternalError: out of memory"},
      {"math.sum({length: 3, 0: 1, 1: 2, 2: 3})", "6"},
  };
  for (const text_case &c : cases) EXPECT_EQ(run(c.src), c.expected) << c.src;
}

// Scratch buffers come from the engine's allocator, so an actor's memory
// limit applies to them and a failure is the engine's out-of-memory error.
TEST_F(MathModule, ScratchAllocationFailureIsOutOfMemory) {
  // The array is built before the limit is set, so that only the functions' own buffers can run
  // into it.
  ASSERT_EQ(run("var big = []; for (var i = 0; i < 200000; i++) big.push(i % 7); big.length"), "200000");
  JSMemoryUsage usage;
  JS_ComputeMemoryUsage(ac.rt, &usage);
  // This leaves 256 KiB above the present use. A buffer of 200000 doubles needs 1.6 million bytes
  // and cannot fit, while small allocations for scripts and error objects still can.
  JS_SetMemoryLimit(ac.rt, static_cast<size_t>(usage.malloc_size) + 256 * 1024);
  EXPECT_EQ(run("math.sum(big)"), "InternalError: out of memory");
  EXPECT_EQ(run("math.median(big)"), "InternalError: out of memory");
  EXPECT_EQ(run("math.sum([1, 2, 3])"), "6") << "short vectors need no buffer";
  // The largest size_t value lifts the limit again, so the same calls can be shown to succeed.
  JS_SetMemoryLimit(ac.rt, static_cast<size_t>(-1));
  // The values 0, 1 and 2 fill the first 85716 sorted places and the 3s reach place 114287, so
  // both middle elements are 3.
  EXPECT_EQ(run("math.median(big)"), "3");
  // Fourteen elements are two full cycles of 0 to 6, each summing to 21.
  EXPECT_EQ(run("math.sum(big.slice(0, 14))"), "42");
}

// A file that cannot be opened gives an empty string and no error, so callers have to check for
// that.
std::string read_file(const std::string &path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Adds the script part on top of the native module: afterwards math is what the script returned
// and native_math is the object it was given.
class MathScript : public MathModule {
 protected:
  void SetUp() override {
    MathModule::SetUp();
    // The directory macro is joined to the path as adjacent string literals, so the build must
    // define it as a quoted string.
    std::string body = read_file(VANTREL_SOURCE_DIR "/scripts/modules/math.js");
    ASSERT_FALSE(body.empty());
    // The file is run as a function body, with the native module as this and its return value as
    // the new math. vantrel.DOC has to exist first, because the documentation texts are stored
    // under that symbol. The newline before the closing brace keeps a line comment at the end of
    // the script from swallowing it.
    ASSERT_EQ(run("vantrel.DOC = Symbol('+documentation+'); var native_math = math;"
                  "math = (function setup_math_module() { var self = this; var $ = this; var exports = {};"
                  " var module = {exports: exports}; var define = undefined; " +
                  body + "\n}).call(native_math); typeof math"),
              "object");
  }
};

TEST_F(MathScript, TheScriptSectionReturnsTheNativeModule) {
  // Identity matters: the script extends the native object in place, so references taken earlier
  // see the additions too.
  EXPECT_EQ(run("math === native_math"), "true");
  // The native functions were defined first and keep the first 25 places in key order; whatever
  // the script adds comes after them.
  EXPECT_EQ(run("Object.keys(math).slice(0, 25).filter(k => typeof math[k][vantrel.DOC] === 'string'"
                " && math[k][vantrel.DOC].includes(':return:')).length"),
            "25");
  EXPECT_EQ(run("['deg2rad','rad2deg','turn2rad','rad2turn','turn2deg','deg2turn'].every(k =>"
                " typeof math[k] === 'function' && math[k].length === 1 && typeof math[k][vantrel.DOC] === 'string')"),
            "true");
}

TEST_F(MathScript, AngleConversions) {
  // The degree conversions use the rounded factor 0.0174533, so rad2deg(0.0174533) is exactly 1
  // and Math.PI / 180 would not match. turn2rad reads math.TAU at each call: with TAU set to 4,
  // half a turn gives 2. That case stands last because it leaves TAU changed for the rest of the
  // context.
  const text_case cases[] = {
      {"math.TAU === 2 * Math.PI", "true"},
      {"math.turn2rad(0.5) === Math.PI", "true"},
      {"math.deg2turn(90)", "0.25"},
      {"math.deg2rad(180) === 0.0174533 * 180", "true"},
      {"math.rad2deg(0.0174533)", "1"},
      {"math.rad2deg(Math.PI) === Math.PI / 0.0174533", "true"},
      {"math.rad2turn(Math.PI)", "0.5"},
      {"math.turn2deg(0.25)", "90"},
      {"math.TAU = 4; math.turn2rad(0.5)", "2"},
  };
  for (const text_case &c : cases) EXPECT_EQ(run(c.src), c.expected) << c.src;
}

}  // namespace
