// Viewers that hold up, guess or crowd the server: handshakes run side by side, wrong
// passwords back off per address, and the number of viewers is bounded.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "support/rfb_client.h"
#include "support/server_harness.h"

namespace lanternix {
namespace {

using testing::RfbClient;
using testing::ServerHarness;

server::Timeouts ProgramTimeouts() {
  server::Timeouts timeouts = testing::TestTimeouts();
  timeouts.handshakeMs = 10000;  // as the program waits: long enough to lock others out
  return timeouts;
}

TEST(ViewerLimits, SilentSocketsDoNotHoldUpAGoodViewer) {
  ServerHarness harness(server::ServerConfig{}, 240, 320, ProgramTimeouts());
  std::vector<std::unique_ptr<RfbClient>> silent;
  for (int i = 0; i < 4; ++i) {
    silent.push_back(std::make_unique<RfbClient>());
    ASSERT_TRUE(silent.back()->Connect(harness.port()));
  }
  RfbClient good;
  ASSERT_TRUE(good.Connect(harness.port()));
  EXPECT_TRUE(good.HandshakeNone()) << "served while four sockets say nothing";
}

TEST(ViewerLimits, HandshakesBeyondTheBoundAreClosedAtOnce) {
  ServerHarness harness(server::ServerConfig{}, 240, 320, ProgramTimeouts());
  std::vector<std::unique_ptr<RfbClient>> silent;
  for (std::size_t i = 0; i < server::RfbServer::kMaxHandshakes; ++i) {
    silent.push_back(std::make_unique<RfbClient>());
    ASSERT_TRUE(silent.back()->Connect(harness.port()));
    ASSERT_TRUE(silent.back()->Read(12)) << "its handshake has begun";
  }
  RfbClient extra;
  ASSERT_TRUE(extra.Connect(harness.port()));
  EXPECT_TRUE(extra.WaitForClose());
  EXPECT_TRUE(harness.WaitForTrace("#VNC Too many handshakes at once: connection closed\n"));
  silent.clear();
  RfbClient later;
  ASSERT_TRUE(later.Connect(harness.port()));
  EXPECT_TRUE(later.HandshakeNone()) << "places come free as handshakes end";
}

TEST(ViewerLimits, WrongPasswordsBackOffForThatAddressAlone) {
  server::ServerConfig config;
  config.security = server::kSecurityVncAuth;
  config.password = "secret";
  ServerHarness harness(config);
  for (int i = 0; i < 5; ++i) {
    RfbClient guess;
    ASSERT_TRUE(guess.Connect(harness.port()));
    EXPECT_FALSE(guess.HandshakePassword("guess"));
  }
  RfbClient refused;
  ASSERT_TRUE(refused.Connect(harness.port()));
  EXPECT_EQ(refused.ReadRefusal(), "Too many authentication failures");
  EXPECT_TRUE(harness.WaitForTrace("#VNC Connection refused: Too many authentication failures\n"));
  RfbClient elsewhere;
  ASSERT_TRUE(elsewhere.Connect(harness.port(), "127.0.0.2"));
  EXPECT_TRUE(elsewhere.HandshakePassword("secret")) << "another address is served throughout";

  std::this_thread::sleep_for(server::AuthBackoff::kFirstBlock);
  RfbClient after;
  ASSERT_TRUE(after.Connect(harness.port()));
  EXPECT_TRUE(after.HandshakePassword("secret")) << "served again once the block has run out";
}

TEST(ViewerLimits, TheViewerBeyondTheBoundIsRefusedWithItsReason) {
  ServerHarness harness;
  harness.server.SetMaxViewers(server::RfbServer::kDefaultMaxViewers);
  std::vector<std::unique_ptr<RfbClient>> viewers;
  for (std::size_t i = 0; i < server::RfbServer::kDefaultMaxViewers; ++i) {
    viewers.push_back(std::make_unique<RfbClient>());
    ASSERT_TRUE(viewers.back()->Connect(harness.port()));
    ASSERT_TRUE(viewers.back()->HandshakeNone()) << i;
  }
  RfbClient extra;
  ASSERT_TRUE(extra.Connect(harness.port()));
  EXPECT_EQ(extra.ReadRefusal(), "Too many viewers");
  EXPECT_TRUE(harness.WaitForTrace("#VNC Connection refused: Too many viewers\n"));
  viewers.pop_back();
  EXPECT_TRUE(ServerHarness::WaitUntil([&] {
    RfbClient next;
    return next.Connect(harness.port()) && next.HandshakeNone().has_value();
  })) << "a place comes free when a viewer leaves";
}

}  // namespace
}  // namespace lanternix
