// Messaging between actors of one process.
var io = use_embed("io");
io.mount(io.realdir("main.js") + "/../lib", "/lib");
var check = use("lib/check.js");
check.deadline(15);

var errors = [];
os.on("error", function (e) { errors.push(String(e && e.message)); });

var self_letters = [];
var events = [];
$_.receiver(function (letter) {
  if (letter.op === undefined) { self_letters.push(letter); return; }
  events.push(letter);
  if (on_letter[letter.op]) on_letter[letter.op](letter);
});
var on_letter = {};

// Every member of $_ says what it does.
var DOC = vantrel.DOC;
check.ok(typeof $_[DOC].doc === "string" && $_[DOC].doc.length > 0, "$_ has a documentation text");
for (var key of Object.keys($_)) {
  var text = typeof $_[key] === "function" ? $_[key][DOC] : $_[DOC][key];
  check.ok(typeof text === "string" && text.length > 0, `$_.${key} has a documentation text`);
}

// A portal needs a port a host can listen on.
for (var bad of ["abc", 0, 70000, 1.5, -1, undefined]) {
  check.throws(function () { $_.portal(function () {}, bad); }, "Requires a valid port.", `portal port ${bad}`);
}
var enet = use_embed("enet");
var holder = enet.create_host({address: "any", port: 47813});
check.throws(function () { $_.portal(function () {}, 47813); }, "port 47813", "a busy port's error names the port");
holder = undefined;

$_.send($_, {hello: 1});
check.eq(self_letters.length, 0, "a send to self waits for the flush");

function to(id) { return {__ACTORDATA__: {id: id}}; }

// Each step runs when the one before is done.
var steps = [];
function next() { var s = steps.shift(); if (s) s(); else finish(); }

var a, b;
steps.push(function start_two() {
  check.eq(self_letters.length, 1, "the letter to self arrived");
  check.eq(Object.getOwnPropertySymbols(self_letters[0]).length, 0, "a letter to self has no header");
  var started = 0;
  function greeted(set) {
    return function (m) {
      if (m.type !== "actor_started") return;
      set(m.actor);
      if (++started === 2) next();
    };
  }
  $_.start(greeted(v => a = v), "child.js");
  $_.start(greeted(v => b = v), "child.js");
});

// A letter sent while the queue is flushed goes out in the same flush, after
// the ones queued before it.
steps.push(function self_burst_in_order() {
  var seen = [];
  on_letter.seq = function (l) {
    seen.push(l.n);
    if (l.n === 0) $_.send($_, {op: "seq", n: 3});
  };
  for (var n = 0; n < 3; n++) $_.send($_, {op: "seq", n: n});
  $_.delay(function () {
    check.eq(seen, [0, 1, 2, 3], "letters to self arrive in order, those of the flush last");
    next();
  }, 0);
});

steps.push(function greeting_names_the_child() {
  check.ok(/^[0-9a-f]{32}$/.test(a.__ACTORDATA__.id), "the greeting carries the child's id");
  $_.send(a, {op: "id"}, function (answer) {
    check.eq(answer.id, a.__ACTORDATA__.id, "a reply routes back with the child's own id");
    next();
  });
});

steps.push(function second_reply_throws() {
  var answers = 0;
  $_.send(a, {op: "answer_twice"}, function () { answers++; });
  $_.delay(function () {
    check.eq(answers, 1, "a reply callback runs once");
    check.ok(errors.some(e => e.includes("Could not find return function for message")), "a second reply to the same id throws");
    next();
  }, 0.2);
});

steps.push(function timer_send() {
  on_letter.late = function (l) {
    check.eq(l.from, a.__ACTORDATA__.id, "a send from a timer arrives without any other message");
    next();
  };
  $_.send(a, {op: "later"});
});

steps.push(function forwarding() {
  on_letter.reported = function (l) {
    check.eq([l.from, l.text], [b.__ACTORDATA__.id, "via a"], "an envelope with a target is forwarded locally");
    next();
  };
  os.mailbox_push(a.__ACTORDATA__.id, {type: "user", data: {op: "report", text: "via a"}, target: b.__ACTORDATA__.id});
});

steps.push(function forged_stop() {
  os.mailbox_push(a.__ACTORDATA__.id, {type: "stop", id: b.__ACTORDATA__.id});
  $_.send(a, {op: "alive"}, function (answer) {
    check.ok(answer.alive && os.mailbox_exist(a.__ACTORDATA__.id), "a stop from a non-overling does not stop the actor");
    next();
  });
});

steps.push(function stop_checks() {
  check.throws(() => $_.stop(5), "Can only call stop on an actor.", "stop of a non-actor");
  check.throws(() => $_.stop(to("not-mine")), "Can only call stop on an underling or self.", "stop of a non-underling");
  var captured = [];
  var error = console.error;
  console.error = function (e) { captured.push(e instanceof Error ? e.message : String(e)); };
  $_.send(to("no-such-actor"), {x: 1});
  var cyclic = {op: "never"};
  cyclic.self = cyclic;
  $_.send(a, cyclic);
  $_.delay(function () {
    console.error = error;
    check.ok(captured.includes("Some messages failed to send:"), "a failed send is reported by the flush");
    check.ok(captured.some(t => t.startsWith('Unable to send message to actor {\n "__ACTORDATA__"')), "with the addressee's JSON");
    check.ok(captured.includes("Cannot encode cyclic object with wota"),
             "a letter that cannot be written to a living actor is reported as such");
    next();
  }, 0);
});

steps.push(function stop_reaches_grandchild() {
  on_letter.grandchild = function (l) {
    var grand = l.id;
    check.ok(os.mailbox_exist(grand), "the grandchild runs");
    $_.stop(a);
    $_.delay(function () {
      check.ok(!os.mailbox_exist(a.__ACTORDATA__.id), "stop ends the underling");
      check.ok(!os.mailbox_exist(grand), "the underling's stop reaches its own underlings");
      next();
    }, 0.3);
  };
  $_.send(a, {op: "start"});
});

// Envelopes pushed straight into the mailbox get the shape checks a peer's
// get: none of these reaches the receiver or throws, and mail goes on.
steps.push(function malformed_local_envelopes() {
  var before = errors.length;
  var letters = events.length, plain = self_letters.length;
  for (var bad of [{type: "user"}, {type: "user", data: 5}, {type: "contact"}, {type: "greet"},
                   {type: "stopped", id: 7}, {type: "user", data: {}, replycc: 5}, {type: "user", data: {}, reply: 1},
                   {type: "user", data: null}, {type: "user", data: {}, return: 1}, {type: "user", data: {}, target: 2},
                   {type: "user", data: {}, id: 3}, {type: "user", data: {}, replycc: {__ACTORDATA__: {id: 5}}},
                   {type: "contact", data: "text"}])
    os.mailbox_push(vantrel.id, bad);
  os.mailbox_push(vantrel.id, {type: "user", data: {op: "after_malformed"}});
  on_letter.after_malformed = function () {
    check.eq(errors.slice(before), [], "malformed local envelopes throw nothing");
    check.eq(events.length, letters + 1, "only the well-formed letter reached the receiver");
    check.eq(self_letters.length, plain, "no malformed letter reached the receiver");
    next();
  };
});

// A letter as $_.send makes it, in any order of its fields, arrives with its
// envelope under the header symbol, the data taken out; the same fields
// with a malformed value, or one field more, take the checked path.
steps.push(function letters_and_their_headers() {
  var before = events.length;
  os.mailbox_push(vantrel.id, {type: "user", data: {op: "headed", k: 1}, id: "sender-1"});
  os.mailbox_push(vantrel.id, {id: "sender-2", data: {op: "headed", k: 2}, type: "user"});
  os.mailbox_push(vantrel.id, {type: "user", data: {op: "headed", k: 3}, id: "sender-3", extra: [1]});
  for (var bad of [{type: "user", data: "text", id: "x"}, {type: "user", data: null, id: "x"},
                   {type: "user", data: {op: "headed"}, id: 4}, {type: "usr", data: {op: "headed"}, id: "x"}])
    os.mailbox_push(vantrel.id, bad);
  os.mailbox_push(vantrel.id, {type: "user", data: {op: "headed_done"}, id: "sender-4"});
  on_letter.headed_done = function () {
    var got = events.slice(before).filter(e => e.op === "headed");
    check.eq(got.map(e => e.k), [1, 2, 3], "the three well-formed letters arrived, in order");
    var headers = got.map(e => e[Object.getOwnPropertySymbols(e)[0]]);
    check.eq(headers.map(h => Object.keys(h).join()), ["type,id", "id,type", "type,id,extra"],
             "each header is its envelope without the data");
    check.eq(headers.map(h => h.id), ["sender-1", "sender-2", "sender-3"], "each header names its sender");
    check.eq(got.map(e => Object.keys(e).join()), ["op,k", "op,k", "op,k"], "the letters hold their data alone");
    next();
  };
});

function finish() {
  check.ok(events.length > 0, "letters arrived");
  check.done();
}
$_.delay(next, 0);
