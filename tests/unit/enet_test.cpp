/*
 * Runs scripts against the enet module over real loopback sockets and compares the text each
 * script returns. The fixture loads a JavaScript prelude into its own context, and script globals
 * then last from one run to the next within a test. The prelude's pair() connects a client to a
 * server and logs their events. Packets and events move only while a script services the hosts, so
 * a test acts, waits until the logs show the result, and then reads them. Errors thrown inside
 * callbacks end up in the list `reported`.
 */
#include <gtest/gtest.h>
#include <fstream>
#include <sstream>
#include <string>
#include "support/actor_context.h"
#include "qjs_enet.h"

namespace {

// Hosts on 127.0.0.1 and a pump that services them until a condition holds,
// at most 400 rounds of 5 ms each.
const char *const PRELUDE = R"(
var enet = use_embed('enet');
enet.initialize();
var reported = [];
function pump(pairs, done) {
  for (var i = 0; i < 400 && !done(); i++)
    for (var p of pairs) p[0].service(p[1], 0.005);
  return done();
}
function server() { return enet.create_host({address: "127.0.0.1", port: 0}); }
// A server and a client connected to it, with every event logged.
function pair() {
  var s = server(), c = enet.create_host();
  var t = {server: s, client: c, sevents: [], cevents: []};
  t.on_server = function (e) { t.sevents.push(e); };
  t.on_client = function (e) { t.cevents.push(e); };
  t.pairs = [[s, t.on_server], [c, t.on_client]];
  t.peer = c.connect("127.0.0.1", s.port);
  t.wait = function (done) { return pump(t.pairs, done); };
  t.of = function (list, type) { return list.filter(function (e) { return e.type == type; }); };
  t.wait(function () { return t.of(t.sevents, "connect").length > 0 && t.of(t.cevents, "connect").length > 0; });
  t.remote = t.of(t.sevents, "connect")[0].peer;
  return t;
}
)";

// GoogleTest builds a new fixture for each test, so script globals, hosts and reported errors
// never carry over from one test to another.
struct enet_fixture : ::testing::Test {
  actor_context ac;

  void SetUp() override {
    // The script's value is that of its last expression statement, enet.initialize(), because
    // declarations yield none. A module that fails to load or a syntax error gives other text and
    // stops the test here.
    ASSERT_EQ(ac.run(PRELUDE), "undefined");
    // The outer parentheses make this a function expression with a value. Without them it would be
    // a declaration, and eval would have no function to hand back.
    JSValue handler = ac.eval("(function (e) { reported.push(String(e && e.message)); })");
    ASSERT_TRUE(JS_IsFunction(ac.ctx, handler));
    // The field takes over the reference that eval returned, so it is not freed here but in
    // TearDown.
    ac.a.core.exception_handler = handler;
  }

  void TearDown() override {
    // This happens while the context member is still alive. The field is then set to undefined so
    // that nothing torn down later meets a freed value.
    JS_FreeValue(ac.ctx, ac.a.core.exception_handler);
    ac.a.core.exception_handler = JS_UNDEFINED;
  }

  // A script that throws gives its error as text, such as "TypeError: ...", so values and failures
  // are compared in the same way.
  std::string run(const char *src) { return ac.run(src); }
  // Reference counting alone does not release a pair: its event functions close over `t`, which
  // holds them in turn. Only this cycle collection frees such a group after the last outside
  // reference is gone.
  void gc() { JS_RunGC(ac.rt); }
};

TEST_F(enet_fixture, a_server_on_port_0_reports_its_real_port) {
  // Port 0 lets the system choose a free port, so parallel runs do not collide. The host must
  // report the chosen port, not the 0 it was given. The address reads back as a name although it
  // was given as a number.
  EXPECT_EQ(run("var s = server(); [s.port > 0, s.port < 65536, s.address].join()"), "true,true,localhost");
}

TEST_F(enet_fixture, hosts_without_an_address_stay_unbound) {
  // The forms are no argument, a string, an object without an address and an object whose address
  // is not a string. A port without a usable address is ignored, hence 0 rather than 7000.
  for (const char *make : {"enet.create_host()", "enet.create_host('any')", "enet.create_host({port: 7000})",
                           "enet.create_host({address: 5, port: 7000})"}) {
    std::string src = std::string("var h = ") + make + "; [h.address, h.port].join()";
    EXPECT_EQ(run(src.c_str()), "0.0.0.0,0") << make;
  }
}

TEST_F(enet_fixture, an_address_that_is_no_ipv4_number_is_refused) {
  // The name is not looked up here, even though "localhost" is what a loopback host reports as its
  // own address.
  EXPECT_EQ(run("enet.create_host({address: 'localhost', port: 0})"),
            "InternalError: Failed to set host IP from 'localhost'. Error: -1");
}

TEST_F(enet_fixture, the_object_connect_returns_is_the_one_in_the_connect_event) {
  // State 5 is ENet's connected state. Identity is tested with ===, since scripts may compare
  // peers or use them as keys: one connection must map to one object from connect() through its
  // events.
  EXPECT_EQ(run("var t = pair(); [t.of(t.cevents, 'connect')[0].peer === t.peer, t.peer.state, t.remote.state,"
                " t.remote.address, t.peer.port == t.server.port].join()"),
            "true,5,5,localhost,true");
}

TEST_F(enet_fixture, packets_arrive_intact) {
  // The sends share one connection and arrive in order, so got[0] to got[3] match them one to one.
  // Waiting for all four first keeps the later index reads valid.
  run("var t = pair();"
      "t.peer.send('');"
      "t.peer.send('h\\u00e9llo \\u{1F600}');"
      "t.peer.send(new Uint8Array([0, 255, 7]).buffer);"
      "t.peer.send(new ArrayBuffer(0));"
      "t.wait(function () { return t.of(t.sevents, 'receive').length == 4; });"
      "var got = t.of(t.sevents, 'receive');");
  EXPECT_EQ(run("got.length"), "4");
  // An empty packet has no `data` property at all instead of an empty buffer, so a callback has to
  // test for it before reading.
  EXPECT_EQ(run("got.map(function (e) { return [e.channelID, 'data' in e, e.peer === t.remote].join(':'); }).join()"),
            "0:false:true,0:true:true,0:true:true,0:false:true");
  // Five letters with one two-byte letter, then a four-byte one and a space.
  EXPECT_EQ(run("got[1].data.byteLength"), "11");
  // 195,169 is the accented letter in UTF-8, and the last four bytes are the emoji. JavaScript
  // stores the emoji as two surrogates, which must be joined into one four-byte sequence.
  EXPECT_EQ(run("Array.from(new Uint8Array(got[1].data)).join()"), "104,195,169,108,108,111,32,240,159,152,128");
  // The 0 shows that a buffer is not cut at a zero byte, and the 255, which never occurs in UTF-8,
  // that it is not treated as text.
  EXPECT_EQ(run("Array.from(new Uint8Array(got[2].data)).join()"), "0,255,7");
  EXPECT_EQ(run("Object.keys(got[1]).join()"), "peer,type,channelID,data");
}

TEST_F(enet_fixture, a_broadcast_reaches_every_connected_peer) {
  // wait() reads t.pairs anew on each call, so pushing the third host is enough to have it
  // serviced. Both connections must be up before the broadcast, because ENet sends it only to
  // peers connected at that moment.
  run("var t = pair(); var c2 = enet.create_host(); var ev2 = [];"
      "c2.connect('127.0.0.1', t.server.port);"
      "t.pairs.push([c2, function (e) { ev2.push(e); }]);"
      "t.wait(function () { return t.of(t.sevents, 'connect').length == 2 && t.of(ev2, 'connect').length == 1; });"
      "t.server.broadcast('all');"
      "t.wait(function () { return t.of(t.cevents, 'receive').length == 1 && t.of(ev2, 'receive').length == 1; });");
  EXPECT_EQ(run("[t.of(t.cevents, 'receive').length, t.of(ev2, 'receive').length,"
                " new Uint8Array(t.of(ev2, 'receive')[0].data).length].join()"),
            "1,1,3");
}

// With no connected peer, ENet's broadcast finds that nothing refers to the packet and destroys it
// itself, so the caller has nothing left to free.
TEST_F(enet_fixture, a_broadcast_no_peer_takes_is_left_to_enet) {
  // Under the sanitizer a second release of the packet would be reported.
  EXPECT_EQ(run("var lone = server(); lone.broadcast('nobody'); lone.broadcast(new ArrayBuffer(8)); lone.flush()"),
            "undefined");
}

TEST_F(enet_fixture, a_throwing_callback_is_reported_and_later_events_still_arrive) {
  // Replacing the entry in t.pairs swaps the callback that pump uses. `seen++ == 0` compares the
  // old count, so only the first packet throws, and it does so before being logged: three seen,
  // one reported, two logged.
  run("var t = pair(); var seen = 0;"
      "t.pairs[0][1] = function (e) { if (e.type == 'receive' && seen++ == 0) throw new Error('first');"
      "  t.sevents.push(e); };"
      "t.peer.send('a'); t.peer.send('b'); t.peer.send('c');"
      "t.wait(function () { return seen == 3; });");
  EXPECT_EQ(run("seen"), "3");
  EXPECT_EQ(run("reported.join()"), "first");
  EXPECT_EQ(run("t.of(t.sevents, 'receive').length"), "2");
}

TEST_F(enet_fixture, after_a_disconnect_a_reconnect_gives_new_objects) {
  // ENet gives a new connection the first free peer slot, here the one just released on each side.
  // The old script objects must therefore be cut off from the slot, or they would act on the new
  // connection.
  run("var t = pair(); var old_peer = t.peer, old_remote = t.remote;"
      "old_peer.disconnect();"
      "t.wait(function () { return t.of(t.sevents, 'disconnect').length == 1 && t.of(t.cevents, 'disconnect').length == 1; });"
      "var d = t.of(t.sevents, 'disconnect')[0];"
      "var again = t.client.connect('127.0.0.1', t.server.port);"
      "t.wait(function () { return t.of(t.sevents, 'connect').length == 2 && t.of(t.cevents, 'connect').length == 2; });"
      "var remote2 = t.of(t.sevents, 'connect')[1].peer;");
  // The disconnect event still carries the old object, which keeps its address.
  EXPECT_EQ(run("[d.peer === old_remote, old_remote.address, old_remote.port > 0, old_remote.state].join()"),
            "true,localhost,true,0");
  EXPECT_EQ(run("[again !== old_peer, remote2 !== old_remote, again.state, remote2.state].join()"), "true,true,5,5");
  EXPECT_EQ(run("old_peer.send('stale')"), "InternalError: Unable to send packet");
  EXPECT_EQ(run("old_remote.send('stale')"), "InternalError: Unable to send packet");
  // The stale objects reach nobody: the new connection gets only its own data.
  run("again.send('fresh'); t.wait(function () { return t.of(t.sevents, 'receive').length == 1; });");
  EXPECT_EQ(run("var r = t.of(t.sevents, 'receive'); [r.length, r[0].peer === remote2].join()"), "1,true");
  // The three calls return undefined, which join() writes as empty text, so only the state 0 is
  // visible after the commas.
  EXPECT_EQ(run("[old_peer.disconnect(), old_peer.ping(), old_peer.reset(), old_peer.state].join()"), ",,,0");
}

TEST_F(enet_fixture, a_local_reset_detaches_the_object) {
  for (const char *how : {"reset", "disconnect_now"}) {
    // A local reset raises no event on this side, so the object has to be detached inside the call
    // itself. The state is read without servicing any host in between.
    std::string src = std::string("var t = pair(); var old = t.peer; old.") + how + "();"
                      "var fresh = t.client.connect('127.0.0.1', t.server.port);"
                      "[old.state, fresh !== old, fresh.state].join()";
    // State 1 is ENet's connecting state: nothing has been serviced since connect(), so the new
    // attempt cannot have got further.
    EXPECT_EQ(run(src.c_str()), "0,true,1") << how;
    EXPECT_EQ(run("old.send('x')"), "InternalError: Unable to send packet") << how;
  }
}

TEST_F(enet_fixture, a_connection_dropped_before_it_was_made_detaches_the_object) {
  // Nobody answers on this port; disconnecting a connecting peer resets it.
  run("var c = enet.create_host(); var nobody = server(); var port = nobody.port;"
      "var p = c.connect('127.0.0.1', port); p.disconnect();"
      "var q = c.connect('127.0.0.1', port);");
  // The other host holds the port but is never serviced, so both attempts stay unanswered. `p` is
  // detached by its own disconnect(), without any event.
  EXPECT_EQ(run("[p.state, q !== p, q.state].join()"), "0,true,1");
}

TEST_F(enet_fixture, a_host_collected_before_its_peers_leaves_them_detached) {
  // `p` and `r` are kept alone while everything that leads to the client host is dropped. A peer
  // object must not keep its host alive; if it did, p.state would still read 5 after the
  // collection.
  run("var t = pair(); var p = t.peer, r = t.remote;"
      "var keep = t.server; t.client = null; t.pairs = null; t = null;");
  gc();
  EXPECT_EQ(run("[p.state, p.address, p.port > 0].join()"), "0,localhost,true");
  EXPECT_EQ(run("p.send('x')"), "InternalError: Unable to send packet");
  run("keep = null;");
  gc();
  EXPECT_EQ(run("[r.state, r.address].join()"), "0,localhost");
  // On a detached object the setters return quietly and the statistics still read as numbers,
  // whereas send() throws.
  EXPECT_EQ(run("r.disconnect_later(); r.timeout(1, 2, 3); r.throttle_configure(1, 2, 3); r.rtt >= 0"), "true");
  run("p = null; r = null;");
  gc();
}

TEST_F(enet_fixture, peers_collected_before_their_host_and_together_with_it) {
  // The logged events hold the peers too, so the logs are emptied along with the two fields. The
  // callbacks look up t.cevents when they run and so fill the new list.
  run("var t = pair(); t.peer = null; t.remote = null; t.sevents = []; t.cevents = [];");
  gc();
  // The collected objects' peers are still connected: their events make new objects.
  run("t.server.broadcast('again'); t.wait(function () { return t.of(t.cevents, 'receive').length == 1; });");
  EXPECT_EQ(run("var r = t.of(t.cevents, 'receive')[0]; [r.peer.state, r.peer.address].join()"), "5,localhost");
  run("r = null; t = null;");
  gc();
  // Here hosts and peers become unreachable together, and the collector may finalize them in
  // either order.
  run("var u = pair(); u = null;");
  gc();
  // Hosts and peers left for the runtime's own end.
  run("var v = pair();");
}

TEST_F(enet_fixture, service_without_events_returns_at_once) {
  // A timeout of 0 and a missing one both mean a single poll without waiting.
  EXPECT_EQ(run("var h = server(); var calls = 0; h.service(function () { calls++; }, 0);"
                "h.service(function () { calls++; }); calls"),
            "0");
}

TEST_F(enet_fixture, unlimited_bandwidth_reads_as_infinity) {
  // ENet's convention for no limit is 0, which a script would take for no bandwidth at all, so it
  // gets Infinity.
  EXPECT_EQ(run("var t = pair(); [t.peer.incoming_bandwidth, t.peer.outgoing_bandwidth].join()"), "Infinity,Infinity");
  // `>= 0` also rejects NaN, since any comparison with NaN is false.
  EXPECT_EQ(run("var keys = ['rtt', 'rtt_variance', 'last_send_time', 'last_receive_time', 'mtu',"
                " 'outgoing_data_total', 'incoming_data_total', 'packet_loss', 'reliable_data_in_transit'];"
                "keys.every(function (k) { return typeof t.peer[k] == 'number' && t.peer[k] >= 0; })"),
            "true");
}

TEST_F(enet_fixture, wrong_arguments_throw_the_given_errors) {
  run("var t = pair(); var h = t.server, p = t.peer;");
  // Each row is a script and the full error text. Symbol() and the throwing valueOf fail during
  // number conversion, and the given message must replace the error raised there. A typed array is
  // refused where its buffer would be taken.
  const char *const cases[][2] = {
      {"h.service()", "TypeError: Expected a callback function as first argument"},
      {"h.service(5, 0)", "TypeError: Expected a callback function as first argument"},
      {"h.connect('127.0.0.1')", "TypeError: Expected 2 arguments: hostname, port"},
      {"h.broadcast()", "TypeError: Expected a string or ArrayBuffer to broadcast"},
      {"h.broadcast(5)", "TypeError: broadcast() only accepts a string or ArrayBuffer"},
      {"h.broadcast(new Uint8Array(3))", "TypeError: broadcast() only accepts a string or ArrayBuffer"},
      {"p.send()", "TypeError: Expected a string or ArrayBuffer to send"},
      {"p.send({})", "TypeError: send() only accepts a string or ArrayBuffer"},
      {"p.throttle_configure(1, 2)", "TypeError: Expected 3 int arguments: interval, acceleration, deceleration"},
      {"p.throttle_configure(1, 2, Symbol())",
       "TypeError: Expected 3 int arguments: interval, acceleration, deceleration"},
      {"p.timeout(1)", "TypeError: Expected 3 integer arguments: timeout_limit, timeout_min, timeout_max"},
      {"p.timeout(1, {valueOf() { throw 1; }}, 3)",
       "TypeError: Expected 3 integer arguments: timeout_limit, timeout_min, timeout_max"},
      // An empty name fails the lookup without asking any name server.
      {"h.connect('', 1)", "InternalError: Could not resolve host ''"},
  };
  for (const auto &c : cases) EXPECT_EQ(run(c[0]), c[1]) << c[0];
}

// Out-of-range settings saturate: a negative one reaches ENet as 0 (its
// default), a huge one as the largest value, never wrapped.
TEST_F(enet_fixture, peer_settings_saturate_to_32_bits) {
  // 1e12 and 2 ** 40 both exceed 4294967295 and become that value; NaN, like a negative number,
  // becomes 0. Wrapping would show: 2 ** 40 would turn into 0 and -1 into the maximum.
  run("var t = pair(); t.peer.timeout(-1, 1e12, 7); t.peer.throttle_configure(NaN, 2 ** 40, -5);");
  JSValue v = ac.eval("t.peer");
  ENetPeer *peer = js2ENetPeer(ac.ctx, v);
  // Only this reference is dropped. The script's `t` still holds the peer object and its host, so
  // the ENet pointer stays valid for the checks below.
  JS_FreeValue(ac.ctx, v);
  ASSERT_NE(peer, nullptr);
  // ENet replaces a timeout of 0 by its default but stores throttle values as given, so the
  // throttle fields below are plain 0.
  EXPECT_EQ(peer->timeoutLimit, static_cast<enet_uint32>(ENET_PEER_TIMEOUT_LIMIT));
  EXPECT_EQ(peer->timeoutMinimum, UINT32_MAX);
  EXPECT_EQ(peer->timeoutMaximum, 7u);
  EXPECT_EQ(peer->packetThrottleInterval, 0u);
  EXPECT_EQ(peer->packetThrottleAcceleration, UINT32_MAX);
  EXPECT_EQ(peer->packetThrottleDeceleration, 0u);
}

TEST_F(enet_fixture, members_called_on_another_class_throw_a_type_error) {
  run("var t = pair();");
  // The receivers are a plain object, an object of the other class and a primitive. Getters are
  // fetched through their descriptors so that they can be called with a foreign `this`.
  for (const char *src : {"vantrel.c_types.enet_host.flush.call({})", "vantrel.c_types.enet_host.flush.call(t.peer)",
                          "Object.getOwnPropertyDescriptor(vantrel.c_types.enet_host, 'port').get.call(t.peer)",
                          "vantrel.c_types.enet_peer.send.call(t.server, 'x')",
                          "Object.getOwnPropertyDescriptor(vantrel.c_types.enet_peer, 'rtt').get.call(5)"}) {
    // rfind with position 0 matches only at the start, so the rest of the message is left open.
    EXPECT_EQ(run(src).rfind("TypeError", 0), 0u) << src;
  }
}

TEST_F(enet_fixture, prototypes_are_published_under_c_types) {
  // The two counts include accessors as well as functions, so adding or removing a member means
  // changing them. The last call returns undefined, hence the empty text after the final comma.
  EXPECT_EQ(run("var t = pair(); [Object.getPrototypeOf(t.server) === vantrel.c_types.enet_host,"
                " Object.getPrototypeOf(t.peer) === vantrel.c_types.enet_peer,"
                " Object.getOwnPropertyNames(vantrel.c_types.enet_peer).length,"
                " Object.getOwnPropertyNames(vantrel.c_types.enet_host).length, enet.resolve_hostname('x')].join()"),
            "true,true,22,6,");
}

TEST_F(enet_fixture, the_script_module_documents_the_functions_and_returns_the_module) {
  std::ifstream file(VANTREL_SOURCE_DIR "/scripts/modules/enet.js");
  std::stringstream body;
  body << file.rdbuf();
  // The script is wrapped in a function because it returns its result at the top level, with the
  // module as `this`. The newline before the brace keeps a closing line comment in the script from
  // swallowing it. An unreadable file leaves an empty body, whose "undefined" fails the assertion.
  std::string src = "vantrel.DOC = Symbol('+documentation+');"
                    "var wrapped = (function () {" + body.str() + "\n}).call(enet); typeof wrapped";
  ASSERT_EQ(run(src.c_str()), "object");
  EXPECT_EQ(run("var host = vantrel.c_types.enet_host, peer = vantrel.c_types.enet_peer;"
                "function documented(o, names) {"
                "  return names.every(function (n) { return typeof o[n][vantrel.DOC] == 'string' && o[n][vantrel.DOC].length > 20; });"
                "}"
                "[wrapped === enet, documented(enet, ['initialize', 'deinitialize', 'create_host']),"
                " documented(host, ['service', 'connect', 'flush', 'broadcast']),"
                " documented(peer, ['send', 'disconnect', 'disconnect_now', 'disconnect_later', 'reset', 'ping',"
                "   'throttle_configure', 'timeout'])].join()"),
            "true,true,true,true");
}

}  // namespace
