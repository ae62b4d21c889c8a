// Viewers that hold up, guess or crowd the server: handshakes run side by side, wrong
// passwords back off per address, and the number of viewers is bounded.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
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
    ASSERT_TRUE(silent.back()->Connect(harness.port(), ("127.0.3." + std::to_string(i + 1)).c_str()));
  }
  RfbClient good;
  ASSERT_TRUE(good.Connect(harness.port()));
  EXPECT_TRUE(good.HandshakeNone()) << "served while four sockets say nothing";
}

TEST(ViewerLimits, HandshakesBeyondTheBoundAreClosedAtOnce) {
  ServerHarness harness(server::ServerConfig{}, 240, 320, ProgramTimeouts());
  // From as many addresses as it takes to fill every place.
  std::vector<std::unique_ptr<RfbClient>> silent;
  std::vector<std::string> addresses;
  for (std::size_t i = 0; i < server::RfbServer::kMaxHandshakes; ++i) {
    addresses.push_back("127.0.1." + std::to_string(1 + i / server::RfbServer::kMaxHandshakesPerAddress));
    silent.push_back(std::make_unique<RfbClient>());
    ASSERT_TRUE(silent.back()->Connect(harness.port(), addresses.back().c_str()));
    ASSERT_TRUE(silent.back()->Read(12)) << "its handshake has begun";
  }
  RfbClient extra;
  ASSERT_TRUE(extra.Connect(harness.port(), "127.0.2.1"));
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

  harness.AdvanceClock(server::AuthBackoff::kFirstBlock);
  RfbClient after;
  ASSERT_TRUE(after.Connect(harness.port()));
  EXPECT_TRUE(after.HandshakePassword("secret")) << "served again once the block has run out";
}

TEST(ViewerLimits, TheViewerBeyondTheBoundIsRefusedWithItsReason) {
  ServerHarness harness;
  harness.server.SetMaxViewers(server::kDefaultMaxViewers);
  std::vector<std::unique_ptr<RfbClient>> viewers;
  for (std::size_t i = 0; i < server::kDefaultMaxViewers; ++i) {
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

server::ServerConfig PasswordConfig() {
  server::ServerConfig config;
  config.security = server::kSecurityVncAuth;
  config.password = "secret";
  return config;
}

// Wrong guesses from the address until the block is reached.
void GuessWrongUntilBlocked(ServerHarness& harness, const char* from) {
  for (int i = 0; i < server::AuthBackoff::kFailuresBeforeBlock; ++i) {
    RfbClient guess;
    ASSERT_TRUE(guess.Connect(harness.port(), from));
    auto challenge = guess.ReadChallenge();
    ASSERT_TRUE(challenge);
    ASSERT_TRUE(guess.Send(testing::PasswordResponse(*challenge, "guess")));
    ASSERT_EQ(guess.ReadSecurityResult(), 1u);
  }
}

// Part of a response, then the viewer's sending side shut: a wrong guess that is counted,
// never one padded into a match, whatever the challenge.
TEST(ViewerLimits, APartialPasswordResponseIsACountedWrongGuess) {
  ServerHarness harness(PasswordConfig());
  int attempts = 0;
  for (; attempts < 300; ++attempts) {
    RfbClient guess;
    ASSERT_TRUE(guess.Connect(harness.port(), "127.0.0.3"));
    auto challenge = guess.ReadChallenge();
    if (!challenge) break;  // refused: the address is blocked
    testing::Bytes response = testing::PasswordResponse(*challenge, "secret");
    response.pop_back();
    ASSERT_TRUE(guess.Send(response));
    ASSERT_TRUE(guess.ShutdownSend());
    ASSERT_EQ(guess.ReadSecurityResult(), 1u) << "15 of 16 bytes passed, attempt " << attempts;
  }
  EXPECT_EQ(attempts, server::AuthBackoff::kFailuresBeforeBlock);
  RfbClient refused;
  ASSERT_TRUE(refused.Connect(harness.port(), "127.0.0.3"));
  EXPECT_EQ(refused.ReadRefusal(), "Too many authentication failures");
}

// Viewers that fall silent or leave in the handshake made no guess: however many, the next
// viewer from their address is served, with and without a password.
TEST(ViewerLimits, HandshakesThatTimeOutOrLeaveAreNoFailures) {
  struct Case {
    const char* name;
    server::ServerConfig config;
  };
  const Case cases[] = {{"no password", server::ServerConfig{}}, {"password", PasswordConfig()}};
  server::Timeouts timeouts = testing::TestTimeouts();
  timeouts.handshakeMs = 200;
  timeouts.passwordMs = 200;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServerHarness harness(c.config, 240, 320, timeouts);
    const bool password = c.config.security == server::kSecurityVncAuth;
    for (int round = 0; round < 3; ++round) {
      // Per round: one silent from the start, one silent after its version, one that leaves
      // after its version; with a password, the last two hold the challenge unanswered.
      std::vector<std::unique_ptr<RfbClient>> quiet;
      for (int i = 0; i < 3; ++i) {
        quiet.push_back(std::make_unique<RfbClient>());
        ASSERT_TRUE(quiet.back()->Connect(harness.port(), "127.0.0.4"));
        ASSERT_TRUE(quiet.back()->Read(12));
        if (i > 0) {
          ASSERT_TRUE(quiet.back()->Send("RFB 003.003\n"));
          if (password) {
            ASSERT_TRUE(quiet.back()->Read(20));
          }
        }
        if (i == 2) quiet.back()->Disconnect();
      }
      for (int i = 0; i < 2; ++i) EXPECT_TRUE(quiet[i]->WaitForClose()) << "timed out";
    }
    RfbClient next;
    ASSERT_TRUE(next.Connect(harness.port(), "127.0.0.4"));
    EXPECT_TRUE(password ? next.HandshakePassword("secret").has_value()
                         : next.HandshakeNone().has_value());
    EXPECT_EQ(harness.Trace().find("Too many authentication failures"), std::string::npos);
  }
}

// Handshakes that waited at the challenge while their address reached its block get no
// verdict when they answer, not even for the right password; each such answer counts.
TEST(ViewerLimits, HandshakesHeldThroughABlockGetNoVerdict) {
  ServerHarness harness(PasswordConfig());
  std::vector<std::unique_ptr<RfbClient>> held;
  std::vector<testing::Bytes> challenges;
  for (int i = 0; i < 3; ++i) {
    held.push_back(std::make_unique<RfbClient>());
    ASSERT_TRUE(held.back()->Connect(harness.port(), "127.0.0.5"));
    auto challenge = held.back()->ReadChallenge();
    ASSERT_TRUE(challenge);
    challenges.push_back(*challenge);
  }
  GuessWrongUntilBlocked(harness, "127.0.0.5");
  for (std::size_t i = 0; i < held.size(); ++i) {
    ASSERT_TRUE(held[i]->Send(testing::PasswordResponse(challenges[i], "secret")));
    EXPECT_EQ(held[i]->ReadSecurityResult(), 1u) << "held handshake " << i;
  }
  EXPECT_TRUE(harness.WaitForTrace(
      "#VNC Password response refused: too many authentication failures\n", 3));
}

// One address that opens socket after socket and says nothing takes a few places, not all;
// and once blocked, it is refused at once, without the wait for its answer.
TEST(ViewerLimits, OneAddressCannotTakeEveryHandshakePlace) {
  ServerHarness harness(PasswordConfig(), 240, 320, ProgramTimeouts());
  std::vector<std::unique_ptr<RfbClient>> silent;
  for (int i = 0; i < 40; ++i) {
    silent.push_back(std::make_unique<RfbClient>());
    ASSERT_TRUE(silent.back()->Connect(harness.port(), "127.0.0.6"));
  }
  EXPECT_TRUE(harness.WaitForTrace("#VNC Too many handshakes from one address: connection closed\n"));
  RfbClient other;
  ASSERT_TRUE(other.Connect(harness.port(), "127.0.0.7"));
  EXPECT_TRUE(other.HandshakePassword("secret")) << "another address finds a place";

  GuessWrongUntilBlocked(harness, "127.0.0.7");
  RfbClient blocked;
  ASSERT_TRUE(blocked.Connect(harness.port(), "127.0.0.7"));
  // Nothing is sent: the refusal follows the server's version without waiting for ours.
  const std::string reason = "Too many authentication failures";
  auto refusal = blocked.Read(12 + 8 + reason.size(), ProgramTimeouts().handshakeMs / 2);
  ASSERT_TRUE(refusal) << "refused without waiting for the viewer's version";
  EXPECT_EQ(std::string(refusal->end() - reason.size(), refusal->end()), reason);
}

TEST(ViewerLimits, ClosedViewersDoNotCountAgainstTheBound) {
  server::ServerConfig config;
  config.ufreq = 60000;  // no update pass takes the closed ones off the list meanwhile
  ServerHarness harness(config);
  constexpr std::size_t kMost = 5;
  harness.server.SetMaxViewers(kMost);
  for (int i = 0; i < 20; ++i) {
    {
      RfbClient brief;
      ASSERT_TRUE(brief.Connect(harness.port()));
      ASSERT_TRUE(brief.HandshakeNone()) << i;
    }
    ASSERT_TRUE(harness.WaitForTrace("#VNC <- Receive Socket Shutdown\n", i + 1));
  }
  std::vector<std::unique_ptr<RfbClient>> viewers;
  for (std::size_t i = 0; i < kMost; ++i) {
    viewers.push_back(std::make_unique<RfbClient>());
    ASSERT_TRUE(viewers.back()->Connect(harness.port()));
    EXPECT_TRUE(viewers.back()->HandshakeNone()) << "viewer " << i << " of " << kMost;
  }
}

// One viewer that has stopped reading, one that reads 2 KB/s, and one that reads as fast as
// it can, while the screen changes all the time: the good one's updates keep coming.
TEST(ViewerLimits, ViewersThatReadSlowlyOrNotAtAllDelayNobody) {
  server::ServerConfig config;
  config.encoding = encoding::kEncodingRaw;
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
