/*
 * Checks transform nodes in two ways: script snippets run inside an actor, with their results
 * compared as text, and direct calls to the native math. Moving a node or changing its parent puts
 * it on its actor's dirty list. Readings such as torect and array stay as they were until
 * os.clean_transforms works through that list, running the change hooks of children before those
 * of their parents. The rows of one test share a context, so they depend on their order. Other
 * tests cover node lifetime, hooks that alter the tree during a pass, and the script mixin built
 * over a node.
 */
#include "transform.h"
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include "jsffi/classes.h"
#include "support/runtime_support.h"
#include "support/script_module_support.h"

namespace {

// One snippet and its result as text. Rows run in order in one context, so a row may use variables
// and poses left by the rows before it.
struct case_row {
  const char *code;
  // A snippet that throws also has a text result, the error's name and message, as in "TypeError:
  // transform object expected".
  const char *expected;
};

// The setup has to end in undefined, which is why the setup strings close with that word or with a
// call that returns it. A wrong row is reported with its code and the remaining rows still run.
void expect_rows(actor_context &ac, const char *setup, const std::vector<case_row> &rows) {
  // ASSERT_EQ returns from this helper only. After a failed setup the rows are skipped, but the
  // calling test goes on with its next statement.
  ASSERT_EQ(ac.run(setup), "undefined") << setup;
  for (const case_row &row : rows) EXPECT_EQ(ac.run(row.code), row.expected) << row.code;
}

// Rounds every number of a result, so float results compare as text.
const char *const ROUNDING =
    "function r(v) { return JSON.stringify(v, function (k, x) {"
    "  return typeof x === 'number' ? Math.round(x * 1e5) / 1e5 + 0 : x; }); }";

// Borrows the native node behind a script variable. The value from eval is released before
// returning, so the pointer stays good only while the script itself still refers to the object.
transform *node_of(actor_context &ac, const char *name) {
  JSValue v = ac.eval(name);
  transform *t = js2transform(ac.ctx, v);
  JS_FreeValue(ac.ctx, v);
  return t;
}

// Counts entries rather than asking whether the node is listed, because one node can stand on the
// dirty list several times.
size_t dirty_entries(actor_context &ac, transform *t) {
  size_t n = 0;
  for (transform *e : ac.a.dirties.nodes) n += e == t;
  return n;
}

// Walks the 16 elements by column, then row: k = 12 is Elements[3][0], the x translation. The
// failure message prints k, so the element can be found from it.
void expect_mat4_near(const HMM_Mat4 &a, const HMM_Mat4 &b) {
  for (int k = 0; k < 16; k++) EXPECT_NEAR(a.Elements[k / 4][k % 4], b.Elements[k / 4][k % 4], 1e-5) << k;
}

// A new node has usable matrices before any clean pass: the identity, which reads as a 1 by 1
// rectangle at the origin.
TEST(Transform, NewNode) {
  actor_context ac;
  expect_rows(ac, "var t = os.make_transform(); undefined",
              {{"JSON.stringify([t.pos, t.scale, t.rotation])", "[[0,0,0],[1,1,1],[0,0,0,1]]"},
               {"t.parent", "undefined"},
               {"t.change_hook", "undefined"},
               {"JSON.stringify(t.children())", "[]"},
               {"JSON.stringify(t.array())", "[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1]"},
               {"JSON.stringify(t.torect())", "{\"x\":0,\"y\":0,\"width\":1,\"height\":1}"},
               {"Object.getPrototypeOf(t) === vantrel.c_types.transform", "true"}});
}

// Pins the names, order, argument counts and property flags of the script interface, so adding or
// reordering a member fails here.
TEST(Transform, ClassMembersAndOsFunctions) {
  actor_context ac;
  // Accessors print as "pos:getec" (getter, enumerable, configurable). Methods print their length
  // and flags, so "trs:3wec" takes three arguments and is writable, enumerable and configurable.
  const char *members =
      "var p = vantrel.c_types.transform; Object.getOwnPropertyNames(p).map(function (k) {"
      "  var d = Object.getOwnPropertyDescriptor(p, k);"
      "  return k + (d.get ? ':get' + (d.enumerable ? 'e' : '') + (d.configurable ? 'c' : '')"
      "                    : ':' + d.value.length + (d.writable && d.enumerable && d.configurable ? 'wec' : ''));"
      "}).join()";
  EXPECT_EQ(ac.run(members),
            "pos:getec,scale:getec,rotation:getec,parent:getec,change_hook:getec,trs:3wec,phys2d:3wec,move:1wec,"
            "rotate:2wec,angle:1wec,lookat:1wec,direction:1wec,unit:0wec,rect:1wec,array:0wec,torect:0wec,"
            "children:0wec");
  EXPECT_EQ(ac.run("Object.keys(os).slice(0, 2).join()"), "make_transform,clean_transforms");
  // clean_transforms returns undefined, which join writes as nothing; hence the trailing comma in
  // "0,0,".
  EXPECT_EQ(ac.run("[os.make_transform.length, os.clean_transforms.length, os.clean_transforms()].join()"),
            "0,0,");
  EXPECT_EQ(ac.run("var u = use_embed('os'); Object.keys(u).slice(0, 2).join()"), "make_transform,clean_transforms");
}

// Getters, setters and methods can be pulled off the prototype and called on anything, so each
// kind has to check its receiver before touching native data.
TEST(Transform, MembersRefuseOtherObjects) {
  actor_context ac;
  ASSERT_EQ(ac.run("var p = vantrel.c_types.transform; undefined"), "undefined");
  // The receivers are a plain object, a number, undefined and the io module, which is no transform
  // either.
  for (const char *code : {"Object.getOwnPropertyDescriptor(p, 'pos').get.call({})",
                           "Object.getOwnPropertyDescriptor(p, 'parent').set.call(5, undefined)",
                           "p.move.call({}, [1, 0, 0])", "p.children.call(undefined)",
                           "p.array.call(use_embed('io'))"})
    EXPECT_EQ(ac.run(code), "TypeError: transform object expected") << code;
}

// Setting pos stores the new value at once, but the matrix keeps the old one until the pass.
// Elements 12 to 15 are the translation column, so they go from [0,0,0,1] to [3,4,5,1].
TEST(Transform, MatricesChangeOnlyWithACleanPass) {
  actor_context ac;
  expect_rows(ac, "var t = os.make_transform(); t.pos = [3, 4, 5]; undefined",
              {{"JSON.stringify(t.array().slice(12))", "[0,0,0,1]"},
               {"JSON.stringify(t.torect())", "{\"x\":0,\"y\":0,\"width\":1,\"height\":1}"},
               {"os.clean_transforms(); JSON.stringify(t.array().slice(12))", "[3,4,5,1]"},
               {"JSON.stringify(t.torect())", "{\"x\":3,\"y\":4,\"width\":1,\"height\":1}"}});
}

// Shows how loose script values become poses: missing or non-numeric components turn into 0,
// numeric strings are converted, and a rotation is stored without being normalised.
TEST(Transform, PoseSetters) {
  actor_context ac;
  ASSERT_EQ(ac.run(ROUNDING), "undefined");
  // A single number spreads over the axes in the scale setter but gives a zero scale in trs. In
  // rect the anchor shifts the position by its share of the size: x = 1 - 0.5 * 4 = -1 and y = 2 -
  // 0.5 * 6 = -1. Called without an argument, rect resets the whole pose, rotation included.
  expect_rows(
      ac, "var t = os.make_transform(); undefined",
      {{"t.scale = 2; JSON.stringify(t.scale)", "[2,2,2]"},
       {"t.scale = [1, 2]; JSON.stringify(t.scale)", "[1,2,0]"},
       {"t.pos = [1, 'x', '7']; JSON.stringify(t.pos)", "[1,0,7]"},
       {"t.rotation = [0, 0, 2, 2]; JSON.stringify(t.rotation)", "[0,0,2,2]"},
       {"t.trs(undefined, undefined, undefined); JSON.stringify([t.pos, t.rotation, t.scale])",
        "[[0,0,0],[0,0,0,1],[1,1,1]]"},
       {"t.trs([1, 2, 3], undefined, 2); JSON.stringify([t.pos, t.rotation, t.scale])",
        "[[1,2,3],[0,0,0,1],[0,0,0]]"},
       {"t.move([1, 1, 1]); JSON.stringify(t.pos)", "[2,3,4]"},
       {"t.unit(); JSON.stringify([t.pos, t.rotation, t.scale])", "[[0,0,0],[0,0,0,1],[1,1,1]]"},
       {"t.rect({x: 1, y: 2, width: 4, height: 6, anchor_x: 0.5, anchor_y: 0.5}); JSON.stringify([t.pos, t.scale])",
        "[[-1,-1,0],[4,6,1]]"},
       {"t.rotation = [0, 0, 1, 0]; t.rect(); JSON.stringify([t.pos, t.rotation, t.scale])",
        "[[0,0,0],[0,0,0,1],[1,1,1]]"}});
}

// Script angles are in turns, so 0.25 is a quarter turn and carries +x to +y.
TEST(Transform, RotationsAndAngles) {
  actor_context ac;
  ASSERT_EQ(ac.run(ROUNDING), "undefined");
  // phys2d takes its angular speed in radians per unit of time, unlike rotate: PI * 0.5 is half of
  // PI, read back as 0.25 turns. The same step moves the node by 1 * 0.5 = 0.5 along x.
  expect_rows(ac, "var t = os.make_transform(); t.rotate([0, 0, 1], 0.25); undefined",
              {{"r([t.angle([1, 0, 0]), t.angle([0, 0, 1]), t.angle([0, 1, 0]), t.angle([0, 0, 0])])", "[0.25,0,0,0]"},
               {"r(t.direction([1, 0, 0]))", "[0,1,0]"},
               {"var x = os.make_transform(); x.rotate([1, 0, 0], 0.125); r([x.angle([0, 0, 1]), x.angle([1, 0, 0])])",
                "[0.125,0]"},
               {"var p = os.make_transform(); p.phys2d([1, 0], Math.PI, 0.5); r([p.pos, p.angle([1, 0, 0])])",
                "[[0.5,0,0],0.25]"},
               // A zero axis turns nothing instead of filling the rotation with NaN.
               {"var z = os.make_transform(); z.rotate([0, 0, 0], 0.25); r(z.rotation)", "[0,0,0,1]"}});
}

// One phys2d call leaves two entries for the same node, so the length of the dirty list is not the
// number of nodes waiting.
TEST(Transform, PhysicsStepMarksTwice) {
  actor_context ac;
  ASSERT_EQ(ac.run("var t = os.make_transform(); t.phys2d([1, 1], 1, 1); undefined"), "undefined");
  EXPECT_EQ(dirty_entries(ac, node_of(ac, "t")), 2u);
}

// A node looks along its own -z axis, so these rows read the view as direction([0, 0, -1]) and the
// up vector as direction([0, 1, 0]).
TEST(Transform, LookatFacesItsTarget) {
  actor_context ac;
  ASSERT_EQ(ac.run(ROUNDING), "undefined");
  // The second row moves the node to [1, 2, 3] and the later targets are relative to that. [1, 2,
  // -7] lies straight along -z and gives the identity; [4, 6, 3] is an offset of [3, 4, 0], length
  // 5, and so [0.6, 0.8, 0].
  expect_rows(ac, "var t = os.make_transform(); undefined",
              {{"t.lookat([1, 0, 0]); r([t.direction([0, 0, -1]), t.direction([0, 1, 0])])", "[[1,0,0],[0,1,0]]"},
               {"t.pos = [1, 2, 3]; t.lookat([1, 2, -7]); r(t.rotation)", "[0,0,0,1]"},
               {"t.lookat([4, 6, 3]); r(t.direction([0, 0, -1]))", "[0.6,0.8,0]"},
               // Straight up and down: up would be parallel to the view.
               {"t.lookat([1, 9, 3]); r([t.direction([0, 0, -1]), t.direction([0, 1, 0])])", "[[0,1,0],[0,0,1]]"},
               {"t.lookat([1, -9, 3]); r([t.direction([0, 0, -1]), t.direction([0, 1, 0])])", "[[0,-1,0],[0,0,-1]]"},
               // At its own position the node keeps its rotation.
               {"var before = r(t.rotation); t.lookat([1, 2, 3]); r(t.rotation) === before", "true"}});
}

// The second row moves only the parent. The child is not marked itself, yet its x goes from 10 + 1
// = 11 to 15 + 1 = 16, because cleaning a node also cleans what hangs below it.
TEST(Transform, ChildFollowsItsParent) {
  actor_context ac;
  expect_rows(ac,
              "var P = os.make_transform(), K = os.make_transform(); P.pos = [10, 0, 0]; K.pos = [1, 0, 0];"
              "K.parent = P; os.clean_transforms(); undefined",
              {{"K.torect().x", "11"},
               {"P.move([5, 2, 0]); os.clean_transforms(); [K.torect().x, K.torect().y].join()", "16,2"},
               {"K.parent === P && P.children()[0] === K", "true"}});
  // A turned, scaled parent: the child's world matrix is the parent's times its own.
  ASSERT_EQ(ac.run("P.rotate([0, 0, 1], 0.25); P.scale = 2; K.rotate([0, 1, 0], 0.1); os.clean_transforms()"),
            "undefined");
  transform *p = node_of(ac, "P"), *k = node_of(ac, "K");
  // P has no parent, so its world matrix equals the matrix of its own pose. For K the parent's
  // matrix has to be the left factor; swapped, the turn and scale would not act on K's offset.
  expect_mat4_near(transform2mat4_global(p), transform2mat(p));
  expect_mat4_near(transform2mat4_global(k), HMM_MulM4(transform2mat(p), transform2mat(k)));
  // K's offset [1, 0, 0] is doubled to [2, 0, 0], turned to [0, 2, 0] and added to P's position
  // [15, 2, 0], giving [15, 4, 0].
  EXPECT_NEAR(transform2mat4_global(k).Elements[3][0], 15, 1e-5);
  EXPECT_NEAR(transform2mat4_global(k).Elements[3][1], 4, 1e-5);
}

// A throwing hook is reported through the actor's exception handler and does not stop the pass:
// after K fails, S and P still run.
TEST(Transform, HooksRunChildrenFirstAndSurviveThrows) {
  actor_context ac;
  // Attaching marks the child and not the parent, so the list reads K, G, S, P. K's entry runs G
  // then K, G's own entry finds it already clean, S runs alone, and P's entry runs G, K, S and P
  // once more. K therefore throws twice.
  const char *setup =
      "var ran = [], reported = []; os.on('exception', function (e) { reported.push(e.message); });"
      "var P = os.make_transform(), K = os.make_transform(), G = os.make_transform(), S = os.make_transform();"
      "K.parent = P; G.parent = K; S.parent = P;"
      "P.change_hook = function () { ran.push('P' + (this === P)); };"
      "K.change_hook = function () { ran.push('K'); throw new Error('K failed'); };"
      "G.change_hook = function () { ran.push('G'); };"
      "S.change_hook = function () { ran.push('S'); };"
      "P.pos = [1, 0, 0]; undefined";
  // The children marked before P are cleaned again inside P's subtree.
  expect_rows(ac, setup,
              {{"os.clean_transforms(); ran.join()", "G,K,S,G,K,S,Ptrue"},
               {"reported.join()", "K failed,K failed"},
               {"ran = []; P.pos = [2, 0, 0]; os.clean_transforms(); ran.join()", "G,K,S,Ptrue"},
               {"ran = []; os.clean_transforms(); ran.join()", ""}});
  // The fixture does not release the actor's handlers.
  EXPECT_EQ(ac.run("os.on('exception', undefined)"), "undefined");
}

// B is marked while the pass is already running A's hook. One call to clean_transforms must still
// reach it, so the pass cannot work from a length taken at its start.
TEST(Transform, NodesMarkedByHooksAreCleanedInTheSamePass) {
  actor_context ac;
  expect_rows(ac,
              "var A = os.make_transform(), B = os.make_transform(), once = false;"
              "A.change_hook = function () { if (!once) { once = true; B.pos = [4, 0, 0]; } };"
              "A.pos = [1, 0, 0]; os.clean_transforms(); undefined",
              {{"B.torect().x", "4"}});
  // Nothing may be left over for a later pass, including the entry the hook added.
  EXPECT_TRUE(ac.a.dirties.nodes.empty());
}

// A hook that starts a pass of its own must not make the outer pass lose what
// is marked after it.
TEST(Transform, HookThatCleansInsideAPass) {
  actor_context ac;
  // The list starts as A, B. A's hook runs an inner pass that also takes care of B, then marks C,
  // and it is the outer pass that has to bring C to x = 5.
  expect_rows(ac,
              "var A = os.make_transform(), B = os.make_transform(), C = os.make_transform(), n = 0;"
              "A.change_hook = function () { os.clean_transforms(); C.pos = [5, 0, 0]; };"
              "A.pos = [1, 0, 0]; B.pos = [2, 0, 0]; os.clean_transforms(); undefined",
              {{"[A.torect().x, B.torect().x, C.torect().x].join()", "1,2,5"}});
  EXPECT_TRUE(ac.a.dirties.nodes.empty());
}

// Links change only after the new parent has been accepted. The rows share P, K and G, so the
// refused assignments are followed by one that checks the tree is as it was.
TEST(Transform, Reparenting) {
  actor_context ac;
  // Shared by two rows: P under its direct child K, and P under its grandchild G, so the check has
  // to follow the whole chain of parents.
  const char *cycle = "ReferenceError: A transform cannot be the child of its own descendant.";
  expect_rows(
      ac, "var P = os.make_transform(), K = os.make_transform(), G = os.make_transform(); undefined",
      {{"K.parent = P; K.parent = undefined; [P.children().length, K.parent].join()", "0,"},
       {"K.parent = K", "ReferenceError: A transform cannot be its own parent."},
       {"K.parent = {}", "ReferenceError: Parent must be another transform."},
       {"K.parent = null", "ReferenceError: Parent must be another transform."},
       {"K.parent = use_embed('io')", "ReferenceError: Parent must be another transform."},
       {"K.parent = P; G.parent = K; P.parent = K", cycle},
       {"P.parent = G", cycle},
       {"[P.parent, K.parent === P, G.parent === K, P.children().length, K.children()[0] === G].join()",
        ",true,true,1,true"},
       // Re-setting the same parent moves the node to the end of the lists.
       {"var L = os.make_transform(); L.parent = P; K.parent = P; P.children()[1] === K && P.children()[0] === L",
        "true"},
       // Detaching first lets a former ancestor go below.
       {"G.parent = undefined; K.parent = G; [K.parent === G, P.children().length, G.children()[0] === K].join()",
        "true,1,true"}});
}

// The checks have to come before any marking. A refused assignment leaves both the dirty list and
// the node's own flag untouched, so no needless hook or matrix update follows.
TEST(Transform, RefusedParentLeavesTheNodeUnmarked) {
  actor_context ac;
  ASSERT_EQ(ac.run("var P = os.make_transform(), K = os.make_transform(); K.parent = P; os.clean_transforms();"
                   "try { P.parent = K; } catch (e) {} try { K.parent = K; } catch (e) {} undefined"),
            "undefined");
  EXPECT_TRUE(ac.a.dirties.nodes.empty());
  EXPECT_EQ(node_of(ac, "P")->dirty, 0);
}

// With 200001 linked nodes a recursive walk would need one native stack frame per level. The root
// is marked first, so its entry covers the whole chain and later entries meet clean nodes. Each
// node adds 1 to x, and 200001 is still exact in a float.
TEST(Transform, DeepChainCleansWithoutRecursion) {
  actor_context ac;
  expect_rows(ac,
              "var root = os.make_transform(), leaf = root; root.pos = [1, 0, 0];"
              "for (var i = 0; i < 200000; i++) {"
              "  var n = os.make_transform(); n.pos = [1, 0, 0]; n.parent = leaf; leaf = n;"
              "}"
              "os.clean_transforms(); undefined",
              {{"leaf.torect().x", "200001"}});
}

// A refused value leaves the present hook in place, as the row after 'x' shows. Only undefined
// removes a hook; null is an error like any other non-function.
TEST(Transform, ChangeHookValues) {
  actor_context ac;
  expect_rows(ac, "var t = os.make_transform(), f = function () {}; undefined",
              {{"t.change_hook = 5", "ReferenceError: Hook must be a function."},
               {"t.change_hook = null", "ReferenceError: Hook must be a function."},
               {"t.change_hook = f; t.change_hook === f", "true"},
               {"t.change_hook = 'x'", "ReferenceError: Hook must be a function."},
               {"t.change_hook === f", "true"},
               {"t.change_hook = undefined; t.change_hook", "undefined"}});
}

// The list holds plain pointers, so a node has to take out its own entries when it is released,
// however many there are.
TEST(Transform, ReleasedDirtyNodeLeavesTheList) {
  actor_context ac;
  // The inner node is marked by pos and again by move, between the two entries of keep. It loses
  // its last reference when the function returns.
  ASSERT_EQ(ac.run("var keep = os.make_transform(); keep.pos = [1, 0, 0];"
                   "(function () { var t = os.make_transform(); t.pos = [2, 0, 0]; t.move([1, 0, 0]); })();"
                   "keep.pos = [3, 0, 0]; undefined"),
            "undefined");
  transform *keep = node_of(ac, "keep");
  // Two of the four entries are gone, and both that remain belong to keep.
  ASSERT_EQ(ac.a.dirties.nodes.size(), 2u);
  EXPECT_EQ(dirty_entries(ac, keep), 2u);
  EXPECT_EQ(ac.run("os.clean_transforms(); keep.torect().x"), "3");
}

// Parent and child hold each other: only the collector frees them, through
// the mark function.
TEST(Transform, LinkedNodesAreCollected) {
  actor_context ac;
  // Besides the parent link, the hook's closure refers back to k, so the cycle also runs through a
  // script function.
  ASSERT_EQ(ac.run("(function () { for (var i = 0; i < 50; i++) { var p = os.make_transform(),"
                   " k = os.make_transform(); k.parent = p; p.change_hook = function () { return k; }; } })();"
                   "undefined"),
            "undefined");
  // Setting k.parent marks k and setting a hook marks nothing, hence one entry per pair. The count
  // also shows that no child was freed before the explicit collection below.
  ASSERT_EQ(ac.a.dirties.nodes.size(), 50u);
  JS_RunGC(ac.rt);
  EXPECT_TRUE(ac.a.dirties.nodes.empty());
  EXPECT_EQ(ac.run("os.clean_transforms()"), "undefined");
}

// The hook drops the last references of nodes the pass still has to visit,
// and of the node it runs for; entries released mid-pass must not make the
// pass skip the nodes after them.
TEST(Transform, HookThatDetachesNodes) {
  actor_context ac;
  // Marks are made in the order B, A, B, C, X. B's first entry runs its hook, then A's hook
  // detaches the three children and with that frees them, taking their entries out of the list
  // being walked. X, last in line, must still be reached.
  const char *setup =
      "var ran = [], P = os.make_transform(), X = os.make_transform();"
      "(function () {"
      "  var A = os.make_transform(), B = os.make_transform(), C = os.make_transform();"
      "  B.pos = [1, 0, 0]; A.parent = P; B.parent = P; C.parent = P;"
      "  B.change_hook = function () { ran.push('B'); };"
      "  A.change_hook = function () {"
      "    ran.push('A'); P.children().forEach(function (c) { c.parent = undefined; });"
      "  };"
      "})();"
      "X.pos = [7, 0, 0]; X.change_hook = function () { ran.push('X'); }; undefined";
  expect_rows(ac, setup,
              {{"os.clean_transforms(); ran.join()", "B,A,X"},
               {"[P.children().length, X.torect().x].join()", "0,7"}});
  EXPECT_TRUE(ac.a.dirties.nodes.empty());
}

// The hook drops the reference the node held to it while it is still running, so the call needs a
// reference of its own. The thousand new objects would probably reuse the function's memory had it
// been freed too early.
TEST(Transform, HookThatReplacesItself) {
  actor_context ac;
  expect_rows(ac,
              "var t = os.make_transform(), calls = 0;"
              "t.change_hook = function () {"
              "  calls++; t.change_hook = undefined;"
              "  var big = []; for (var i = 0; i < 1000; i++) big.push({});"
              "};"
              "t.pos = [1, 0, 0]; os.clean_transforms(); t.pos = [2, 0, 0]; os.clean_transforms(); undefined",
              {{"calls", "1"}});
}

// Detaching from a parent whose only reference was the link itself.
TEST(Transform, DetachFromAParentOnlyTheLinkHeld) {
  actor_context ac;
  // The first pass gives K its parent's x of 3. Detaching then frees that parent while K is still
  // being changed, and also marks K, so the next pass brings x back to 0.
  expect_rows(ac,
              "var K = os.make_transform();"
              "(function () { var p = os.make_transform(); p.pos = [3, 0, 0]; K.parent = p; })();"
              "os.clean_transforms(); undefined",
              {{"K.torect().x", "3"},
               {"K.parent = undefined; os.clean_transforms(); [K.parent, K.torect().x].join()", ",0"}});
}

// Each actor has its own dirty list: a pass in one neither moves nodes nor runs hooks in the
// other.
TEST(Transform, ActorsCleanTheirOwnNodes) {
  actor_context one, two;
  const char *setup = "var ran = 0, t = os.make_transform(); t.change_hook = function () { ran++; }; t.pos = [5, 0, 0];"
                      "undefined";
  ASSERT_EQ(one.run(setup), "undefined");
  ASSERT_EQ(two.run(setup), "undefined");
  EXPECT_EQ(one.run("os.clean_transforms(); [ran, t.torect().x].join()"), "1,5");
  EXPECT_EQ(two.run("[ran, t.torect().x].join()"), "0,0");
  // Only the pos assignment marked the node, and the pass in the first actor left that entry
  // alone.
  EXPECT_EQ(two.a.dirties.nodes.size(), 1u);
  EXPECT_EQ(two.run("os.clean_transforms(); [ran, t.torect().x].join()"), "1,5");
  EXPECT_EQ(one.run("ran"), "1");
}

// A freed actor releases its nodes, links, hooks and dirty list before its
// runtime goes; the engine aborts on anything left behind.
TEST(Transform, FreedActorReleasesItsTransforms) {
  actor *a = make_actor("transforms1", false, true);
  ASSERT_NE(a, nullptr);
  // Builds a chain of 100 hooked nodes, each the parent of the next, and leaves one node marked,
  // so that there are links, hooks and a dirty entry to tear down.
  EXPECT_EQ(eval_in(a,
                    "globalThis.nodes = []; for (var i = 0; i < 100; i++) { var t = os.make_transform();"
                    " t.change_hook = function () {}; if (i) t.parent = nodes[i - 1]; nodes.push(t); }"
                    " os.clean_transforms(); nodes[0].pos = [1, 0, 0]; nodes.length"),
            "100");
  EXPECT_EQ(a->dirties.nodes.size(), 1u);
  // The extra reference keeps the struct readable after actor_free, for the checks below;
  // actor_release then gives it up.
  actor_retain(a);
  actor_free(a);
  EXPECT_EQ(a->context, nullptr);
  EXPECT_TRUE(a->dirties.nodes.empty());
  // Zero capacity means the list's storage was given back too, not merely emptied.
  EXPECT_EQ(a->dirties.nodes.capacity(), 0u);
  actor_release(a);
}

TEST(TransformKernels, NodeReadings) {
  // The node is made with this list, so the list has to outlive it; transform_free comes before
  // the end of the test.
  transform_list list{};
  transform *t = make_transform(&list);
  t->pos = {2, 3, 4};
  t->scale = {2, 5, 1};
  // The native call takes radians where the script's rotate takes turns.
  transform_rotate(t, vZ, float(PI / 2));
  HMM_Mat3 m3 = transform2mat3(t);
  // The point is scaled to (2, 0), turned to (0, 2) and moved by (2, 3), giving (2, 5). The
  // direction below skips the move but keeps the scale, giving (0, 2).
  HMM_Vec2 p = mat_t_pos(m3, {1, 0});
  EXPECT_NEAR(p.X, 2, 1e-5);
  EXPECT_NEAR(p.Y, 5, 1e-5);
  HMM_Vec2 d = mat_t_dir(m3, {1, 0});
  EXPECT_NEAR(d.X, 0, 1e-5);
  EXPECT_NEAR(d.Y, 2, 1e-5);
  // Up and right come back with length 1 although the scale is 5 and 2. For a zero matrix they
  // have no direction and must be 0, not NaN.
  EXPECT_NEAR(mat_up(m3).X, -1, 1e-5);
  EXPECT_NEAR(mat_right(m3).Y, 1, 1e-5);
  HMM_Mat3 zero{};
  EXPECT_EQ(mat_up(zero).X, 0);
  EXPECT_EQ(mat_right(zero).Y, 0);
  struct direction_case {
    HMM_Vec3 (*fn)(const transform *);
    HMM_Vec3 expected;
  };
  // A quarter turn about +z: x goes to y, y to -x, z stays.
  const direction_case directions[] = {{trans_forward, {0, 0, -1}}, {trans_back, {0, 0, 1}},
                                       {trans_up, {-1, 0, 0}},      {trans_down, {1, 0, 0}},
                                       {trans_right, {0, 1, 0}},    {trans_left, {0, -1, 0}}};
  for (const direction_case &c : directions) {
    HMM_Vec3 v = c.fn(t);
    EXPECT_NEAR(v.X, c.expected.X, 1e-5);
    EXPECT_NEAR(v.Y, c.expected.Y, 1e-5);
    EXPECT_NEAR(v.Z, c.expected.Z, 1e-5);
  }
  // No script context is needed here, since this node has no hook to call.
  transform_clean(nullptr, t);
  SDL_FRect r = transform2rect(t);
  EXPECT_NEAR(r.x, 2, 1e-6);
  EXPECT_NEAR(r.y, 3, 1e-6);
  // After a quarter turn the scales 2 and 5 sit off the matrix diagonal, so width and height both
  // read as 0.
  EXPECT_NEAR(r.w, 0, 1e-6);
  EXPECT_NEAR(r.h, 0, 1e-6);
  HMM_Vec3 q = mat3_t_pos(transform2mat4_global(t), {1, 0, 0});
  EXPECT_NEAR(q.X, 2, 1e-5);
  EXPECT_NEAR(q.Y, 5, 1e-5);
  HMM_Vec3 qd = mat3_t_dir(transform2mat4_global(t), {1, 0, 0});
  EXPECT_NEAR(qd.X, 0, 1e-5);
  EXPECT_NEAR(qd.Y, 2, 1e-5);
  EXPECT_NEAR(qd.Z, 0, 1e-5);
  // An empty list afterwards shows that no pointer to the freed node stays behind.
  transform_free(nullptr, t);
  EXPECT_TRUE(list.nodes.empty());
}

// Covers the inputs where a plain arccosine formula breaks down, then the trip from a pose to a
// matrix and back.
TEST(TransformKernels, VectorAnglesAndPoses) {
  EXPECT_NEAR(vec_angle({1, 0}, {0, 3}), PI / 2, 1e-6);
  // Parallel vectors whose cosine rounds past 1.
  float ax = 0.1f, ay = 11 * 0.1f;
  // A cosine slightly above 1 would make the arccosine NaN, so it has to be clamped; the
  // comparison is exact on purpose.
  EXPECT_EQ(vec_angle({ax, ay}, {ax * 3, ay * 3}), 0);
  EXPECT_NEAR(vec_angle({1, 1}, {-1, -1}), PI, 1e-6);
  // Zero, NaN and infinite vectors have no usable angle and give 0, so NaN does not spread to
  // callers.
  EXPECT_EQ(vec_angle({0, 0}, {1, 0}), 0);
  EXPECT_EQ(vec_angle({NAN, 0}, {1, 0}), 0);
  EXPECT_EQ(vec_angle({INFINITY, 0}, {0, 1}), 0);
  EXPECT_NEAR(vec_dirangle({0, 1}, {1, 0}), PI / 2, 1e-6);
  // A quaternion stores half the angle: for PI about z that is Z = sin(PI / 2) = 1 and W = cos(PI
  // / 2) = 0.
  HMM_Quat z = angle2rotation(float(PI));
  EXPECT_NEAR(z.Z, 1, 1e-6);
  EXPECT_NEAR(z.W, 0, 1e-6);

  HMM_Quat turn = HMM_QFromAxisAngle_RH({1, 2, 3}, 0.7f);
  // With unequal scales the rotation comes out right only if each axis is divided by its own
  // length first.
  transform_pose pose = mat2transform(HMM_M4TRS({1, 2, 3}, turn, {2, 3, 4}));
  EXPECT_NEAR(pose.pos.Z, 3, 1e-6);
  EXPECT_NEAR(pose.scale.X, 2, 1e-5);
  EXPECT_NEAR(pose.scale.Y, 3, 1e-5);
  EXPECT_NEAR(pose.scale.Z, 4, 1e-5);
  // A quaternion and its negative are the same turn, so the dot product may be 1 or -1.
  EXPECT_NEAR(std::fabs(HMM_DotQ(pose.rotation, turn)), 1, 1e-5);
}

// ext/transform.js, loaded as the bootstrap loads a module.
void load_mixin(actor_context &ac) {
  ASSERT_EQ(set_up_script_host(ac), "ok");
  ASSERT_EQ(load_script_module(ac, "ext/transform", "({})"), "");
  ASSERT_EQ(ac.run("var mixin = loaded_modules.transform; typeof mixin"), "object");
  ASSERT_EQ(ac.run(ROUNDING), "undefined");
}

TEST(TransformMixin, AccessorsAndMethods) {
  actor_context ac;
  load_mixin(ac);
  // Copying property descriptors keeps the accessors live; a plain assignment would read them once
  // and store the values. Without a transform, pos reads as undefined. A number given to grow
  // scales x and y and leaves z, and axes missing from an array keep their scale: [4, 6, 4] grown
  // by [0.5] is [2, 6, 4].
  expect_rows(
      ac,
      "var s = Object.defineProperties({transform: os.make_transform()}, Object.getOwnPropertyDescriptors(mixin));"
      "undefined",
      {{"Object.keys(mixin).join()", "pos,angle,scale,move,rotate,grow"},
       {"Object.defineProperties({}, Object.getOwnPropertyDescriptors(mixin)).pos", "undefined"},
       {"s.pos = [1, 2, 3]; JSON.stringify(s.transform.pos)", "[1,2,3]"},
       {"s.move([1, 1]); JSON.stringify(s.pos)", "[2,3,3]"},
       {"s.angle", "0"},
       // Turning about -z: the mixin's angle grows by what rotate adds.
       {"s.rotate(0.1); r([s.angle, s.transform.angle([1, 0, 0])])", "[0.1,-0.1]"},
       {"s.rotate(0.15); r(s.angle)", "0.25"},
       {"s.angle = -0.125; r([s.angle, typeof s.transform.angle])", "[-0.125,\"function\"]"},
       {"s.angle = 0; r(s.transform.rotation)", "[0,0,0,1]"},
       {"s.grow(2); JSON.stringify(s.scale)", "[2,2,1]"},
       {"s.grow([2, 3, 4]); JSON.stringify(s.scale)", "[4,6,4]"},
       {"s.grow([0.5]); JSON.stringify(s.scale)", "[2,6,4]"},
       {"s.scale = 1; JSON.stringify(s.scale)", "[1,1,1]"}});
}

}  // namespace
