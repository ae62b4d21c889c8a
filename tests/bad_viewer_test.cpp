// Viewers that misbehave: whatever one of them sends or fails to read, the server neither
// crashes nor leaks, closes that viewer when it must, and keeps serving the others.
#include <gtest/gtest.h>

#include <chrono>

#include <functional>

#include "support/rfb_client.h"
#include "support/server_harness.h"

namespace lanternix {
namespace {

using testing::Bytes;
using testing::kRgb565;
using testing::PixelFormatBytes;
using testing::RfbClient;
using testing::ServerHarness;

// A viewer through the handshake, with its pixel format set and its first update read.
bool Ready(RfbClient& client, ServerHarness& harness, const Bytes& format = kRgb565) {
  return client.Connect(harness.port()) && client.HandshakeNone() &&
         client.SetPixelFormat(format) && client.ReadUpdate(format[0] / 8).has_value();
}

// The well-behaved viewer sees the next change of the screen.
void ExpectStillServed(RfbClient& good, ServerHarness& harness, int seed) {
  const auto screen = testing::TestScreen(harness.display.width(), harness.display.height(), seed);
  harness.display.Paint(screen);
  // Updates already on their way may still show the previous screen.
  for (int i = 0; i < 8; ++i) {
    auto update = good.ReadUpdate(2);
    ASSERT_TRUE(update);
    if (update->pixels[0] == static_cast<std::uint8_t>(screen[0]) &&
        update->pixels[1] == static_cast<std::uint8_t>(screen[0] >> 8) &&
        update->pixels.size() == screen.size() * 2) {
      return;
    }
  }
  ADD_FAILURE() << "the good viewer never saw screen " << seed;
}

struct Misbehaviour {
  const char* name;
  std::function<void(RfbClient&)> act;
  bool closedByServer;
  const char* trace;  // a line the server writes, or nothing
};

TEST(BadViewer, OthersKeepTheirUpdates) {
  const Misbehaviour cases[] = {
      {"unknown message types consume one byte each",
       [](RfbClient& bad) {
         // Types 8, 200 and 1 (colour map, no body), then a whole SetPixelFormat.
         Bytes message{8, 200, 1, 0, 0, 0, 0};
         const Bytes format = PixelFormatBytes(8, 8, false, 7, 7, 3, 0, 3, 6);
         message.insert(message.end(), format.begin(), format.end());
         ASSERT_TRUE(bad.Send(message));
         EXPECT_TRUE(bad.ReadUpdate(1));  // the format after the unknown bytes took effect
       },
       false, "#6 bE=0 bPP8 d8 rM7 gM7 bM3 rS0 gS3 bS6\n"},
      {"truncated message, then gone",
       [](RfbClient& bad) {
         ASSERT_TRUE(bad.Send(Bytes{0, 0, 0, 0, 16, 16}));
         bad.Disconnect();
       },
       // Whether the receive or the update thread notices first, the viewer is closed.
       true, "<- CTS_SET_PIXELFORMAT\n"},
      {"4 GiB of cut text announced",
       [](RfbClient& bad) {
         Bytes message{6, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
         message.resize(message.size() + 300000, 'x');
         ASSERT_TRUE(bad.Send(message));
         bad.Disconnect();
       },
       true, "<- CTS_CLIENT_CUT_TEXT\n"},
      {"pixel size the server does not serve",
       [](RfbClient& bad) {
         ASSERT_TRUE(bad.SetPixelFormat(PixelFormatBytes(24, 24, false, 255, 255, 255, 16, 8, 0)));
         EXPECT_TRUE(bad.WaitForClose());
       },
       true, "#VNC Pixel format of 24 bits per pixel not supported\n"},
      {"gone in the middle of an update",
       [](RfbClient& bad) {
         ASSERT_TRUE(bad.SetPixelFormat(PixelFormatBytes(32, 24, false, 255, 255, 255, 16, 8, 0)));
         bad.Read(100);
         bad.Disconnect();
       },
       true, nullptr},
      {"stops reading",
       [](RfbClient& bad) {
         ASSERT_TRUE(bad.SetPixelFormat(PixelFormatBytes(32, 24, false, 255, 255, 255, 16, 8, 0)));
       },
       true, "#41: time limit expired\n"},
  };
  for (const Misbehaviour& c : cases) {
    SCOPED_TRACE(c.name);
    server::ServerConfig config;
    config.encoding = encoding::kEncodingRaw;
    config.ufreq = 20;
    ServerHarness harness(config, 640, 480);
    RfbClient good, bad;
    ASSERT_TRUE(Ready(good, harness));
    ASSERT_TRUE(Ready(bad, harness));
    c.act(bad);
    auto settled = [&] {
      return (c.trace == nullptr || harness.Trace().find(c.trace) != std::string::npos) &&
             (!c.closedByServer || harness.server.ConnectionCount() == 1);
    };
    // Each new screen is one more full update for both viewers, so a viewer that stopped
    // reading fills its socket buffers however large they have grown; the good viewer
    // must see every change meanwhile, also while the other waits out its stall bound.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int seed = 9; !settled() && std::chrono::steady_clock::now() < giveUp; ++seed) {
      ExpectStillServed(good, harness, seed);
    }
    EXPECT_TRUE(settled());
    ExpectStillServed(good, harness, 99);
  }
}

TEST(BadViewer, SilentViewerHoldsUpOthersOnlyUntilTheHandshakeTimeOut) {
  ServerHarness harness;
  RfbClient silent, next;
  ASSERT_TRUE(silent.Connect(harness.port()));
  ASSERT_TRUE(next.Connect(harness.port()));
  ASSERT_TRUE(next.HandshakeNone());
  // The silent one was served as 3.3 after its time-out, and now waits for its security type.
  EXPECT_TRUE(harness.WaitForTrace("#31: Client Version:RFB 003.006\n"));
}

}  // namespace
}  // namespace lanternix
