// The layout module from native code: its script-engine module form, and the
// engine's memory coming from and going back to the actor's heap.
#include <gtest/gtest.h>
#include <cstring>
#include "qjs-layout/qjs_layout.h"
#include "support/actor_context.h"
#include "support/script_test.h"

namespace {

// Collects first, so garbage held only by cycles is not counted as memory in use.
size_t heap_in_use(JSRuntime *rt) {
  JS_RunGC(rt);
  JSMemoryUsage usage;
  JS_ComputeMemoryUsage(rt, &usage);
  return static_cast<size_t>(usage.malloc_size);
}

class LayoutModule : public ScriptTest {};

TEST_F(LayoutModule, EngineModuleExportsTheModuleObject) {
  // Registers the module under the name that the import below resolves, so it must come before the
  // eval.
  ASSERT_NE(js_init_module_layout(ctx, "layout_module"), nullptr);
  // The child fills a 40 by 20 root, hence the rectangle 0, 0, 40, 20. It is put on globalThis
  // because a module's own variables are not visible to the later run.
  const char *code =
      "import layout from 'layout_module';"
      "const c = layout.make_context(); const root = c.item(), child = c.item();"
      "c.set_size(root, [40, 20]); c.set_contain(root, layout.contain.row); c.insert(root, child);"
      "c.set_behave(child, layout.behave.fill); c.run(); globalThis.child_rect = c.get_rect(child);";
  JSValue r = JS_Eval(ctx, code, strlen(code), "<module>", JS_EVAL_TYPE_MODULE);
  if (JS_IsException(r)) ADD_FAILURE() << exception_text(ctx);
  JS_FreeValue(ctx, r);
  EXPECT_EQ(run("JSON.stringify(child_rect)"), "{\"x\":0,\"y\":0,\"width\":40,\"height\":20}");
}

TEST(Layout, FinalizerGivesTheItemsBackToTheHeap) {
  actor_context ac;
  // Builds and drops a full context first, so one-time allocations are already part of the
  // baseline.
  const char *fill =
      "(function () { const c = use_embed('layout').make_context();"
      " for (let i = 0; i < 5000; i++) c.item(); })()";
  EXPECT_EQ(ac.run(fill), "undefined");
  size_t before = heap_in_use(ac.rt);
  const char *keep =
      "var kept = use_embed('layout').make_context(); for (let i = 0; i < 5000; i++) kept.item(); 0";
  EXPECT_EQ(ac.run(keep), "0");
  size_t holding = heap_in_use(ac.rt);
  // At least 48 bytes for each of 5000 items, 240000 in total, must show up in the runtime's own
  // count.
  EXPECT_GT(holding, before + 5000 * 48) << "the items are in the actor's heap";
  // Removes the only reference to the context, which lets its finalizer run. The check after it
  // allows 4096 bytes of slack for unrelated growth, far less than the items take.
  EXPECT_EQ(ac.run("kept = undefined"), "undefined");
  EXPECT_LE(heap_in_use(ac.rt), before + 4096) << "the finalizer freed them";
}

}  // namespace
