// Viewer programs written by others against the real server on loopback: vncsnapshot's JPEG
// what TigerVNC's vncviewer and gtk-vnc's gvncviewer draw on a virtual X display, and what
// noVNC draws in headless Chromium must show the painted screen.
// A test is skipped when a program it needs is not installed.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/image.h"
#include "support/scratch.h"
#include "support/server_harness.h"
#include "support/viewer_pictures.h"
#include "support/xvfb_server.h"

namespace lanternix {
namespace {

using testing::BlockScreen;
using testing::Comparison;
using testing::Image;
using testing::Installed;
using testing::Located;
using testing::Scratch;
using testing::ServerHarness;

TEST(VncsnapshotViewer, JpegShowsTheScreen) {
  for (const char* tool : {"vncsnapshot", "convert"}) {
    if (!Installed(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  struct Case {
    int width, height;
    int left, top, cropWidth, cropHeight;  // the -rect asked for; all zero for the whole screen
  } cases[] = {
      {240, 320, 0, 0, 0, 0},
      {250, 330, 0, 0, 0, 0},
      // The server always sends the whole screen; the viewer must still cut its part, which
      // here takes in four blocks.
      {240, 320, 70, 180, 100, 60},
  };
  Scratch scratch;
  for (const Case& c : cases) {
    const std::string name = "vncsnapshot-" + std::to_string(c.width) + "x" +
                             std::to_string(c.height) + (c.cropWidth != 0 ? "-rect" : "");
    SCOPED_TRACE(name);
    server::ServerConfig config;
    config.ufreq = 20;
    ServerHarness harness(config, c.width, c.height);
    const auto screen = BlockScreen(c.width, c.height);
    harness.display.Paint(screen);

    const std::string rect =
        c.cropWidth == 0 ? std::string()
                         : std::to_string(c.cropWidth) + "x" + std::to_string(c.cropHeight) + "+" +
                               std::to_string(c.left) + "+" + std::to_string(c.top);
    testing::VncsnapshotPictures viewer(harness.port(), scratch, rect);
    const auto picture = viewer.Take(name);
    ASSERT_TRUE(picture) << viewer.Log();
    Image expected = testing::Widened(screen, c.width, c.height);
    if (c.cropWidth != 0) {
      expected = testing::Crop(expected, c.left, c.top, c.cropWidth, c.cropHeight);
    }
    ASSERT_EQ(picture->width, expected.width);
    ASSERT_EQ(picture->height, expected.height);
    // At its full quality JPEG moves flat colours by a few steps at most; anything misplaced
    // or miscoloured costs far more.
    const Comparison result = testing::Compare(*picture, 0, 0, expected);
    EXPECT_LT(result.meanDifference, 1.0);
    EXPECT_LE(result.largestDifference, 16);
  }
}

// Starts the viewer on a private Xvfb against a server that paints flat blocks, then changes
// every pixel; screenshots of the whole X screen must show each picture exactly, in the same
// place.
void WindowShowsTheScreenAndFollowsChanges(const testing::WindowViewer& program,
                                           const std::vector<std::pair<int, int>>& sizes) {
  const std::string binary = program.arguments(5900).front();
  for (const char* tool : {"Xvfb", binary.c_str(), "import", "convert"}) {
    if (!Installed(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  Scratch scratch;
  testing::XvfbServer display(640, 480, 24);
  ASSERT_TRUE(display.Running()) << display.Problem();

  for (const auto& [width, height] : sizes) {
    const std::string name =
        std::string(program.name) + "-" + std::to_string(width) + "x" + std::to_string(height);
    SCOPED_TRACE(name);
    server::ServerConfig config;
    config.ufreq = 20;
    ServerHarness harness(config, width, height);
    const auto blocks = BlockScreen(width, height);
    harness.display.Paint(blocks);
    testing::WindowViewerPictures viewer(program, harness.port(), display, scratch, name);

    // Screenshots until the window shows the expected picture exactly: it takes a moment to
    // appear, and a viewer's own hint may sit on it for its first seconds. The picture is
    // looked for until first found; later pictures must be in the same place.
    std::optional<Located> where;
    Comparison result;
    auto showsExactly = [&](const Image& expected, const std::string& shot) {
      const bool locate = !where;
      const bool shown = testing::WaitUntilShown(
          viewer, shot,
          [&](const Image& picture) {
            if (locate) where = testing::Locate(picture, expected);
            if (!where) return false;
            result = testing::Compare(picture, where->left, where->top, expected);
            return result.differingPixels == 0;
          },
          20000);
      viewer.Keep(shot);
      return shown;
    };

    const bool shown =
        showsExactly(testing::Widened(blocks, width, height, program.greenBits), name);
    ASSERT_TRUE(shown) << (where ? "" : "the picture was never found; ") << result.differingPixels
                       << " pixels differ; viewer log:\n"
                       << viewer.Log();

    const auto changed = testing::AllValuesScreen(width, height);
    harness.display.Paint(changed);
    const bool followed = showsExactly(
        testing::Widened(changed, width, height, program.greenBits), name + "-changed");
    ASSERT_TRUE(followed) << result.differingPixels
                          << " pixels differ after the change; viewer log:\n"
                          << viewer.Log();
    EXPECT_TRUE(viewer.Running()) << viewer.Log();
  }
}

TEST(TigervncViewer, WindowShowsTheScreenAndFollowsChanges) {
  WindowShowsTheScreenAndFollowsChanges(testing::kTigervncViewer, {{240, 320}, {250, 330}});
}

TEST(GtkVncViewer, WindowShowsTheScreenAndFollowsChanges) {
  // Screens wider than tall here, beside TigerVNC's taller ones.
  WindowShowsTheScreenAndFollowsChanges(testing::kGtkVncViewer, {{320, 240}, {330, 250}});
}

// noVNC in headless Chromium: its screenshot must show the painted screen exactly, and a later
// load the changed one.
TEST(NoVncViewer, BrowserCanvasShowsTheScreen) {
  for (const char* tool : {"chromium", "websockify", "convert"}) {
    if (!Installed(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  if (!std::filesystem::exists(std::string(testing::NoVncPictures::kPages) + "/vnc_lite.html")) {
    GTEST_SKIP() << "noVNC is not installed";
  }
  Scratch scratch;
  server::ServerConfig config;
  config.ufreq = 20;
  constexpr int kWidth = 240, kHeight = 320;
  ServerHarness harness(config, kWidth, kHeight);
  testing::NoVncPictures viewer(harness.port(), scratch);
  ASSERT_TRUE(viewer.Bridging()) << viewer.Log();

  const auto shows = [&](const std::vector<std::uint16_t>& screen, const std::string& name) {
    harness.display.Paint(screen);
    const Image expected = testing::Widened(screen, kWidth, kHeight);
    Comparison result;
    bool found = false;
    testing::WaitUntilShown(
        viewer, name,
        [&](const Image& picture) {
          const auto where = testing::Locate(picture, expected);
          found = where.has_value();
          if (found) result = testing::Compare(picture, where->left, where->top, expected);
          return found && result.differingPixels == 0;
        },
        45000);
    EXPECT_TRUE(found) << name << ": the picture was never found; " << viewer.Log();
    EXPECT_EQ(result.differingPixels, 0) << name;
  };
  shows(BlockScreen(kWidth, kHeight), "novnc");
  shows(testing::AllValuesScreen(kWidth, kHeight), "novnc-changed");
}

}  // namespace
}  // namespace lanternix
