#include "jsffi/gpu/descriptors.h"
#include <gtest/gtest.h>
#include "support/actor_context.h"

namespace {

TEST(GpuDescriptors, NineSliceMarginsComeLeftRightTopBottom) {
  struct row {
    const char *margins;
    HMM_Vec4 expected;
  };
  const row rows[] = {
      {"({l: 1, r: 2, b: 3, t: 4})", {1, 2, 4, 3}},
      {"({t: 8})", {0, 0, 8, 0}},
      {"({l: '5', r: null, b: NaN, t: 2.5})", {5, 0, 2.5f, 0}},
      {"undefined", {0, 0, 0, 0}},
      {"7", {0, 0, 0, 0}},
  };
  actor_context ac;
  for (const row &r : rows) {
    JSValue v = ac.eval(r.margins);
    HMM_Vec4 m = js2lrtb(ac.ctx, v);
    JS_FreeValue(ac.ctx, v);
    EXPECT_EQ(m.X, r.expected.X) << r.margins;
    EXPECT_EQ(m.Y, r.expected.Y) << r.margins;
    EXPECT_EQ(m.Z, r.expected.Z) << r.margins;
    EXPECT_EQ(m.W, r.expected.W) << r.margins;
    EXPECT_FALSE(JS_HasException(ac.ctx)) << r.margins;
  }
}

TEST(GpuDescriptors, NineSliceMarginsReadInOrder) {
  actor_context ac;
  JSValue v = ac.eval("var seen = []; var m = {}; for (let k of ['t', 'b', 'r', 'l'])"
                      "  Object.defineProperty(m, k, {get() { seen.push(k); return 1; }}); m");
  js2lrtb(ac.ctx, v);
  JS_FreeValue(ac.ctx, v);
  EXPECT_EQ(ac.run("seen.join()"), "l,r,b,t");
}

}  // namespace
