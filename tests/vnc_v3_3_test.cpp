// A 3.3 viewer against the real server on loopback: handshake, authentication, ServerInit
// and the updates it is pushed.
#include <gtest/gtest.h>

#include "server/des.h"
#include "server/vnc_auth.h"
#include "support/rfb_client.h"
#include "support/rgb565.h"
#include "support/server_harness.h"

namespace lanternix {
namespace {

using testing::Bytes;
using testing::kRgb565;
using testing::PixelFormatBytes;
using testing::Rgb565Bytes;
using testing::RfbClient;
using testing::ServerHarness;

// Builds the 16-byte answer a viewer returns: the password becomes a DES key through VncKey, and
// each 8-byte half of the challenge is encrypted on its own into the matching half of the
// response, so the challenge must hold at least 16 bytes.
Bytes Response(const Bytes& challenge, const std::string& password) {
  server::Des des;
  const auto key = server::VncKey(password);
  des.SetKey(key.data());
  Bytes response(16);
  des.EncryptBlock(challenge.data(), response.data());
  des.EncryptBlock(challenge.data() + 8, response.data() + 8);
  return response;
}

// The server always opens with "RFB 003.006", and whatever the viewer answers, including a cut-off
// line or nothing at all, the 3.3 handshake follows; only 3.3 and 3.4 leave a protocol line in the
// trace.
TEST(VersionExchange, OnlyTheLastMinorDigitChoosesTheProtocol) {
  struct Case {
    std::string answer;
    const char* traced;  // the protocol line, or nothing
  } cases[] = {
      {"RFB 003.003\n", "#36: Use protocol version 3.3\n"},
      {"RFB 003.004\n", "#38: Use protocol version 3.4 (UltraVNC)\n"},
      {"RFB 003.008\n", nullptr},
      {"RFB 00", nullptr},
      {"", nullptr},
  };
  // A fresh harness per case keeps one case's trace from satisfying another's search.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    ServerHarness harness;
    RfbClient client;
    ASSERT_TRUE(client.Connect(harness.port()));
    auto version = client.Read(12);
    ASSERT_TRUE(version);
    EXPECT_EQ(std::string(version->begin(), version->end()), "RFB 003.006\n");
    // With an empty answer nothing is sent, yet the security word must still arrive.
    if (!c.answer.empty()) {
      ASSERT_TRUE(client.Send(c.answer));
    }
    // Every answer is served with the 3.3 handshake: the server names the security type.
    auto security = client.Read(4);
    ASSERT_TRUE(security);
    EXPECT_EQ(*security, (Bytes{0, 0, 0, 1}));
    // A case with no expected line fails if either protocol line shows up, so 3.8 and the cut-off
    // answers must trace neither.
    const std::string trace = harness.Trace();
    EXPECT_EQ(trace.find("#36:") != std::string::npos || trace.find("#38:") != std::string::npos,
              c.traced != nullptr);
    if (c.traced != nullptr) {
      EXPECT_NE(trace.find(c.traced), std::string::npos);
    }
  }
}

// The version line arrives in two writes 50 ms apart; the trace must still show it whole, so the
// server has to gather it before deciding.
TEST(VersionExchange, AnswerSplitAcrossSegmentsIsReadWhole) {
  ServerHarness harness;
  RfbClient client;
  ASSERT_TRUE(client.Connect(harness.port()));
  ASSERT_TRUE(client.Read(12));
  ASSERT_TRUE(client.Send("RFB 003"));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(client.Send(".003\n"));
  ASSERT_TRUE(client.Read(4));
  EXPECT_TRUE(harness.WaitForTrace("#31: Client Version:RFB 003.003\n#36: Use protocol version 3.3\n"));
}

// The 16 bytes follow the RFB pixel-format layout: 16 bits per pixel, depth 15, not big-endian,
// true colour, each maximum 31 as two bytes, shifts 11, 6 and 0, then three bytes of padding.
TEST(ServerInit, AnnouncesGeometryServerFormatAndName) {
  server::ServerConfig config;
  config.name = "pocket";
  ServerHarness harness(config, 250, 330);
  RfbClient client;
  ASSERT_TRUE(client.Connect(harness.port()));
  auto init = client.HandshakeNone();
  ASSERT_TRUE(init);
  EXPECT_EQ(init->width, 250);
  EXPECT_EQ(init->height, 330);
  EXPECT_EQ(init->pixelFormat, (Bytes{16, 15, 0, 1, 0, 31, 0, 31, 0, 31, 11, 6, 0, 0, 0, 0}));
  EXPECT_EQ(init->name, "pocket");
}

// The empty password is accepted when the viewer also types nothing. The nine-character pair
// differs only in its ninth letter and is still accepted. The split case checks that a response
// arriving in pieces is reassembled.
TEST(VncAuthentication, ChecksTheResponseAgainstThePassword) {
  struct Case {
    std::string configured, typed;
    bool split;  // response sent in two segments
    bool accepted;
  } cases[] = {
      {"secret", "secret", false, true},
      {"secret", "secreT", false, false},
      {"", "", false, true},
      {"ninechars", "ninecharX", false, true},  // only eight characters count
      {"vespers", "vespers", true, true},
      {"vespers", "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.configured + " / " + c.typed);
    server::ServerConfig config;
    config.security = server::kSecurityVncAuth;
    config.password = c.configured;
    ServerHarness harness(config);
    RfbClient client;
    ASSERT_TRUE(client.Connect(harness.port()));
    ASSERT_TRUE(client.Read(12));
    ASSERT_TRUE(client.Send("RFB 003.003\n"));
    // Under 3.3 the server names one security type; 2 is VNC authentication, whose 16-byte
    // challenge follows.
    ASSERT_EQ(client.Read(4), (Bytes{0, 0, 0, 2}));
    auto challenge = client.Read(16);
    ASSERT_TRUE(challenge);
    const Bytes response = Response(*challenge, c.typed);
    if (c.split) {
      ASSERT_TRUE(client.Send(Bytes(response.begin(), response.begin() + 5)));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ASSERT_TRUE(client.Send(Bytes(response.begin() + 5, response.end())));
    } else {
      ASSERT_TRUE(client.Send(response));
    }
    // The security result is 0 on success and 1 on failure.
    ASSERT_EQ(client.Read(4), (Bytes{0, 0, 0, c.accepted ? std::uint8_t{0} : std::uint8_t{1}}));
    if (c.accepted) {
      // ClientInit with the shared flag set, after which ServerInit must follow.
      ASSERT_TRUE(client.Send(Bytes{1}));
      EXPECT_TRUE(client.ReadServerInit());
    } else {
      EXPECT_TRUE(client.WaitForClose());
      // Listed already closed, then removed: the shell sees a viewer come and go.
      EXPECT_TRUE(ServerHarness::WaitUntil([&] { return harness.sink.allGone.load() == 1; }));
      EXPECT_EQ(harness.sink.added.load(), 1);
    }
  }
}

// Two connections to one server must receive different 16-byte challenges; a failed read becomes
// an empty challenge and fails the size check.
TEST(VncAuthentication, EveryConnectionGetsItsOwnChallenge) {
  server::ServerConfig config;
  config.security = server::kSecurityVncAuth;
  ServerHarness harness(config);
  Bytes challenges[2];
  for (Bytes& challenge : challenges) {
    RfbClient client;
    ASSERT_TRUE(client.Connect(harness.port()));
    ASSERT_TRUE(client.Read(12));
    ASSERT_TRUE(client.Send("RFB 003.003\n"));
    ASSERT_TRUE(client.Read(4));
    challenge = client.Read(16).value_or(Bytes{});
  }
  EXPECT_EQ(challenges[0].size(), 16u);
  EXPECT_NE(challenges[0], challenges[1]);
}

// With ufreq 10, nothing is pushed until the viewer sets a pixel format. Then six full-screen
// updates arrive, then silence until the display changes. The argument to ReadUpdate matches the
// bytes per pixel of the format set: 2 here, 4 and 1 in later tests.
TEST(Updates, NoneBeforeSetPixelFormatThenSixThenOnlyChanges) {
  server::ServerConfig config;
  config.ufreq = 10;
  ServerHarness harness(config, 64, 48);
  RfbClient client;
  ASSERT_TRUE(client.Connect(harness.port()));
  ASSERT_TRUE(client.HandshakeNone());
  EXPECT_TRUE(client.QuietFor(300));

  ASSERT_TRUE(client.SetPixelFormat(kRgb565));
  const Bytes expected = Rgb565Bytes(testing::TestScreen(64, 48, 0));
  for (int i = 0; i < 6; ++i) {
    auto update = client.ReadUpdate(2);
    ASSERT_TRUE(update) << "update " << i;
    EXPECT_EQ(update->encoding, 5);
    EXPECT_EQ(update->x, 0);
    EXPECT_EQ(update->width, 64);
    EXPECT_EQ(update->height, 48);
    EXPECT_EQ(update->pixels, expected);
  }
  EXPECT_TRUE(client.QuietFor(300));

  const auto changed = testing::TestScreen(64, 48, 1);
  harness.display.Paint(changed);
  auto update = client.ReadUpdate(2);
  ASSERT_TRUE(update);
  EXPECT_EQ(update->pixels, Rgb565Bytes(changed));
  EXPECT_TRUE(client.QuietFor(200));
  // The trace records the format the viewer set: RGB565 with masks 31, 63, 31 and shifts 11, 5, 0.
  EXPECT_TRUE(harness.WaitForTrace("#6 bE=0 bPP16 d16 rM31 gM63 bM31 rS11 gS5 bS0\n"));
}

TEST(Updates, ViewerEncodingsHaveNoEffect) {
  server::ServerConfig config;
  config.ufreq = 10;
  ServerHarness harness(config, 32, 32);
  RfbClient client;
  ASSERT_TRUE(client.Connect(harness.port()));
  ASSERT_TRUE(client.HandshakeNone());
  // Although the viewer lists only Raw and CopyRect, the update below still uses encoding 5.
  ASSERT_TRUE(client.Send(Bytes{2, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 1}));  // Raw, CopyRect
  ASSERT_TRUE(client.SetPixelFormat(kRgb565));
  auto update = client.ReadUpdate(2);
  ASSERT_TRUE(update);
  EXPECT_EQ(update->encoding, 5);
  // The accept thread may trace between the receive thread's lines: look for each alone.
  EXPECT_TRUE(harness.WaitForTrace("<- CTS_SET_ENCODINGS\n"));
  EXPECT_TRUE(harness.WaitForTrace("#36 ReadEncodingsMsg: 2\n"));
}

TEST(Updates, ThirtyTwoBitViewerGetsWidenedChannels) {
  server::ServerConfig config;
  config.ufreq = 10;
  ServerHarness harness(config, 40, 20);
  RfbClient client;
  ASSERT_TRUE(client.Connect(harness.port()));
  ASSERT_TRUE(client.HandshakeNone());
  // 32 bits per pixel, depth 24, little-endian, each maximum 255, with red at shift 16, green at 8
  // and blue at 0.
  ASSERT_TRUE(client.SetPixelFormat(PixelFormatBytes(32, 24, false, 255, 255, 255, 16, 8, 0)));
  auto update = client.ReadUpdate(4);
  ASSERT_TRUE(update);
  const auto screen = testing::TestScreen(40, 20, 0);
  for (std::size_t i = 0; i < screen.size(); ++i) {
    const std::uint16_t p = screen[i];
    // Each 5- or 6-bit channel of the RGB565 value is moved to the top of its own byte, in byte
    // order blue, green, red, zero; for example 0xF800 becomes 00 00 F8 00.
    const Bytes pixel{static_cast<std::uint8_t>((p << 3) & 0xF8),
                      static_cast<std::uint8_t>((p >> 3) & 0xFC),
                      static_cast<std::uint8_t>((p >> 8) & 0xF8), 0};
    ASSERT_EQ(Bytes(update->pixels.begin() + i * 4, update->pixels.begin() + i * 4 + 4), pixel)
        << "pixel " << i;
  }
}

// Every chunk but the last is sent as a part of what follows, so that the system need not
// send a packet for each; the last pushes the update out.
TEST(Updates, RawImageDataGoesOutIn1500ByteChunks) {
  // The chunk lengths follow the 16-byte header, and parts says which of those sends were marked
  // as part of more to come.
  struct Case {
    int width, height;
    std::vector<std::size_t> chunks;
    std::vector<bool> parts;
  } cases[] = {
      {60, 50, {1500, 1500}, {true, false}},
      {1, 3001, {1500, 1500, 1}, {true, true, false}},
  };
  for (const Case& c : cases) {
    server::ServerConfig config;
    config.encoding = encoding::kEncodingRaw;
    config.ufreq = 10;
    ServerHarness harness(config, c.width, c.height);
    RfbClient client;
    ASSERT_TRUE(client.Connect(harness.port()));
    ASSERT_TRUE(client.HandshakeNone());
    // Clearing here leaves only the sends that follow SetPixelFormat to be counted.
    harness.network.Clear();
    // At one byte per pixel, 60×50 gives 3000 bytes, two full chunks. 1×3001 gives 3001 bytes,
    // which leaves a final chunk of 1.
    ASSERT_TRUE(client.SetPixelFormat(PixelFormatBytes(8, 8, false, 7, 7, 3, 0, 3, 6)));
    auto update = client.ReadUpdate(1);
    ASSERT_TRUE(update);
    EXPECT_EQ(update->encoding, 0);
    const auto sends = harness.network.SendLengths();
    ASSERT_GE(sends.size(), 1 + c.chunks.size());
    // The first send is the 4-byte update header plus the 12-byte rectangle header, 16 bytes in
    // all.
    EXPECT_EQ(sends[0], 16u);
    EXPECT_EQ(std::vector<std::size_t>(sends.begin() + 1, sends.begin() + 1 + c.chunks.size()),
              c.chunks);
    const std::vector<bool> parts = harness.network.SentAsParts();
    EXPECT_FALSE(parts[0]) << "the header";
    EXPECT_EQ(std::vector<bool>(parts.begin() + 1, parts.begin() + 1 + c.parts.size()), c.parts);
    EXPECT_TRUE(harness.WaitForTrace("#40 FBUpdate: package size:" +
                                     std::to_string(c.width * c.height) + "\n"));
  }
}

}  // namespace
}  // namespace lanternix
