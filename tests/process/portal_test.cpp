// A portal on loopback against peers that misbehave: forged replycc ids, a
// flood of distinct ids, and one socket opening connection after connection.
#include <enet/enet.h>
#include <arpa/inet.h>
#include "support/process_support.h"

namespace {

const std::vector<std::string> ENV = {"SDL_AUDIO_DRIVER=dummy"};

// Ports of their own, apart from the other process tests' range.
std::string port_for(int test) { return std::to_string(40000 + (getpid() * 4 + test) % 20000); }

struct relay {
  running_program p;
  explicit relay(const std::string &port) {
    fs::path dir = installed_program("relay-" + port);
    p = start_program(dir, {(dir / "vantrel").string(), "--cwd", fixture("boot_games/relay").string(), "--port", port},
                      ENV);
  }
  bool ready() { return read_until(p, "relay ready\n", 30); }
  std::string finish() { return finish_program(p, 30).out; }
};

run_result run_forger(const std::string &port, std::vector<std::string> extra) {
  fs::path dir = installed_program("forger-" + port);
  std::vector<std::string> args = {(dir / "vantrel").string(), "--cwd", fixture("boot_games/forger").string(),
                                   "--port", port};
  args.insert(args.end(), extra.begin(), extra.end());
  return run_program(dir, args, ENV, "", 0, 120);
}

// A reply to a letter whose replycc names a local actor (the portal itself,
// its child, the IO actor) goes back over the network to the peer that sent
// it, never into that actor: the peer's address is what the reply follows.
TEST(Portal, ForgedReplyccIdsGoBackToThePeer) {
  std::string port = port_for(0);
  relay server(port);
  ASSERT_TRUE(server.ready()) << server.finish();
  run_result forger = run_forger(port, {"--mode", "replycc"});
  std::string s = server.finish();
  EXPECT_EQ(forger.status, 0) << forger.out << s;
  for (const char *who : {"the portal", "its child", "the IO actor"})
    EXPECT_NE(forger.out.find(std::string("came back for ") + who + "\n"), std::string::npos) << who << forger.out;
  EXPECT_EQ(s.find("relay receiver got"), std::string::npos) << s;
  EXPECT_EQ(s.find("child got"), std::string::npos) << s;
  EXPECT_EQ(s.find("subscribing:"), std::string::npos) << s;
}

// The ids a portal sent to at one peer are capped and go with the peer.
TEST(Portal, ManyReplyccIdsLeaveNothingOnceThePeerIsGone) {
  std::string port = port_for(1);
  relay server(port);
  ASSERT_TRUE(server.ready()) << server.finish();
  run_result forger = run_forger(port, {"--mode", "ids", "--count", "100000"});
  std::string s = server.finish();
  EXPECT_EQ(forger.status, 0) << forger.out << s;
  EXPECT_NE(forger.out.find("echoes 100000\n"), std::string::npos) << forger.out;
  size_t at = forger.out.find("heap grew ");
  ASSERT_NE(at, std::string::npos) << forger.out;
  double grew = atof(forger.out.c_str() + at + 10);
#if !defined(__SANITIZE_ADDRESS__) && !defined(VANTREL_SANITIZED)
  // The sanitizer's allocator sizes blocks its own way; the figure is the
  // normal build's.
  EXPECT_LT(grew, 2 * 1024 * 1024) << forger.out;
#endif
}

// An envelope over the packet limit is dropped unread; one under it is
// answered, and the portal goes on answering.
TEST(Portal, EnvelopesPastThePacketLimitAreDropped) {
  std::string port = port_for(3);
  relay server(port);
  ASSERT_TRUE(server.ready()) << server.finish();
  run_result big = run_forger(port, {"--mode", "big", "--count", "2000000", "--stay", "1"});
  run_result small = run_forger(port, {"--mode", "big", "--count", "500000"});
  std::string s = server.finish();
  EXPECT_NE(small.out.find("big echoes 1\n"), std::string::npos) << small.out << s;
  EXPECT_NE(big.out.find("big echoes 0\n"), std::string::npos) << big.out << s;
  EXPECT_EQ(big.status, 0) << big.out << s;
}

// One socket asking for 1,100 connections holds only a few of the portal's
// slots, so a client from another address still gets in.
TEST(Portal, OneSocketCannotFillThePeerTable) {
  std::string port = port_for(2);
  relay server(port);
  ASSERT_TRUE(server.ready()) << server.finish();
  ASSERT_EQ(enet_initialize(), 0);
  ENetAddress portal{};
  enet_address_set_host_ip(&portal, "127.0.0.1");
  portal.port = static_cast<enet_uint16>(std::stoi(port));
  ENetHost *flood = enet_host_create(nullptr, 1100, 2, 0, 0);
  ASSERT_NE(flood, nullptr);
  for (int i = 0; i < 1100; i++) ASSERT_NE(enet_host_connect(flood, &portal, 2, 0), nullptr) << i;
  ENetEvent event;
  int flood_connected = 0;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2); std::chrono::steady_clock::now() < until;)
    while (enet_host_service(flood, &event, 10) > 0) flood_connected += event.type == ENET_EVENT_TYPE_CONNECT;

  ENetAddress other{};
  enet_address_set_host_ip(&other, "127.0.0.2");
  ENetHost *client = enet_host_create(&other, 1, 2, 0, 0);
  ASSERT_NE(client, nullptr);
  ASSERT_NE(enet_host_connect(client, &portal, 2, 0), nullptr);
  bool connected = false;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
       !connected && std::chrono::steady_clock::now() < until;) {
    enet_host_service(flood, &event, 0);
    while (!connected && enet_host_service(client, &event, 10) > 0) connected = event.type == ENET_EVENT_TYPE_CONNECT;
  }
  enet_host_destroy(client);
  for (size_t i = 0; i < flood->peerCount; i++) enet_peer_disconnect_now(&flood->peers[i], 0);
  enet_host_destroy(flood);
  // Once the flood's connections are gone, its address gets in again.
  run_result done = run_forger(port, {"--mode", "ids", "--count", "1"});
  std::string s = server.finish();
  EXPECT_TRUE(connected) << s;
  EXPECT_LE(flood_connected, 16) << s;
  EXPECT_GT(flood_connected, 0) << s;
  EXPECT_EQ(done.status, 0) << done.out << s;
}

}  // namespace
