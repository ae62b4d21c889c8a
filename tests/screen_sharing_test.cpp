// Viewers of one screen over real loopback sockets: they share its reads and encodings, and
// each still gets its own byte stream, in its own format, with its own six first updates.
#include <gtest/gtest.h>

#include <vector>

#include "encoding/translate.h"
#include "support/rfb_client.h"
#include "support/rgb565.h"
#include "support/server_harness.h"

namespace lanternix {
namespace {

using testing::Bytes;
using testing::RfbClient;
using testing::ServerHarness;

constexpr int kWidth = 64, kHeight = 48;
constexpr int kFirstUpdates = 6;

// Builds what a 32-bit viewer should receive by running TranslateFrame on the screen's RGB565
// bytes. It uses 8-bit channels with red at bit 16, green at bit 8 and blue at bit 0. A 64×48
// screen gives 3072 pixels, so 12288 bytes.
Bytes ThirtyTwoBitPixels(const std::vector<std::uint16_t>& screen) {
  const Bytes frame = testing::Rgb565Bytes(screen);
  encoding::TargetFormat format;
  format.bytesPerPixel = 4;
  format.redMax = format.greenMax = format.blueMax = 255;
  format.redShift = 16, format.greenShift = 8, format.blueShift = 0;
  Bytes out(screen.size() * 4);
  encoding::TranslateFrame(out.data(), frame.data(), screen.size(), format);
  return out;
}

// Two matching version 3.3 RGB565 viewers, a version 3.4 RGB565 viewer and a version 3.3 32-bit
// viewer share one screen. Each must receive its own six first updates in its own format, then
// exactly one update after the screen changes, and then nothing.
TEST(ScreenSharing, ViewersShareReadsAndEachGetsItsOwnFormatAndUpdates) {
  server::ServerConfig config;
  config.ufreq = 200;  // a read is shared within one interval: room for slow senders
  ServerHarness harness(config, kWidth, kHeight);
  struct Viewer {
    const char* version;
    int bytesPerPixel;
    RfbClient client;
  } viewers[] = {{"RFB 003.003\n", 2, {}}, {"RFB 003.003\n", 2, {}},
                 {"RFB 003.004\n", 2, {}}, {"RFB 003.003\n", 4, {}}};
  for (Viewer& viewer : viewers) {
    ASSERT_TRUE(viewer.client.Connect(harness.port()));
    ASSERT_TRUE(viewer.client.HandshakeNone(viewer.version));
  }
  // All four must be registered before any of them sets a pixel format.
  ASSERT_TRUE(ServerHarness::WaitUntil([&] { return harness.server.ConnectionCount() == 4; }));
  for (Viewer& viewer : viewers) {
    ASSERT_TRUE(viewer.client.SetPixelFormat(
        viewer.bytesPerPixel == 2
            ? testing::kRgb565
            : testing::PixelFormatBytes(32, 24, false, 255, 255, 255, 16, 8, 0)));
  }
  const auto expected = [](int bytesPerPixel, const std::vector<std::uint16_t>& screen) {
    return bytesPerPixel == 2 ? testing::Rgb565Bytes(screen) : ThirtyTwoBitPixels(screen);
  };
  const auto first = testing::TestScreen(kWidth, kHeight, 0);
  // The viewers are read in turn for each round, so none runs far ahead of the others.
  for (int i = 0; i < kFirstUpdates; ++i) {
    for (Viewer& viewer : viewers) {
      const auto update = viewer.client.ReadUpdate(viewer.bytesPerPixel);
      ASSERT_TRUE(update) << viewer.version << " update " << i;
      EXPECT_EQ(update->pixels, expected(viewer.bytesPerPixel, first));
    }
  }
  // Each alone would have read the screen for each of its updates.
  EXPECT_LE(harness.display.refreshes(), static_cast<int>(std::size(viewers)) * kFirstUpdates / 2);

  const auto changed = testing::TestScreen(kWidth, kHeight, 1);
  // Painting a different screen must give each viewer exactly one more update, carrying the new
  // pixels in that viewer's own format.
  harness.display.Paint(changed);
  for (Viewer& viewer : viewers) {
    const auto update = viewer.client.ReadUpdate(viewer.bytesPerPixel);
    ASSERT_TRUE(update) << viewer.version;
    EXPECT_EQ(update->pixels, expected(viewer.bytesPerPixel, changed));
  }
  // After the change has been delivered, a 450 ms silence shows that no viewer is sent any further
  // update.
  for (Viewer& viewer : viewers) EXPECT_TRUE(viewer.client.QuietFor(450)) << viewer.version;
}

// A viewer that comes while others are served gets its own six whole first updates.
TEST(ScreenSharing, ALaterViewerStillGetsItsSixFirstUpdates) {
  // The early viewer takes its six updates and falls quiet before the late one connects.
  server::ServerConfig config;
  config.ufreq = 20;
  ServerHarness harness(config, kWidth, kHeight);
  RfbClient early, late;
  ASSERT_TRUE(early.Connect(harness.port()));
  ASSERT_TRUE(early.HandshakeNone());
  ASSERT_TRUE(early.SetPixelFormat(testing::kRgb565));
  for (int i = 0; i < kFirstUpdates; ++i) ASSERT_TRUE(early.ReadUpdate(2));
  ASSERT_TRUE(early.QuietFor(100));

  ASSERT_TRUE(late.Connect(harness.port()));
  ASSERT_TRUE(late.HandshakeNone());
  ASSERT_TRUE(late.SetPixelFormat(testing::kRgb565));
  // The late viewer must receive six whole updates of the unchanged screen, even though the early
  // viewer has already had its first updates.
  const Bytes screen = testing::Rgb565Bytes(testing::TestScreen(kWidth, kHeight, 0));
  for (int i = 0; i < kFirstUpdates; ++i) {
    const auto update = late.ReadUpdate(2);
    ASSERT_TRUE(update) << "update " << i;
    EXPECT_EQ(update->pixels, screen);
  }
  EXPECT_TRUE(late.QuietFor(100));
  // After the late viewer's updates, the early viewer must have nothing waiting, so the late
  // viewer's first updates were not also queued to it.
  EXPECT_TRUE(early.QuietFor(1)) << "nothing of the later viewer's first updates is pending";
}

}  // namespace
}  // namespace lanternix
