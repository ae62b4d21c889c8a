// libvncclient, a viewer library written by others, against the real server on loopback: its
// own Hextile decoder must rebuild the painted screen in the pixel format it asked for.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/libvncclient_viewer.h"
#include "support/server_harness.h"

namespace lanternix {
namespace {

using testing::LibvncViewer;
using testing::ServerHarness;
using testing::ViewerFormat;
using Pixels = std::vector<std::uint8_t>;

// What libvncclient asks for by default at 32 bits, and the two usual narrow formats.
constexpr ViewerFormat kFormats[] = {
    {"32 bpp", 32, 24, 255, 255, 255, 0, 8, 16},
    {"16 bpp RGB565", 16, 16, 31, 63, 31, 11, 5, 0},
    {"8 bpp BGR233", 8, 8, 7, 7, 3, 0, 3, 6},
};

constexpr struct {
  int width, height;
} kSizes[] = {{240, 320}, {250, 330}};  // the second leaves partial Hextile tiles on both edges

constexpr bool kHostBigEndian = std::endian::native == std::endian::big;

int ChannelBits(int max) {
  int bits = 0;
  while ((max >> bits) != 0) ++bits;
  return bits;
}

// The screen as the viewer must hold it: each RGB565 channel widened to eight bits, cut to
// the viewer's width keeping its top bits, and placed, in the host's byte order (which is
// the order libvncclient asks the server for).
Pixels Expected(const std::vector<std::uint16_t>& screen, const ViewerFormat& f) {
  const int bytes = f.bitsPerPixel / 8;
  Pixels out;
  out.reserve(screen.size() * bytes);
  for (std::uint16_t p : screen) {
    const std::uint32_t r8 = (p >> 8) & 0xF8, g8 = (p >> 3) & 0xFC, b8 = (p << 3) & 0xF8;
    const std::uint32_t value = (r8 >> (8 - ChannelBits(f.redMax))) << f.redShift |
                                (g8 >> (8 - ChannelBits(f.greenMax))) << f.greenShift |
                                (b8 >> (8 - ChannelBits(f.blueMax))) << f.blueShift;
    for (int i = 0; i < bytes; ++i) {
      const int shift = 8 * (kHostBigEndian ? bytes - 1 - i : i);
      out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
  }
  return out;
}

// Empty when equal; else how many pixels differ and where the first one is.
std::string Difference(const Pixels& actual, const Pixels& expected, int bytesPerPixel, int width) {
  if (actual.size() != expected.size()) {
    return "frame of " + std::to_string(actual.size()) + " bytes, expected " +
           std::to_string(expected.size());
  }
  std::size_t differing = 0, first = 0;
  for (std::size_t i = 0; i < actual.size() / bytesPerPixel; ++i) {
    if (std::memcmp(&actual[i * bytesPerPixel], &expected[i * bytesPerPixel], bytesPerPixel) != 0) {
      if (differing++ == 0) first = i;
    }
  }
  if (differing == 0) return {};
  auto hex = [&](const Pixels& p) {
    std::string text;
    for (int b = 0; b < bytesPerPixel; ++b) {
      static const char kDigits[] = "0123456789abcdef";
      text += kDigits[p[first * bytesPerPixel + b] >> 4];
      text += kDigits[p[first * bytesPerPixel + b] & 15];
    }
    return text;
  };
  return std::to_string(differing) + " pixels differ; first at (" + std::to_string(first % width) +
         "," + std::to_string(first / width) + "): " + hex(actual) + " instead of " + hex(expected);
}

server::ServerConfig HextileConfig() {
  server::ServerConfig config;
  config.encoding = encoding::kEncodingHextile;
  config.ufreq = 20;
  return config;
}

TEST(LibvncclientViewer, FirstUpdateIsTheScreenInTheViewersFormat) {
  for (const auto& size : kSizes) {
    for (const ViewerFormat& format : kFormats) {
      SCOPED_TRACE(std::string(format.name) + " at " + std::to_string(size.width) + "x" +
                   std::to_string(size.height));
      ServerHarness harness(HextileConfig(), size.width, size.height);
      LibvncViewer viewer(harness.port(), format);
      ASSERT_TRUE(viewer.connected());
      EXPECT_EQ(viewer.width(), size.width);
      EXPECT_EQ(viewer.height(), size.height);
      EXPECT_EQ(viewer.desktopName(), "RUv5000");
      ASSERT_TRUE(viewer.WaitForUpdate());
      EXPECT_EQ(Difference(viewer.frame(),
                           Expected(testing::TestScreen(size.width, size.height, 0), format),
                           format.bitsPerPixel / 8, size.width),
                "");
    }
  }
}

TEST(LibvncclientViewer, PaintedChangeReachesTheViewerWhole) {
  for (const auto& size : kSizes) {
    for (const ViewerFormat& format : kFormats) {
      SCOPED_TRACE(std::string(format.name) + " at " + std::to_string(size.width) + "x" +
                   std::to_string(size.height));
      ServerHarness harness(HextileConfig(), size.width, size.height);
      LibvncViewer viewer(harness.port(), format);
      ASSERT_TRUE(viewer.connected());
      ASSERT_TRUE(viewer.WaitForUpdate());
      const int bytes = format.bitsPerPixel / 8;
      const Pixels before = Expected(testing::TestScreen(size.width, size.height, 0), format);
      ASSERT_EQ(Difference(viewer.frame(), before, bytes, size.width), "");

      const auto changed = testing::AllValuesScreen(size.width, size.height);
      harness.display.Paint(changed);
      const Pixels after = Expected(changed, format);
      // Updates still on their way show the old screen; none may show anything else.
      int updates = 0;
      while (Difference(viewer.frame(), after, bytes, size.width) != "") {
        ASSERT_LT(++updates, 20) << "the new screen never arrived";
        ASSERT_TRUE(viewer.WaitForUpdate());
        if (viewer.frame() != after) {
          ASSERT_EQ(Difference(viewer.frame(), before, bytes, size.width), "")
              << "an update showed neither screen";
        }
      }
    }
  }
}

}  // namespace
}  // namespace lanternix
