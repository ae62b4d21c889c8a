// Viewers that hold up, guess or crowd the server: handshakes run side by side, wrong
// passwords back off per address, and the number of viewers is bounded.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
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
  // Their threads notice the closed sockets in their own time; until then a newcomer is
  // closed as the seventeenth.
  EXPECT_TRUE(ServerHarness::WaitUntil([&] {
    RfbClient later;
    return later.Connect(harness.port()) && later.HandshakeNone().has_value();
  })) << "places come free as handshakes end";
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
  // The fifth failure is counted once its handshake thread has closed that viewer.
  EXPECT_TRUE(ServerHarness::WaitUntil([&] {
    RfbClient refused;
    return refused.Connect(harness.port()) &&
           refused.ReadRefusal() == "Too many authentication failures";
  }));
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

// One viewer that has stopped reading, one that reads 2 KB/s, and one that reads as fast as
// it can, while the screen changes all the time: the good one's updates keep coming.
TEST(ViewerLimits, ViewersThatReadSlowlyOrNotAtAllDelayNobody) {
  server::ServerConfig config;
  config.encoding = server::kEncodingRaw;
  config.ufreq = 50;
  server::Timeouts timeouts = ProgramTimeouts();
  timeouts.updateStallMs = 60000;  // the stopped viewer stays listed throughout
  ServerHarness harness(config, 320, 240, timeouts);
  const testing::Bytes trueColour =
      testing::PixelFormatBytes(32, 24, false, 255, 255, 255, 16, 8, 0);
  RfbClient stopped, slow, good;
  for (RfbClient* viewer : {&stopped, &slow, &good}) {
    ASSERT_TRUE(viewer->Connect(harness.port()));
    ASSERT_TRUE(viewer->HandshakeNone());
    ASSERT_TRUE(viewer->SetPixelFormat(trueColour));
  }
  std::atomic<bool> running{true};
  std::thread painter([&] {
    for (int seed = 0; running; ++seed) {
      harness.display.Paint(testing::TestScreen(320, 240, seed));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  std::thread slowReader([&] {
    while (running && slow.Read(200, 1000)) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  });
  std::chrono::steady_clock::duration longestGap{};
  auto last = std::chrono::steady_clock::now();
  for (int i = 0; i < 60; ++i) {
    ASSERT_TRUE(good.ReadUpdate(4)) << "update " << i;
    const auto now = std::chrono::steady_clock::now();
    longestGap = std::max(longestGap, now - last);
    last = now;
  }
  running = false;
  painter.join();
  slowReader.join();
  // For the record; the figure depends on the machine, so it is not asserted.
  std::printf("Longest gap between the good viewer's updates: %lld ms (interval 50 ms)\n",
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(longestGap).count()));
}

}  // namespace
}  // namespace lanternix
