// The http module against libcurl alone on one loopback server in the same
// run: 100 MB into a callback against an easy perform, 1,000 small GETs with
// 50 in flight against a bare multi handle, and poll with nothing to do.
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>
#include "support/actor_context.h"

namespace {

// Runs a small HTTP server on background threads of this process and times two clients against it.
// The C++ peers and the functions in MODULE_SIDE do the same transfers, and each returns the
// seconds it measured itself; against_peer sums them and turns the sums into rates. base_url
// starts the server on first use, outside the measured spans. The 100 MB, 1000 and 50 are written
// again inside the script text, so a change here has to be made there too.
const size_t BIG = 100u << 20;
const size_t BLOCK = 1u << 20;
const size_t SMALL = 100;
const int GETS = 1000;
const int IN_FLIGHT = 50;

double now_s() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Keep-alive HTTP/1.1 on loopback: /big is 100 MB, anything else 100 bytes.
void serve_connection(int fd) {
  // Shared by all connection threads without a lock: it is const, and C++ makes the first
  // initialisation of a local static thread-safe.
  static const std::vector<char> block(BLOCK, 'x');
  // Head and body go out in two writes; without this the body of a small
  // answer waits for the client's delayed acknowledgement.
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::string in;
  char buf[4096];
  for (;;) {
    size_t end;
    // Bytes read past the blank line stay in `in` for the next round, so requests that arrive
    // together are answered in turn. A closed connection or a read error ends this thread.
    while ((end = in.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) {
        close(fd);
        return;
      }
      in.append(buf, size_t(n));
    }
    bool big = in.compare(0, 8, "GET /big") == 0;
    // Only the head is removed, so the stream stays in step just for requests without a body, such
    // as GET.
    in.erase(0, end + 4);
    size_t len = big ? BIG : SMALL;
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                       std::to_string(len) + "\r\n\r\n";
    if (write(fd, head.data(), head.size()) < 0) break;
    for (size_t sent = 0; sent < len;) {
      // A socket may take fewer bytes than offered, so the loop goes by what was written.
      // Restarting at the front of block is fine because all its bytes are equal.
      ssize_t n = write(fd, block.data(), std::min(BLOCK, len - sent));
      if (n <= 0) {
        close(fd);
        return;
      }
      sent += size_t(n);
    }
  }
  close(fd);
}

// The port in addr stays zero, which lets the kernel pick a free one; getsockname then reads it
// back for the URL. Returns 0 if bind or listen fails. The accepting thread is detached and keeps
// the listening socket for the life of the process.
int start_server() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(fd, 128) != 0) return 0;
  getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
  std::thread([fd] {
    for (;;) {
      int c = accept(fd, nullptr, nullptr);
      if (c >= 0) std::thread(serve_connection, c).detach();
    }
  }).detach();
  return ntohs(addr.sin_port);
}

std::string base_url() {
  static int port = start_server();
  return "http://127.0.0.1:" + std::to_string(port);
}

// The peer collects its body as the module does: in a block that doubles.
struct collected {
  char *bytes = nullptr;
  size_t length = 0, capacity = 0;
};

// Grows to the larger of what is needed and twice the capacity, with one byte to spare. With
// chunks of 16,384 the capacity goes 16,385, then 32,770, then 65,540. Returning n tells libcurl
// that the whole chunk was taken; another number would fail the transfer.
size_t keep(char *data, size_t size, size_t count, void *target) {
  auto *c = static_cast<collected *>(target);
  size_t n = size * count;
  if (c->length + n + 1 > c->capacity) {
    c->capacity = std::max(c->length + n + 1, c->capacity * 2);
    c->bytes = static_cast<char *>(realloc(c->bytes, c->capacity));
  }
  memcpy(c->bytes + c->length, data, n);
  c->length += n;
  return n;
}

size_t drop(char *, size_t size, size_t count, void *) { return size * count; }

double easy_big_seconds() {
  collected body;
  CURL *easy = curl_easy_init();
  std::string url = base_url() + "/big";
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, keep);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  double t = now_s();
  curl_easy_perform(easy);
  t = now_s() - t;
  curl_easy_cleanup(easy);
  free(body.bytes);
  // The result of the perform is not looked at, so this length check is what keeps a failed or
  // short transfer out of the figures.
  if (body.length != BIG) abort();
  return t;
}

// Starts 50 transfers and adds one for each that finishes until 1,000 have been started. The first
// adds fall inside the measured span, as they do in small_seconds.
double multi_small_seconds() {
  CURLM *multi = curl_multi_init();
  std::string url = base_url() + "/small";
  int started = 0, done = 0;
  auto add = [&] {
    CURL *easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, drop);
    curl_multi_add_handle(multi, easy);
    started++;
  };
  double t = now_s();
  while (started < IN_FLIGHT) add();
  while (done < GETS) {
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg *m = curl_multi_info_read(multi, &left)) {
      if (m->msg != CURLMSG_DONE) continue;
      // The handle is copied out first because the message does not outlive the removal from the
      // multi handle.
      CURL *easy = m->easy_handle;
      curl_multi_remove_handle(multi, easy);
      curl_easy_cleanup(easy);
      done++;
      if (started < GETS) add();
    }
    // Waits up to 100 ms for activity; skipped after the last answer so that no idle wait is
    // counted.
    if (done < GETS) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
  }
  t = now_s() - t;
  curl_multi_cleanup(multi);
  return t;
}

// The module's side of both runs, polling tightly.
const char *const MODULE_SIDE = R"(
var http = use_embed('http');
function big_seconds() {
  var got;
  var t = os.now();
  http.fetch(BASE + "/big", function (r) { got = r; });
  while (!got) http.poll();
  t = os.now() - t;
  if (!got.data || got.data.byteLength != 100 * 1024 * 1024) throw new Error(String(got.error));
  return t;
}
function small_seconds() {
  var started = 0, done = 0;
  function next() {
    started++;
    http.fetch(BASE + "/small", function (r) {
      if (!r.data) throw new Error(r.error);
      done++;
      if (started < 1000) next();
    });
  }
  var t = os.now();
  while (started < 50) next();
  while (done < 1000) http.poll();
  return os.now() - t;
}
)";

// A script error is printed and ends the process, so a failed run cannot enter the sums as a time.
double call_number(actor_context &ac, const char *src) {
  JSValue v = ac.eval(src);
  double d = -1;
  if (JS_IsException(v)) {
    JSValue e = JS_GetException(ac.ctx);
    fprintf(stderr, "%s\n", ac.thrown_text(e).c_str());
    abort();
  }
  JS_ToFloat64(ac.ctx, &d, v);
  JS_FreeValue(ac.ctx, v);
  return d;
}

// BASE comes after the functions in the source, which works because they read it only when called.
void set_up(actor_context &ac) {
  std::string src = std::string(MODULE_SIDE) + "var BASE = '" + base_url() + "';";
  JS_FreeValue(ac.ctx, ac.eval(src.c_str()));
}

// Runs the module's side and the peer's in turn each iteration and reports
// both rates of `amount` per run and their ratio.
void against_peer(benchmark::State &state, const char *module_call, double (*peer)(), double amount,
                  const std::string &unit, const std::string &peer_name) {
  actor_context ac;
  set_up(ac);
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    ours += call_number(ac, module_call);
    theirs += peer();
  }
  // Rates come from the summed seconds, as the benchmark's own time covers both sides. Five
  // iterations of 1,000 GETs in 2 s give 2,500 per second; if the peer took 4 s, the ratio is 2,
  // so above 1 the module is faster.
  double total = amount * double(state.iterations());
  state.counters["module_" + unit + "_per_s"] = total / ours;
  state.counters[peer_name + "_" + unit + "_per_s"] = total / theirs;
  state.counters["ratio"] = theirs / ours;
}

void http_100mb_against_easy_perform(benchmark::State &state) {
  against_peer(state, "big_seconds()", easy_big_seconds, double(BIG) / (1 << 20), "MB", "easy");
}
BENCHMARK(http_100mb_against_easy_perform)->Iterations(5)->Unit(benchmark::kMillisecond);

void http_1000_gets_against_multi(benchmark::State &state) {
  against_peer(state, "small_seconds()", multi_small_seconds, GETS, "gets", "multi");
}
BENCHMARK(http_1000_gets_against_multi)->Iterations(5)->Unit(benchmark::kMillisecond);

void http_idle_poll(benchmark::State &state) {
  actor_context ac;
  // Looked up once before the loop, so only the call itself is timed.
  JSValue poll = ac.eval("use_embed('http').poll");
  for (auto _ : state) {
    JSValue r = JS_Call(ac.ctx, poll, JS_UNDEFINED, 0, nullptr);
    benchmark::DoNotOptimize(r);
  }
  JS_FreeValue(ac.ctx, poll);
}
BENCHMARK(http_idle_poll);

}  // namespace

BENCHMARK_MAIN();
