// The http module against a local server the test starts: results, faults,
// streaming, per-actor transfer sets and teardown mid-transfer.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include "qjs_http.h"
#include "support/actor_context.h"
#include "support/bare_context.h"
#include "support/process_support.h"
#include "support/script_module_support.h"
#include "utf8.h"

namespace {

// The fixture server on two loopback ports; it stops when this process
// ends and its standard input closes.
struct local_server {
  // Zero means the server didn't start; tests check for it before they send anything.
  int http_port = 0;
  int https_port = 0;
  // The path of the certificate file, not its contents. It stays empty if the certificate couldn't
  // be made.
  std::string certificate;
};

bool make_certificate(const fs::path &dir) {
  std::string cmd = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
                    " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
                    (dir / "key.pem").string() + "' -out '" + (dir / "cert.pem").string() + "' 2>/dev/null";
  return system(cmd.c_str()) == 0;
}

// Every failure on the way returns with both ports at zero, which callers take as not started.
local_server start_server() {
  local_server s;
  fs::path dir = scratch_dir("http_server");
  if (!make_certificate(dir)) return s;
  s.certificate = (dir / "cert.pem").string();
  // The first pipe becomes the server's standard input and carries no data: its write end stays
  // open in this process, and closes when the process ends. The second brings back the server's
  // port line.
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return s;
  std::string script = fixture("http/server.py").string();
  std::string key = (dir / "key.pem").string();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    // The child must drop its own copy of the write end, or its standard input would never reach
    // end of file and the server would outlive the tests.
    close(in[1]);
    close(out[0]);
    execlp("python3", "python3", script.c_str(), s.certificate.c_str(), key.c_str(), nullptr);
    // Reached only if exec fails. _exit skips the exit handlers and buffered output copied from
    // the parent, and the closed pipe then ends the parent's read.
    _exit(127);
  }
  close(in[0]);
  // With the parent's write end closed, a child that dies early gives end of file below instead of
  // a read that waits for ever.
  close(out[1]);
  FILE *lines = fdopen(out[0], "r");
  // Waits for a line such as "PORTS 40001 40002". If only one number is read, both are set back to
  // zero.
  if (!lines || fscanf(lines, "PORTS %d %d", &s.http_port, &s.https_port) != 2) s.http_port = s.https_port = 0;
  return s;
}

const local_server &server() {
  // Started on first use and shared by all tests in the process. A failed start is kept too and
  // isn't tried again.
  static local_server s = start_server();
  return s;
}

// Binding to port 0 makes the kernel choose a free port, and getsockname tells which. The socket
// never listens and is closed again, so a connection to that port is refused.
int closed_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
  getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

// Script helpers put into every actor. pump polls until its condition holds or the time, 10
// seconds by default, runs out. get fetches and pumps until the callback has run, and gives
// undefined on timeout. describe flattens a result into its keys, the body length or null, the
// error and the type, so "data/error/type 5 undefined text/plain" is a five-byte success.
const char *const PRELUDE = R"(
var http = use_embed('http');
var reported = [];
function pump(done, seconds) {
  var end = os.now() + (seconds || 10);
  while (!done() && os.now() < end) { http.poll(); os.sleep(0.002); }
  return !!done();
}
function get(url, options) {
  var out = {};
  http.fetch(url, Object.assign({callback: function (r) { out.result = r; }}, options));
  pump(function () { return out.result; });
  return out.result;
}
function text(buf) { return String.fromCharCode.apply(null, new Uint8Array(buf)); }
function describe(r) {
  return [Object.keys(r).join('/'), r.data === null ? 'null' : r.data.byteLength, String(r.error),
          String(r.type)].join(' ');
}
)";

// Adds the addresses to the helpers and ends in the string 'ready', so a caller that gets it back
// knows the whole script ran.
std::string prelude_for(const local_server &s) {
  return std::string(PRELUDE) + "var base = 'http://127.0.0.1:" + std::to_string(s.http_port) +
         "', secure = 'https://127.0.0.1:" + std::to_string(s.https_port) + "'; 'ready'";
}

// Reports what the actor's handler receives, as os.on would.
void collect_reports(actor_context &ac) {
  // The function refers to the prelude's reported array, so the prelude has to be run first. The
  // value is owned here and handed to the actor's handler slot until drop_reports frees it.
  JSValue handler = ac.eval("(function (e) { reported.push(String(e && e.message)); })");
  ac.a.core.exception_handler = handler;
}

void drop_reports(actor_context &ac) {
  JS_FreeValue(ac.ctx, ac.a.core.exception_handler);
  // Leaves no freed value behind in the slot when the actor is destroyed afterwards.
  ac.a.core.exception_handler = JS_UNDEFINED;
}

// Each test has a fresh actor, but the server and what it remembers are shared.
struct http_fixture : ::testing::Test {
  actor_context ac;

  void SetUp() override {
    ASSERT_NE(server().http_port, 0) << "the local server did not start";
    ASSERT_EQ(ac.run(prelude_for(server()).c_str()), "ready");
    collect_reports(ac);
  }
  void TearDown() override { drop_reports(ac); }
  std::string run(const std::string &src) { return ac.run(src.c_str()); }
};

TEST_F(http_fixture, results_on_the_local_server) {
  struct fetch_case {
    // A script expression rather than a plain URL, so that it can use base and secure.
    std::string url;
    const char *result;
  };
  const std::string closed = "http://127.0.0.1:" + std::to_string(closed_port()) + "/text";
  // A result has data and error keys even when one is empty, while type is left out if there is
  // none. Failures carry null data and the error text. The ftp row points at the live http port,
  // so its refusal is about the protocol and not about reaching a server.
  const fetch_case cases[] = {
      {"base + '/text'", "data/error/type 5 undefined text/plain; charset=utf-8"},
      {"base + '/notype'", "data/error 5 undefined undefined"},
      {"base + '/status/404'", "data/error null HTTP response code said error undefined"},
      {"base + '/status/500'", "data/error null HTTP response code said error undefined"},
      {"base + '/redirect'", "data/error/type 5 undefined text/plain; charset=utf-8"},
      {"base + '/loop'", "data/error null Number of redirects hit maximum amount undefined"},
      {"base + '/to-file'", "data/error null Unsupported protocol undefined"},
      {"'file:///etc/hostname'", "data/error null Unsupported protocol undefined"},
      {"'ftp://127.0.0.1:' + " + std::to_string(server().http_port) + " + '/'",
       "data/error null Unsupported protocol undefined"},
      {"'" + closed + "'", "data/error null Couldn't connect to server undefined"},
      {"secure + '/text'", "data/error null SSL peer certificate or SSH remote key was not OK undefined"},
  };
  for (const fetch_case &c : cases) EXPECT_EQ(run("describe(get(" + c.url + "))"), c.result) << c.url;
  // Separates a key that is present with the value undefined, error, from one that is missing,
  // type.
  EXPECT_EQ(run("var r = get(base + '/notype'); ['error' in r, 'type' in r, text(r.data)].join()"), "true,false,plain");
}

TEST_F(http_fixture, the_body_arrives_byte_for_byte) {
  // The expected byte at i is (i % 256) * 31 + 7, cut to eight bits: 7 at 0, 38 at 1, 30 at 9. As
  // 31 is odd, each run of 256 holds every byte value once, so zeros and invalid UTF-8 are covered
  // too.
  EXPECT_EQ(run("var r = get(base + '/bytes/1048576'); var got = new Uint8Array(r.data);"
                "var ok = got.length == 1048576; for (var i = 0; ok && i < got.length; i++)"
                "  ok = got[i] == ((i % 256) * 31 + 7 & 255);"
                "[ok, r.type].join()"),
            "true,application/octet-stream");
  // An empty body is a buffer of length 0, not null; null would throw here.
  EXPECT_EQ(run("get(base + '/bytes/0').data.byteLength"), "0");
}

TEST_F(http_fixture, the_request_names_vantrel_and_keeps_a_long_url_whole) {
  EXPECT_EQ(run("text(get(base + '/agent').data)"), "vantrel");
  // The path is 6 + 594 = 600 characters, so with the base in front the URL is longer than 600.
  // The echoed path shows whether any of it was cut off.
  EXPECT_EQ(run("var path = '/echo/' + 'a'.repeat(594); var url = base + path;"
                "[url.length > 600, text(get(url).data) == path].join()"),
            "true,true");
}

TEST_F(http_fixture, fetch_refuses_bad_arguments) {
  struct refusal {
    const char *call;
    const char *thrown;
  };
  // A thrown exception comes back from run as its text. The NUL inside a URL is refused, as a C
  // string would end there, and null doesn't pass as an options object. An error thrown by a
  // getter reaches the caller unchanged.
  const refusal cases[] = {
      {"http.fetch()", "TypeError: fetch expects a URL string and an options object or callback"},
      {"http.fetch(base + '/text')", "TypeError: fetch expects a URL string and an options object or callback"},
      {"http.fetch(5, function () {})", "TypeError: fetch expects a URL string and an options object or callback"},
      {"http.fetch(base + '/te\\0xt', function () {})", "TypeError: Invalid URL"},
      {"http.fetch(base + '/text', 5)", "TypeError: Second argument must be a callback or options object"},
      {"http.fetch(base + '/text', null)", "TypeError: Second argument must be a callback or options object"},
      {"http.fetch(base + '/text', {get callback() { throw new Error('no callback'); }})", "Error: no callback"},
  };
  for (const refusal &c : cases) EXPECT_EQ(run(c.call), c.thrown) << c.call;
  // Both calls return undefined, which join turns into empty strings, leaving the comma.
  EXPECT_EQ(run("[http.poll(), http.fetch(base + '/text', function () {})].join()"), ",");
}

TEST_F(http_fixture, on_data_takes_the_body_and_the_callback_gets_an_empty_buffer) {
  // The body goes to on_data, so the final result has a buffer of length 0 but still the type.
  EXPECT_EQ(run("var chunks = []; var r = get(base + '/text', {on_data: function (s) { chunks.push(s); }});"
                "[chunks.join(''), describe(r)].join(' | ')"),
            "hello | data/error/type 0 undefined text/plain; charset=utf-8");
}

TEST_F(http_fixture, a_character_split_between_chunks_arrives_whole) {
  // More than one chunk proves that the body did arrive in pieces. Looking for U+FFFD in each
  // chunk catches a character decoded in halves.
  EXPECT_EQ(run("var chunks = []; get(base + '/split', {on_data: function (s) { chunks.push(s); }});"
                "[chunks.length > 1, chunks.join('') == 'h\\u00e9\\u{1F600}llo',"
                " chunks.every(c => c.indexOf('\\ufffd') < 0)].join()"),
            "true,true,true");
  // A body ending inside a character gives what reading it whole gives.
  EXPECT_EQ(run("var chunks = []; get(base + '/split-end', {on_data: function (s) { chunks.push(s); }});"
                "chunks.join('') == 'ok\\ufffd'"),
            "true");
}

TEST_F(http_fixture, options_without_functions_still_run_the_transfer) {
  // Values that aren't functions are ignored, not refused. With no callback to wait for, the check
  // below asks the server how many requests it has seen.
  run("http.fetch(base + '/mark/quiet', {}); http.fetch(base + '/mark/quiet', {callback: 5, on_data: 'x'});");
  // The get inside the condition polls as well, which also moves the two quiet transfers along.
  EXPECT_EQ(run("pump(function () { return text(get(base + '/seen/quiet').data) == '2'; })"), "true");
}

TEST_F(http_fixture, the_callback_runs_with_this_undefined) {
  // Strict mode matters: in sloppy code an undefined this becomes the global object. The 'unset'
  // marker tells a callback that hasn't run from one that got undefined.
  EXPECT_EQ(run("var self = 'unset'; http.fetch(base + '/text', function () { 'use strict'; self = this; });"
                "pump(function () { return self !== 'unset'; }); self === undefined"),
            "true");
}

TEST_F(http_fixture, a_throwing_function_is_reported_and_the_rest_still_run) {
  // Each function notes its call before it throws, so the order array shows who ran and the
  // reported array shows what was thrown.
  run("var order = [];"
      "http.fetch(base + '/text', function () { order.push('first'); throw new Error('callback threw'); });"
      "http.fetch(base + '/redirect', function (r) { order.push('second'); });"
      "http.fetch(base + '/split', {on_data: function (s) { order.push('chunk'); throw new Error('on_data threw'); },"
      "  callback: function () { order.push('third'); }});"
      "pump(function () { return order.indexOf('second') >= 0 && order.indexOf('third') >= 0; });");
  // Sorted, because transfers running side by side may finish in a different order from run to
  // run.
  EXPECT_EQ(run("order.filter(s => s != 'chunk').sort().join()"), "first,second,third");
  // More than one chunk means on_data was called again after its first throw.
  EXPECT_EQ(run("order.filter(s => s == 'chunk').length > 1"), "true");
  EXPECT_EQ(run("reported.indexOf('callback threw') >= 0 && reported.indexOf('on_data threw') >= 0"), "true");
}

TEST_F(http_fixture, poll_never_waits_for_a_slow_answer) {
  // This answer is held back until the matching release request below. Polling goes on for about
  // half a second, and the one-second bound is loose so that a busy machine doesn't fail it.
  run("var late; http.fetch(base + '/slow/nap', function (r) { late = r; }); var longest = 0;"
      "for (var i = 0; i < 50; i++) { var t = os.now(); http.poll(); longest = Math.max(longest, os.now() - t);"
      "  os.sleep(0.01); }");
  EXPECT_EQ(run("[late === undefined, longest < 1].join()"), "true,true");
  EXPECT_EQ(run("get(base + '/release/nap').error"), "undefined");
  EXPECT_EQ(run("pump(function () { return late; }) && text(late.data)"), "late");
}

TEST_F(http_fixture, the_actors_memory_limit_bounds_the_body) {
  // The limit allows 4 MB above current use, so a 16 MB body must fail as a write error and not
  // end the script. It is lifted before describe runs, so that building the text has memory.
  run("var js = use_embed('js'); js.mem_limit(js.mem().malloc_size + 4e6);"
      "var big = get(base + '/bytes/16000000'); js.mem_limit(Infinity);");
  EXPECT_EQ(run("describe(big)"), "data/error null Failed writing received data to disk/application undefined");
  // Doubling past 8 MB would pass this limit; the body itself does not.
  EXPECT_EQ(run("js.mem_limit(js.mem().malloc_size + 13e6); var fits = get(base + '/bytes/10000000');"
                "js.mem_limit(Infinity); describe(fits)"),
            "data/error/type 10000000 undefined application/octet-stream");
  // Without a limit the size refused above arrives whole.
  EXPECT_EQ(run("get(base + '/bytes/16000000').data.byteLength"), "16000000");
}

TEST_F(http_fixture, the_script_module_documents_fetch_and_poll_and_returns_the_module) {
  ASSERT_EQ(run(SCRIPT_HOST_SETUP), "ok");
  ASSERT_EQ(load_script_module(ac, "http", "http"), "");
  // The loaded module must be the very object use_embed gave, with the documentation attached to
  // its functions.
  EXPECT_EQ(run("var m = loaded_modules.http; [m === http, typeof m.fetch[vantrel.DOC], m.fetch[vantrel.DOC].length > 200,"
                " typeof m.poll[vantrel.DOC]].join()"),
            "true,string,true,string");
}

TEST_F(http_fixture, the_module_registers_as_a_script_engine_module) {
  EXPECT_NE(js_init_module_http(ac.ctx, "http"), nullptr);
}

TEST(http, each_actor_polls_only_its_own_transfers) {
  ASSERT_NE(server().http_port, 0);
  actor_context a, b;
  for (actor_context *c : {&a, &b}) ASSERT_EQ(c->run(prelude_for(server()).c_str()), "ready");
  // The transfer is started here but not polled, so it can't finish until b polls.
  b.run("var got; http.fetch(base + '/text', function (r) { got = text(r.data); });");
  // Half a second of polling by the other actor, ample for a local answer if the transfers were
  // shared.
  a.run("for (var i = 0; i < 100; i++) { http.poll(); os.sleep(0.005); }");
  EXPECT_EQ(b.run("String(got)"), "undefined");
  EXPECT_EQ(b.run("pump(function () { return got; }) && got"), "hello");
  EXPECT_EQ(a.run("http.poll()"), "undefined");
}

TEST(http, https_succeeds_with_the_servers_certificate_trusted) {
  ASSERT_NE(server().https_port, 0);
  actor_context ac;
  ASSERT_EQ(ac.run(prelude_for(server()).c_str()), "ready");
  // The call names no actor, so the setting isn't tied to this one. It is undone below because the
  // results table expects the certificate to be refused.
  http_trust_only_for_tests(server().certificate.c_str());
  EXPECT_EQ(ac.run("var r = get(secure + '/redirect'); describe(r) + ' ' + text(r.data)"),
            "data/error/type 5 undefined text/plain; charset=utf-8 hello");
  http_trust_only_for_tests(nullptr);
  // The same actor has just used a good connection to this server, yet must be refused once the
  // trust is withdrawn.
  EXPECT_EQ(ac.run("get(secure + '/text').error"), "SSL peer certificate or SSH remote key was not OK");
}

// A heap that counts its live blocks, for a runtime that must give all back.
std::atomic<long> live_blocks{0};

void *counted_malloc(JSMallocState *s, size_t n) {
  void *p = malloc(n);
  // Counted only when the allocation succeeds. The runtime's own malloc_count is kept up here too,
  // as QuickJS leaves that to the allocator.
  if (p) live_blocks++, s->malloc_count++;
  return p;
}
void counted_free(JSMallocState *s, void *p) {
  if (p) live_blocks--, s->malloc_count--;
  free(p);
}
// Follows the contract QuickJS expects: a null pointer allocates, size zero frees. A plain resize
// leaves the count alone, as one block stays one block even if it moves or the resize fails.
void *counted_realloc(JSMallocState *s, void *p, size_t n) {
  if (!p) return n ? counted_malloc(s, n) : nullptr;
  if (!n) {
    counted_free(s, p);
    return nullptr;
  }
  return realloc(p, n);
}
size_t counted_usable(const void *p) { return malloc_usable_size(const_cast<void *>(p)); }
const JSMallocFunctions COUNTED_HEAP = {counted_malloc, counted_free, counted_realloc, counted_usable};

int calls_after_start = 0;
JSValue count_call(JSContext *, JSValueConst, int, JSValueConst *) {
  calls_after_start++;
  return JS_UNDEFINED;
}

TEST(http, an_actor_freed_mid_transfer_calls_nothing_and_keeps_nothing) {
  ASSERT_NE(server().http_port, 0);
  // Zeroed before the actor exists, so the final count concerns this actor's heap alone.
  live_blocks = 0;
  // Held by pointer so the test can destroy it at a chosen moment.
  auto ac = std::make_unique<actor_context>(&COUNTED_HEAP);
  ASSERT_EQ(ac->run(prelude_for(server()).c_str()), "ready");
  JSValue global = JS_GetGlobalObject(ac->ctx);
  // The property takes over the reference to the new function; the global object is ours to free,
  // or it would count as a leak at the end.
  JS_SetPropertyStr(ac->ctx, global, "count_call", JS_NewCFunction(ac->ctx, count_call, "count_call", 0));
  JS_FreeValue(ac->ctx, global);
  // A transfer waiting for its answer, one half way through its body, one
  // streaming text and one not yet started.
  ac->run("http.fetch(base + '/slow/freed', count_call);"
          "http.fetch(base + '/bytes/50000000', count_call);"
          "http.fetch(base + '/split', {on_data: count_call, callback: count_call});"
          "for (var i = 0; i < 40; i++) { http.poll(); os.sleep(0.005); }"
          "http.fetch(base + '/text', count_call);");
  // The streaming transfer may already have called during the polling, so the count is compared
  // with this value and not with zero.
  int calls_before = calls_after_start;
  ac.reset();
  EXPECT_EQ(calls_after_start, calls_before);
  EXPECT_EQ(live_blocks.load(), 0) << "blocks of the actor's heap were never given back";
  // A new actor lets go of the request the server still holds, and shows that the module works on
  // after the other's teardown.
  actor_context other;
  ASSERT_EQ(other.run(prelude_for(server()).c_str()), "ready");
  EXPECT_EQ(other.run("get(base + '/release/freed').error"), "undefined");
}

// Every cut of short byte strings: the pieces read as the whole does.
TEST(http, text_cut_anywhere_reads_as_the_whole) {
  bare_context bc;
  // Sixteen bytes chosen for their roles in UTF-8: plain ASCII, continuation bytes, leads of two,
  // three and four byte characters, the ED A0 start of a surrogate, and bytes that can't start a
  // character.
  const uint8_t alphabet[] = {'a', 0x80, 0xBF, 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0xED, 0xA0, 0xF8, 0xFE, 0xFF};
  const size_t k = sizeof(alphabet);
  JSValue join = bc.eval("(function (p) { return p.join(''); })");
  // Lengths 1 to 4 give 16, 256, 4,096 and 65,536 strings, with 1, 2, 4 and 8 ways to cut them:
  // 541,200 cases in all.
  for (size_t n = 1; n <= 4; n++) {
    size_t total = 1;
    for (size_t i = 0; i < n; i++) total *= k;
    for (size_t code = 0; code < total; code++) {
      uint8_t bytes[4];
      // The digits of code in base 16, lowest first, pick the bytes. Code 0x43 with n = 2 gives
      // entries 3 and 4, C3 A9.
      for (size_t i = 0, c = code; i < n; i++, c /= k) bytes[i] = alphabet[c % k];
      // Bit i of cut stands for a break after byte i. For n = 3, cut = 2 gives a piece of two
      // bytes and a piece of one.
      for (size_t cut = 0; cut < (1u << (n - 1)); cut++) {
        JSValue pieces = JS_NewArray(bc.ctx);
        uint32_t count = 0;
        uint8_t carry[5];
        size_t carry_len = 0;
        std::string joined;
        for (size_t i = 0; i < n; i++) {
          joined.push_back(char(bytes[i]));
          if (i + 1 < n && !(cut & (1u << i))) continue;
          // Bytes held back from the previous piece go in front of the new one. They are copied
          // into chunk first, so the next call can write carry while it reads them.
          std::string chunk(reinterpret_cast<const char *>(carry), carry_len);
          chunk += joined;
          joined.clear();
          // Returns how many leading bytes can be decoded now and leaves the rest in carry. If C3
          // were settled before its A9 came, the strings would differ and the test would fail.
          size_t settled = utf8_settled(reinterpret_cast<const uint8_t *>(chunk.data()), chunk.size(), carry, &carry_len);
          JS_SetPropertyUint32(bc.ctx, pieces, count++, JS_NewStringLen(bc.ctx, chunk.data(), settled));
        }
        // What is still held at the end is decoded as it stands, so an unfinished character reads
        // as it does at the end of the whole string.
        JS_SetPropertyUint32(bc.ctx, pieces, count++,
                             JS_NewStringLen(bc.ctx, reinterpret_cast<const char *>(carry), carry_len));
        JSValue chunked = JS_Call(bc.ctx, join, JS_UNDEFINED, 1, &pieces);
        JSValue whole = JS_NewStringLen(bc.ctx, reinterpret_cast<const char *>(bytes), n);
        bool same = JS_StrictEq(bc.ctx, chunked, whole);
        // Freed on every round, before the assertion can leave the function, since over half a
        // million rounds would pile up.
        JS_FreeValue(bc.ctx, whole);
        JS_FreeValue(bc.ctx, chunked);
        JS_FreeValue(bc.ctx, pieces);
        ASSERT_TRUE(same) << "bytes " << code << " of length " << n << " cut " << cut;
      }
    }
  }
  JS_FreeValue(bc.ctx, join);
}

}  // namespace
