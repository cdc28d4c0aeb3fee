// The frame step over modules that record their calls: the update hooks,
// then the back end's frame, in order, with the time since the last step.
#include <gtest/gtest.h>
#include <string>
#include "support/script_module_support.h"
#include "support/script_test.h"

namespace {

// os.now gives the times in `clock` one after another; every other module
// notes its calls in `order`.
const char *const STUBS = R"js(
globalThis.order = [];
globalThis.clock = [10, 10.25, 10.75];
function noting(name) { return function (dt) { order.push(dt === undefined ? name : name + " " + dt); }; }
loaded_modules.os = {now() { return clock.shift(); }};
loaded_modules.clay = {newframe: noting("newframe")};
loaded_modules.input = {procdown: noting("procdown")};
loaded_modules.emitter = {update: noting("emitter.update")};
loaded_modules.render = {setup_draw: noting("setup_draw"), setup_hud: noting("setup_hud"), present: noting("present")};
loaded_modules.tracy = {end_frame: noting("end_frame")};
vantrel.appupdate = noting("appupdate");
vantrel.update = noting("update");
'ok'
)js";

class Velm : public ::testing::Test {
 protected:
  actor_context ac;

  void SetUp() override {
    ASSERT_EQ(set_up_script_host(ac), "ok");
    ASSERT_EQ(ac.run(STUBS), "ok");
  }

  void load() {
    ASSERT_EQ(load_script_module(ac, "velm", "({})"), "");
    ASSERT_EQ(ac.run("globalThis.velm = use('velm'); 'ok'"), "ok");
  }
};

TEST_F(Velm, AStepUpdatesThenDrawsInOrder) {
  load();
  ASSERT_EQ(ac.run("velm.step(); order.join('|')"),
            "newframe|appupdate 0.25|procdown|emitter.update 0.25|update 0.25|setup_draw|setup_hud|present|end_frame");
  EXPECT_EQ(ac.run("order.length = 0; velm.step(); order.filter(c => c.includes(' ')).join('|')"),
            "appupdate 0.5|emitter.update 0.5|update 0.5");
}

TEST_F(Velm, TheGuiMenuRunsBeforeThePresentWhenTheGuiIsThere) {
  ASSERT_EQ(ac.run("loaded_modules.imgui = {vantrel_menu: noting('vantrel_menu')}; 'ok'"), "ok");
  load();
  EXPECT_EQ(ac.run("velm.step(); order.slice(5).join('|')"), "setup_draw|setup_hud|vantrel_menu|present|end_frame");
}

TEST_F(Velm, StartDoesNothingAndEveryMemberIsDocumented) {
  load();
  EXPECT_EQ(ac.run("velm.start(); order.length"), "0");
  EXPECT_EQ(ac.run("[typeof velm[vantrel.DOC], typeof velm.start[vantrel.DOC], typeof velm.step[vantrel.DOC]].join()"),
            "string,string,string");
}

}  // namespace
