// The layout module through scripts: its flags and class, the layout of
// small trees, the refusals of bad ids and bad placements, memory, deep
// trees and a long random run of calls.
var io = use_embed("io");
io.mount(io.realdir("main.js") + "/../lib", "/lib");
var check = use("lib/check.js");
check.deadline(120);

var layout = use("layout");
var js = use_embed("js");
var B = layout.behave, C = layout.contain;

// Items made from a list of {size, behave, contain, margins, parent}; the
// first is the root. Returns the context and the ids.
function build(nodes) {
  var c = layout.make_context();
  var ids = nodes.map(function () { return c.item(); });
  nodes.forEach(function (n, i) {
    if (n.size) c.set_size(ids[i], n.size);
    if (n.behave !== undefined) c.set_behave(ids[i], n.behave);
    if (n.contain !== undefined) c.set_contain(ids[i], n.contain);
    if (n.margins) c.set_margins(ids[i], n.margins);
    if (n.parent !== undefined) c.insert(ids[n.parent], ids[i]);
  });
  return {c: c, ids: ids};
}

function rects(c, ids) {
  return ids.map(function (id) {
    var r = c.get_rect(id);
    return [r.x, r.y, r.width, r.height];
  });
}

function laid_out(nodes) {
  var t = build(nodes);
  t.c.run();
  return rects(t.c, t.ids);
}

// ---- the module and its class ----------------------------------------------

check.eq(Object.keys(layout), ["make_context", "behave", "contain"], "the module's members in order");
check.eq(Object.entries(C), [["row", 2], ["column", 3], ["layout", 0], ["flex", 2], ["wrap", 4], ["nowrap", 0],
  ["start", 8], ["middle", 0], ["end", 16], ["justify", 24]], "contain: keys in order and values");
check.eq(Object.entries(B), [["left", 32], ["top", 64], ["right", 128], ["bottom", 256], ["hfill", 160],
  ["vfill", 320], ["hcenter", 0], ["vcenter", 0], ["center", 0], ["fill", 480], ["break", 512]],
  "behave: keys in order and values");
check.eq(C.row | C.start, 10, "row | start is 10");
check.eq([B.hfill | B.vfill, B.fill], [480, 480], "hfill | vfill is fill");

var ctx = layout.make_context();
var proto = Object.getPrototypeOf(ctx);
check.eq(Object.getOwnPropertyNames(proto).map(function (k) { return [k, proto[k].length]; }),
  [["item", 0], ["insert", 2], ["append", 2], ["push", 2], ["run", 0], ["get_rect", 1], ["reset", 0],
    ["set_margins", 2], ["set_size", 2], ["set_contain", 2], ["set_behave", 2]],
  "the 11 methods in order, with their lengths");
check.ok(vantrel.c_types.layout_context === proto, "the prototype is published as c_types.layout_context");
check.ok(Object.getPrototypeOf(use_embed("layout").make_context()) === proto,
  "a second module object makes objects of the same prototype");
check.ok(use_embed("layout") !== use_embed("layout"), "each use_embed makes a new module object");

check.eq([ctx.item(), ctx.item()], [0, 1], "ids count from 0");
ctx.reset();
check.eq(ctx.item(), 0, "after reset the ids start again from 0");

// ---- layouts ------------------------------------------------------------------

var layouts = [
  ["a row of two fillers",
    [{size: [100, 50], contain: C.row}, {parent: 0, behave: B.fill}, {parent: 0, behave: B.fill}],
    [[0, 0, 100, 50], [0, 0, 50, 50], [50, 0, 50, 50]]],
  ["NaN in set_size is 0", [{size: [NaN, 20]}], [[0, 0, 0, 20]]],
  ["a left margin moves a start-anchored child only",
    [{size: [100, 100]},
      {parent: 0, size: [10, 10], behave: B.left | B.top, margins: {l: 5}},
      {parent: 0, size: [10, 10], behave: B.right | B.top, margins: {l: 5}}],
    [[0, 0, 100, 100], [5, 0, 10, 10], [90, 0, 10, 10]]],
  ["missing and NaN margins are 0",
    [{size: [100, 100]}, {parent: 0, size: [10, 10], behave: B.right | B.bottom, margins: {l: 3, r: NaN, t: "x"}}],
    [[0, 0, 100, 100], [90, 90, 10, 10]]],
  ["a filler beside a fixed child takes the rest",
    [{size: [100, 20], contain: C.row | C.start}, {parent: 0, size: [30, 10]}, {parent: 0, behave: B.hfill}],
    [[0, 0, 100, 20], [0, 5, 30, 10], [30, 10, 70, 0]]],
  ["an auto-sized row in a free root measures its children",
    [{}, {parent: 0, contain: C.row}, {parent: 1, size: [30, 10]}, {parent: 1, size: [40, 20]}],
    [[0, 0, 70, 20], [0, 0, 70, 20], [0, 5, 30, 10], [30, 0, 40, 20]]],
  ["a column centres across and justifies along",
    [{size: [50, 100], contain: C.column | C.justify}, {parent: 0, size: [10, 20]}, {parent: 0, size: [20, 20]},
      {parent: 0, size: [30, 20]}],
    [[0, 0, 50, 100], [20, 0, 10, 20], [15, 40, 20, 20], [10, 80, 30, 20]]],
  ["rects are absolute through nesting",
    [{size: [200, 200], contain: C.row | C.start}, {parent: 0, size: [50, 50], margins: {l: 20}},
      {parent: 1, size: [10, 10], behave: B.right | B.bottom, margins: {r: 5, b: 5}}],
    [[0, 0, 200, 200], [20, 75, 50, 50], [55, 110, 10, 10]]],
  ["a row breaks where a child would overflow and where one asks to",
    [{size: [50, 40], contain: C.row | C.wrap | C.start}, {parent: 0, size: [20, 10], behave: B.top},
      {parent: 0, size: [20, 10], behave: B.top}, {parent: 0, size: [20, 10], behave: B.top},
      {parent: 0, size: [10, 10], behave: B.top | B.break}],
    [[0, 0, 50, 40], [0, 0, 20, 10], [20, 0, 20, 10], [0, 10, 20, 10], [0, 20, 10, 10]]],
  ["a row squeezes the children that are neither fixed nor fillers",
    [{size: [50, 10], contain: C.row}, {parent: 0, size: [30, 10]}, {parent: 0, contain: C.row},
      {parent: 2, size: [40, 10]}],
    [[0, 0, 50, 10], [0, 0, 30, 10], [30, 0, 20, 10], [20, 0, 40, 10]]]
];
for (var [name, nodes, want] of layouts) check.eq(laid_out(nodes), want, name);

(function fractions_stay_doubles() {
  var t = build([{size: [100, 10], contain: C.row}, {parent: 0, behave: B.hfill}, {parent: 0, behave: B.hfill},
    {parent: 0, behave: B.hfill}]);
  t.c.run();
  var r = t.c.get_rect(t.ids[1]);
  check.eq([r.width, Number.isInteger(t.c.get_rect(t.ids[0]).width)], [Math.fround(100 / 3), true],
    "rect values are the engine's floats, integers when exact");
  check.eq(Object.keys(r), ["x", "y", "width", "height"], "get_rect gives x, y, width and height");
})();

(function order_of_push_append_insert() {
  var c = layout.make_context();
  var root = c.item(), a = c.item(), b = c.item(), first = c.item(), after_a = c.item();
  c.set_size(root, [100, 10]);
  c.set_contain(root, C.row | C.start);
  [a, b, first, after_a].forEach(function (id) { c.set_size(id, [10, 10]); });
  c.insert(root, a);
  c.insert(root, b);
  c.push(root, first);
  c.append(a, after_a);
  c.run();
  check.eq([first, a, after_a, b].map(function (id) { return c.get_rect(id).x; }), [0, 10, 20, 30],
    "push puts a child first, append right after its sibling, insert last");
})();

(function wrapped_row_rejoins_when_it_grows() {
  var t = build([{size: [50, 30], contain: C.row | C.wrap | C.start}, {parent: 0, size: [20, 10], behave: B.top},
    {parent: 0, size: [20, 10], behave: B.top}, {parent: 0, size: [20, 10], behave: B.top}]);
  t.c.run();
  check.eq(rects(t.c, t.ids).slice(1), [[0, 0, 20, 10], [20, 0, 20, 10], [0, 10, 20, 10]], "the narrow row wraps");
  t.c.set_size(t.ids[0], [100, 30]);
  t.c.run();
  check.eq(rects(t.c, t.ids).slice(1), [[0, 0, 20, 10], [20, 0, 20, 10], [40, 0, 20, 10]],
    "re-run wider, every child is back on one line");
})();

(function masks_keep_each_flag_set_apart() {
  // Child 1 holds child 2; contain bits must not reach behave and back.
  var nodes = [{size: [100, 100]}, {parent: 0, size: [40, 40], behave: B.left | B.top, contain: C.row | C.start},
    {parent: 1, size: [10, 10], behave: B.top}];
  var t = build(nodes);
  t.c.set_contain(t.ids[1], 0xFFFFFFFF);
  t.c.set_contain(t.ids[1], C.row | C.start);
  t.c.set_behave(t.ids[1], 0xFFFFFFFF);
  t.c.set_behave(t.ids[1], B.left | B.top);
  t.c.run();
  check.eq(rects(t.c, t.ids), laid_out(nodes), "setting every bit of one set and then the flags leaves the other set");
  t.c.set_contain(t.ids[1], 0xFFFFFFFF & ~0x1F);
  t.c.set_behave(t.ids[1], 0xFFFFFFFF & ~0x3E0);
  t.c.run();
  check.eq(rects(t.c, t.ids), [[0, 0, 100, 100], [30, 30, 40, 40], [45, 30, 10, 10]],
    "bits outside each mask set nothing: the child is centred in the free model");
})();

// ---- refusals ---------------------------------------------------------------------

function canonical() {
  return build([{size: [100, 50], contain: C.row}, {parent: 0, behave: B.fill}, {parent: 0, behave: B.fill},
    {parent: 1, size: [10, 10]}]);
}
var CANONICAL = laid_out([{size: [100, 50], contain: C.row}, {parent: 0, behave: B.fill}, {parent: 0, behave: B.fill},
  {parent: 1, size: [10, 10]}]);

var METHODS_WITH_IDS = [
  ["insert", function (c, id) { c.insert(id, 1); }, function (c, id) { c.insert(0, id); }],
  ["append", function (c, id) { c.append(id, 1); }, function (c, id) { c.append(1, id); }],
  ["push", function (c, id) { c.push(id, 1); }, function (c, id) { c.push(0, id); }],
  ["get_rect", function (c, id) { c.get_rect(id); }],
  ["set_margins", function (c, id) { c.set_margins(id, {l: 1}); }],
  ["set_size", function (c, id) { c.set_size(id, [1, 1]); }],
  ["set_contain", function (c, id) { c.set_contain(id, C.column); }],
  ["set_behave", function (c, id) { c.set_behave(id, B.fill); }]
];
// As given, then as the id it converts to.
var BAD_IDS = [[4, 4], [0xFFFFFFFF, 4294967295], [-1, 4294967295], [1e10, 1410065408], [2 ** 32 + 9, 9], ["7", 7]];

(function bad_ids_throw_everywhere() {
  var t = canonical();
  for (var [method, ...calls] of METHODS_WITH_IDS) {
    calls.forEach(function (call, place) {
      for (var [given, id] of BAD_IDS) {
        var name = `${method} with the bad id ${String(given)} in place ${place}`;
        try {
          call(t.c, given);
          check.ok(false, name + " throws");
        } catch (e) {
          check.eq([e instanceof RangeError, e.message], [true, `layout item ${id} does not exist`], name);
        }
      }
    });
  }
  t.c.run();
  check.eq(rects(t.c, t.ids), CANONICAL, "after every bad id the context lays out as before");
})();

(function failed_conversions_pass_their_exception_on() {
  var t = canonical();
  var boom = {valueOf: function () { throw new Error("boom"); }};
  var calls = [
    ["item id of insert", function () { t.c.insert(boom, 1); }],
    ["second id of push", function () { t.c.push(0, boom); }],
    ["id of get_rect", function () { t.c.get_rect(boom); }],
    ["id of set_size", function () { t.c.set_size(boom, [1, 1]); }],
    ["flags of set_contain", function () { t.c.set_contain(0, boom); }],
    ["flags of set_behave", function () { t.c.set_behave(0, boom); }]
  ];
  for (var [name, call] of calls) check.throws(call, "boom", "a throwing " + name + " throws its own error");
  check.throws(function () { t.c.set_margins(Symbol("s"), {}); }, "", "a symbol id throws the conversion's TypeError");
  t.c.run();
  check.eq(rects(t.c, t.ids), CANONICAL, "after failed conversions the context lays out as before");
})();

(function placements_that_would_loop_or_share_are_refused() {
  // Tree: 0 holds 1 and 2; 1 holds 3. Item 4 is made loose, 5 is made and
  // put under 3.
  var cases = [
    ["insert into itself", function (c) { c.insert(4, 4); }, 4],
    ["push into itself", function (c) { c.push(4, 4); }, 4],
    ["append after itself", function (c) { c.append(3, 3); }, 3],
    ["insert an ancestor under its descendant", function (c) { c.insert(3, 0); }, 0],
    ["push an ancestor under its descendant", function (c) { c.push(5, 0); }, 0],
    ["append an ancestor after its descendant", function (c) { c.append(5, 0); }, 0],
    ["insert a child that has a parent", function (c) { c.insert(2, 3); }, 3],
    ["push a child that has a parent", function (c) { c.push(4, 2); }, 2],
    ["append a child that has a parent", function (c) { c.append(2, 5); }, 5],
    ["append after an item with no parent", function (c) { c.append(4, 6); }, 6]
  ];
  for (var [name, call, moved] of cases) {
    var t = canonical();
    var loose = t.c.item(), deep = t.c.item(), spare = t.c.item();
    t.c.insert(3, deep);
    t.c.set_size(spare, [5, 5]);
    t.c.run();
    var before = rects(t.c, [0, 1, 2, 3, loose, deep, spare]);
    try {
      call(t.c);
      check.ok(false, name + " throws");
    } catch (e) {
      check.eq([e.constructor === Error, e.message], [true, `layout item ${moved} cannot go there`], name);
    }
    t.c.run();
    check.eq(rects(t.c, [0, 1, 2, 3, loose, deep, spare]), before, name + ": the tree is as it was");
  }
})();

(function wrong_class_and_short_set_size() {
  var c = layout.make_context();
  c.item();
  var others = [{}, proto, Object.create(proto), os.make_transform(), 5, undefined];
  for (var other of others) {
    for (var m of ["item", "run", "get_rect", "set_size"]) {
      try {
        proto[m].call(other, 0, [1, 1]);
        check.ok(false, `${m} on ${String(other)} throws`);
      } catch (e) {
        check.eq([e instanceof TypeError, e.message], [true, "layout_context object expected"], `${m} on another value`);
      }
    }
  }
  check.throws(function () { c.set_size(0); }, "set_size needs", "set_size with one argument");
  check.throws(function () { c.set_size(); }, "set_size needs", "set_size with none");
  var short_error;
  try { c.set_size(0); } catch (e) { short_error = e; }
  check.ok(short_error instanceof TypeError, "a short set_size throws a TypeError");
  c.set_size(0, 7);
  c.run();
  check.eq(c.get_rect(0), {x: 0, y: 0, width: 0, height: 0}, "a size that is no array reads as zeros");
})();

// ---- memory -----------------------------------------------------------------------

function used() { return js.memstate().malloc_size; }

(function reset_keeps_the_memory() {
  var c = layout.make_context();
  for (var i = 0; i < 1000; i++) c.item();
  c.reset();
  js.gc();
  // Far less room than a thousand items take: only the kept arrays fit them.
  js.mem_limit(used() + 16384);
  var made = 0;
  try {
    for (var i = 0; i < 1000; i++) made = c.item() + 1;
  } catch (e) {}
  js.mem_limit(Infinity);
  check.eq(made, 1000, "after reset the items fit in the memory already held");
})();

(function growth_within_the_memory_limit() {
  var c = layout.make_context();
  var before = used();
  for (var i = 0; i < 1000; i++) c.item();
  check.ok(used() - before > 1000 * 48, "the items live in the actor's heap");
  c.reset();
  var root = c.item();
  c.set_size(root, [64, 8]);
  c.set_contain(root, C.row | C.start);
  js.gc();
  js.mem_limit(used() + 65536);
  var made = 1, error;
  try {
    while (made < 100000) {
      var id = c.item();
      c.insert(root, id);
      c.set_size(id, [1, 1]);
      made++;
    }
  } catch (e) {
    error = e;
  }
  js.mem_limit(Infinity);
  check.eq([error instanceof InternalError, String(error && error.message)], [true, "out of memory"],
    "growth past the memory limit throws the out-of-memory error");
  check.ok(made > 32, "items were made until the limit stopped them");
  check.eq(c.item(), made, "the failed growth made no item");
  c.run();
  check.eq([c.get_rect(root).width, c.get_rect(made - 1).x, c.get_rect(made).width], [64, made - 2, 0],
    "the context lays out as before the failure");
})();

// ---- deep trees ---------------------------------------------------------------------

(function a_chain_of_100000_nested_items() {
  var c = layout.make_context();
  var parent = c.item();
  for (var i = 1; i < 100000; i++) {
    var id = c.item();
    c.insert(parent, id);
    c.set_behave(id, B.left | B.top);
    c.set_margins(id, {l: i % 2});
    parent = id;
  }
  c.set_size(parent, [10, 20]);
  c.run();
  var root = c.get_rect(0), leaf = c.get_rect(parent);
  check.eq([root.width, root.height, leaf.x, leaf.width], [10 + 50000, 20, 50000, 10],
    "sizes climb and positions descend a chain of 100,000 items");
})();

// ---- a long random run ------------------------------------------------------------------

(function random_calls_never_break_the_context() {
  var seed = 0x5EED1A;
  function rand() {
    seed = (seed + 0x6D2B79F5) | 0;
    var t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  }
  function pick(list) { return list[Math.floor(rand() * list.length)]; }
  var c = layout.make_context();
  var count = 0;
  function any_id() {
    var r = rand();
    if (r < 0.8 && count) return Math.floor(rand() * count);
    return pick([count, count + 1, 0xFFFFFFFF, -1, NaN, undefined, "1", 1.5, 2 ** 40, null, {}, [2]]);
  }
  function any_number() { return pick([0, 1, 5, 10, 33.3, -4, NaN, 1e30, -1e30, Infinity, undefined, "8"]); }
  function any_flags() { return pick([Math.floor(rand() * 4294967296), 0, 0xFFFFFFFF, -1, C.row | C.wrap, B.fill]); }
  var calls = [
    function () { c.item(); count++; },
    function () { c.item(); count++; },
    function () { c.insert(any_id(), any_id()); },
    function () { c.insert(any_id(), any_id()); },
    function () { c.append(any_id(), any_id()); },
    function () { c.push(any_id(), any_id()); },
    function () { c.run(); },
    function () { c.get_rect(any_id()); },
    function () { if (rand() < 0.01) { c.reset(); count = 0; } },
    function () { c.set_margins(any_id(), pick([{l: any_number(), t: any_number(), r: any_number(), b: any_number()}, undefined, 3])); },
    function () { c.set_size(any_id(), pick([[any_number(), any_number()], [any_number()], undefined, "ab", 4])); },
    function () { c.set_contain(any_id(), any_flags()); },
    function () { c.set_behave(any_id(), any_flags()); }
  ];
  var unexpected = [];
  for (var i = 0; i < 30000; i++) {
    try {
      pick(calls)();
    } catch (e) {
      var m = String(e && e.message);
      if (!/^layout item \d+ (does not exist|cannot go there)$/.test(m)) unexpected.push(m);
    }
  }
  check.eq(unexpected.slice(0, 3), [], "a random run throws only the module's own refusals");
  c.run();
  var whole = true;
  for (var id = 0; id < count; id++) {
    var r = c.get_rect(id);
    if (Object.keys(r).length !== 4 || [r.x, r.y, r.width, r.height].some(function (v) { return typeof v !== "number"; }))
      whole = false;
  }
  check.ok(whole, "every item of the random tree has a rect of four numbers");
  c.reset();
  var t2 = canonical();
  t2.c.run();
  check.eq(rects(t2.c, t2.ids), CANONICAL, "layouts after the random run are as before it");
})();

check.done();
