// color.js and tween.js run as their module sections in an actor context.
#include <gtest/gtest.h>
#include "support/script_module_support.h"

namespace {

// A script and the text its last expression must give. The cases of one test run in order in one
// context, so a later case may use variables set by an earlier one.
struct script_case {
  const char *code;
  const char *expected;
};

class ColorTween : public ::testing::Test {
 protected:
  actor_context ac;
  void SetUp() override {
    // The modules are loaded into the host set up here, so this has to succeed first. ASSERT stops
    // the setup at the first step that fails, and its message is the value returned.
    ASSERT_EQ(set_up_script_host(ac), "ok");
    ASSERT_EQ(load_script_module(ac, "color", "({})"), "");
    ASSERT_EQ(load_script_module(ac, "tween", "({})"), "");
    // near compares as many components as its first argument has, each to within 1e-9, so the
    // colour under test goes first. str gives exact text and suits values that division does not
    // make inexact.
    ASSERT_EQ(ac.run("var {Color, esc, ColorMap} = loaded_modules.color; var {Tween, Ease, tween} = loaded_modules.tween;"
                     "var str = JSON.stringify; var near = (a, b) => a.every((e, i) => Math.abs(e - b[i]) < 1e-9);"
                     "'ok'"),
              "ok");
  }
  void run_cases(const script_case *cases, size_t n) {
    // The script itself is added to the failure text, as the line number is the same for all
    // cases.
    for (size_t i = 0; i < n; i++) EXPECT_EQ(ac.run(cases[i].code), cases[i].expected) << cases[i].code;
  }
};

TEST_F(ColorTween, NamedColours) {
  // tohtml cuts instead of rounding: 0.5 * 255 is 127.5 and gives 7F. A colour without a fourth
  // component gets no alpha digits. alpha() returns a new colour, so red prints unchanged after
  // it. Colours under two names, such as Color.editor.ur and Color.green, are equal but separate
  // arrays, so changing one leaves the other as it was.
  const script_case cases[] = {
      {"str(Color.white)", "[1,1,1,1]"},
      {"str(Color.black)", "[0,0,0,1]"},
      {"near(Color.purple, [162/255, 93/255, 227/255, 1])", "true"},
      {"Color.tohtml(Color.red)", "#FF0000FF"},
      {"Color.tohtml(Color.orange)", "#FF9040FF"},
      {"Color.tohtml([0.5, 0, 1])", "#7F00FF"},
      {"str(Color.red.alpha(0.5)) + str(Color.red)", "[1,0,0,0.5][1,0,0,1]"},
      {"str(Color.editor.ur) === str(Color.green) && Color.editor.ur !== Color.green", "true"},
      {"Color.Debug.boundingbox !== Color.white && str(Color.Debug.boundingbox)", "[1,1,1,1]"},
      {"near(Color.Arkanoid.Powerups.red, [174/255, 0, 0, 1])", "true"},
      {"near(Color.Gameboy.lightest, [107/255, 229/255, 26/255, 1])", "true"},
      {"near(Color.Editor.select, [1, 1, 55/255, 1])", "true"},
      {"typeof Color.Apple.blue.alpha", "function"},
      {"Object.keys(loaded_modules.color).join()", "Color,esc,ColorMap"},
  };
  run_cases(cases, std::size(cases));
}

TEST_F(ColorTween, NormalizeIsIdempotent) {
  // Byte colours become fractions, 51 / 255 giving 0.2, and a missing alpha becomes 1. The alpha
  // of 10 also ends as 1. Text and null are passed over, and nested objects are entered. A colour
  // already between 0 and 1 keeps its numbers, so running it again, even over all of Color or
  // ColorMap, changes nothing.
  const script_case cases[] = {
      {"var o = {c: [255, 0, 0], n: {d: [0, 51, 255, 10]}, s: 'text', f: null}; Color.normalize(o);"
       " var once = str(o); Color.normalize(o); Color.normalize(o); once === str(o) && once",
       "{\"c\":[1,0,0,1],\"n\":{\"d\":[0,0.2,1,1]},\"s\":\"text\",\"f\":null}"},
      {"var o = {c: [1, 0.5, 0, 0.25]}; Color.normalize(o); str(o.c) + typeof o.c.alpha", "[1,0.5,0,0.25]function"},
      {"var before = str(Color); Color.normalize(Color); before === str(Color)", "true"},
      {"var m = str(ColorMap.Jet); Color.normalize(ColorMap); m === str(ColorMap.Jet)", "true"},
  };
  run_cases(cases, std::size(cases));
}

TEST_F(ColorTween, ColourMaps) {
  // A sample between two stops is mixed by distance: 0.25 lies between 0.125 and 0.375, and (0.25
  // - 0.125) / 0.25 gives the lerp factor 0.5. Below 0 or above 1 the end colour is returned, and
  // a position that is itself a stop gives that stop's colour. The maps have ColorMap as their
  // prototype, which is where they find sample; called on ColorMap itself, sample takes the map as
  // its second argument.
  const script_case cases[] = {
      {"near(ColorMap.Jet.sample(0.25), ColorMap.Jet[0.125].lerp(ColorMap.Jet[0.375], 0.5))", "true"},
      {"near(ColorMap.Jet.sample(0.25), [2.5/255, 157.5/255, 212.5/255, 1])", "true"},
      {"str(ColorMap.BlueRed.sample(2))", "[1,0,0,1]"},
      {"str(ColorMap.BlueRed.sample(-1))", "[0,0,1,1]"},
      {"str(ColorMap.BlueRed.sample(1))", "[1,0,0,1]"},
      {"str(ColorMap.BlueRed.sample(0))", "[0,0,1,1]"},
      {"near(ColorMap.sample(0.5, ColorMap.BlueRed), [0.5, 0, 0.5, 1])", "true"},
      {"near(ColorMap.Viridis.sample(0.13), ColorMap.Viridis[0.13])", "true"},
      {"Object.getPrototypeOf(ColorMap.Inferno) === ColorMap", "true"},
      {"var m = ColorMap.makemap({0: [0,0,0,1], 1: [1,1,1,1]}); Object.getPrototypeOf(m) === ColorMap && str(m.sample(0.5))",
       "[0.5,0.5,0.5,1]"},
      {"ColorMap.doc.sample", "Sample a given colormap at the given percentage (0 to 1)."},
      {"str(esc.reset)", "\"\\u001b[0\""},
      {"str(esc.color(Color.red))", "\"\\u001b[38;2;255;0;0;255;\""},
      {"esc.doc", "Functions and constants for ANSI escape sequences."},
  };
  run_cases(cases, std::size(cases));
}

TEST_F(ColorTween, Eases) {
  // The expected numbers follow from the powers. For the plain ease, in(0.5) is 0.5 squared, 0.25,
  // and out(0.5) is 1 - 0.25; inout(0.25) is 2 * 0.0625, or 0.125. For quint, inout(0.75) is 1 -
  // 16 * 0.25^5, or 0.984375. Expo, bounce and elastic must hit 0 and 1 exactly, so that a tween
  // starts and ends on its own values. The detached calls pass no this, so an ease cannot rely on
  // finding its siblings through it.
  const script_case cases[] = {
      {"[Ease.linear(0.3), Ease.in(0.5), Ease.out(0.5), Ease.inout(0.25), Ease.inout(0.75)].join()",
       "0.3,0.25,0.75,0.125,0.875"},
      {"[Ease.quad.in(0.5), Ease.cubic.in(0.5), Ease.quart.in(0.5), Ease.quint.in(0.5)].join()",
       "0.25,0.125,0.0625,0.03125"},
      {"[Ease.cubic.out(0.5), Ease.cubic.inout(0.25), Ease.quint.inout(0.75)].join()", "0.875,0.0625,0.984375"},
      {"[Ease.expo.in(0), Ease.expo.out(1), Ease.expo.inout(0), Ease.expo.inout(1), Ease.expo.in(1)].join()",
       "0,1,0,1,1"},
      {"[Ease.bounce.out(0), Ease.bounce.out(1), Ease.bounce.in(0), Ease.bounce.in(1), Ease.bounce.inout(0.5)].join()",
       "0,1,0,1,0.5"},
      {"Math.abs(Ease.bounce.in(0.3) - (1 - Ease.bounce.out(0.7))) < 1e-12", "true"},
      {"[Ease.sine.in(1), Ease.sine.out(1), Ease.sine.inout(0.5)].map(v => Math.round(v * 1e9) / 1e9).join()",
       "1,1,0.5"},
      {"[Ease.elastic.in(0), Ease.elastic.in(1), Ease.elastic.out(0), Ease.elastic.out(1)].join()", "0,1,0,1"},
      {"typeof Ease.elastic.inout(0.5) === 'number' && !isNaN(Ease.elastic.inout(0.5))", "true"},
      // Detached, as a tween's ease option calls them.
      {"var fs = [Ease.bounce.in, Ease.bounce.out, Ease.bounce.inout, Ease.elastic.in, Ease.elastic.out,"
       " Ease.elastic.inout]; var ok = true; for (var f of fs) for (var t of [0.1, 0.3, 0.6, 0.9])"
       " ok = ok && Number.isFinite(f.call(undefined, t)); ok",
       "true"},
      {"var o = Ease.elastic.out; o(0.15) === Ease.elastic.out(0.15) && o(0.15) > 1.35", "true"},
  };
  run_cases(cases, std::size(cases));
}

TEST_F(ColorTween, HoldTween) {
  // One tween runs through all these cases. It lasts one second by default and holds its last
  // value. Playing twice registers one update function, not two. The first step of 0.5 gives 5,
  // and the second gives 10, calls cb once and takes the function off the list, hence "[10]10".
  // Stepping the finished tween by hand calls cb again.
  const script_case cases[] = {
      {"var obj = {v: undefined, calls: 0}; var d = Tween.start(obj, 'v', [[0], [10]], {cb() { this.calls++; }});"
       " Object.getPrototypeOf(d) === Tween.default && d.time + d.loop",
       "1hold"},
      {"d.pause(); Register.update.fns.length", "0"},
      {"d.play(); d.play(); Register.update.fns.length", "1"},
      {"Register.update.fns[0](0.5); str(obj.v)", "[5]"},
      {"Register.update.fns[0](0.5); str(obj.v) + obj.calls + Register.update.fns.length", "[10]10"},
      {"d.fn(0.5); obj.calls", "2"},
      {"Tween.make === Tween.start", "true"},
  };
  run_cases(cases, std::size(cases));
}

TEST_F(ColorTween, LoopsAndOvershootingEases) {
  // yoyo and circle extend the caller's own list of values. With whole: false the ease applies to
  // each stretch between two values: at 0.25 of three values the first stretch is half done,
  // bounce.out(0.5) is 0.765625, and the result is 7.65625; at 0.75 the second stretch gives 10
  // more. With loop none, stepping past the end returns to the first value and unregisters the
  // tween. A single value has no stretch to mix and is passed on as it is.
  const script_case cases[] = {
      {"var vals = [[0], [1], [2]]; Tween.start({}, 'v', vals, {loop: 'yoyo'}); str(vals)", "[[0],[1],[2],[1],[0]]"},
      {"var vals = [[0], [1]]; Tween.start({}, 'v', vals, {loop: 'circle'}); str(vals)", "[[0],[1],[0]]"},
      // elastic.out peaks near 1.37 and elastic.in dips near -0.37: the value
      // runs past the end values instead of failing.
      {"var got = []; var d = Tween.start({}, v => got.push(v[0]), [[0], [10], [20]],"
       " {loop: 'restart', time: 1, ease: Ease.elastic.out});"
       " for (var i = 1; i < 40; i++) d.fn(0.02); got.every(Number.isFinite) && Math.max(...got) > 20",
       "true"},
      {"var got = []; var d = Tween.start({}, v => got.push(v[0]), [[0], [10], [20]],"
       " {loop: 'restart', time: 1, ease: Ease.elastic.in});"
       " for (var i = 1; i < 50; i++) d.fn(0.02); got.every(Number.isFinite) && Math.min(...got) < 0",
       "true"},
      {"var got = []; var d = Tween.start({}, v => got.push(v[0]), [[0], [10], [20]],"
       " {loop: 'restart', whole: false, ease: Ease.bounce.out}); d.fn(0.25); d.fn(0.5); str(got)",
       "[7.65625,17.65625]"},
      {"var obj = {}; var d = Tween.start(obj, 'v', [[0], [4]], {loop: 'none'}); d.play(); d.fn(0.5);"
       " var mid = str(obj.v); d.fn(0.75); mid + str(obj.v) + Register.update.fns.length",
       "[2][0]0"},
      {"var got = []; var d = Tween.start({}, v => got.push(v[0]), [[3]], {}); d.fn(0.5); str(got)", "[3]"},
  };
  run_cases(cases, std::size(cases));
}

TEST_F(ColorTween, TimedTween) {
  // A duration of 0 must finish on the first update with the end value, not fail on a division by
  // zero. Stopping afterwards does not call done again. The update function is called without a
  // time step, so the tween measures elapsed time itself; with a duration of 1000 the first update
  // is still short of the end. An object of lists is tweened key by key, each list keeping its
  // length, and stopping early removes the update function.
  const script_case cases[] = {
      {"var seen = [], done = 0; var stop = tween([0], [10], 0, v => seen.push(v[0]), () => done++);"
       " Register.update.fns.length",
       "1"},
      {"Register.update.fns[0](); [seen[seen.length - 1], done, Register.update.fns.length].join()", "10,1,0"},
      {"stop(); done", "1"},
      {"var got; var stop2 = tween({a: [0], b: [0, 0]}, {a: [8], b: [4, 4]}, 1000, v => got = v);"
       " Register.update.fns[0](); var ok = got.a[0] >= 0 && got.a[0] < 8 && got.b.length === 2; stop2();"
       " ok + ',' + Register.update.fns.length",
       "true,0"},
  };
  run_cases(cases, std::size(cases));
}

}  // namespace
