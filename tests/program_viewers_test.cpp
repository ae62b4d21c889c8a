// Each viewer program written by others against the running program serving its virtual
// device: the viewer's picture must show the device's screen everywhere but the clock, which
// moves on, and the program must stop cleanly after the viewer.
// A case is skipped when a program it needs is not installed.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/virtual/virtual_device.h"
#include "support/free_display.h"
#include "support/image.h"
#include "support/program_runner.h"
#include "support/viewer_pictures.h"
#include "support/xvfb_server.h"

namespace lanternix {
namespace {

using platform::VirtualDevice;
using testing::Comparison;
using testing::Image;
using testing::Located;
using testing::Scratch;
using testing::ViewerPictures;
using testing::XvfbServer;

using Connected = std::unique_ptr<ViewerPictures>;

struct ProgramViewer {
  const char* name;
  // Programs it needs on the search path, and files (absolute paths) it needs.
  std::vector<std::string> needs;
  // Connects the viewer to the port; the X display is there for viewers that need one.
  std::function<Connected(std::uint16_t port, const Scratch& scratch, const XvfbServer* display)>
      connect;
  bool needsX = false;
  // The picture is part of a larger screenshot, found by its top left colour; otherwise it
  // is the screen alone.
  bool framed = false;
  int greenBits = 6;
  // How far the picture may be from the screen, per channel: exact unless lossy.
  double meanDifference = 0;
  int largestDifference = 0;
};

// Names the case in test output, in place of its bytes.
void PrintTo(const ProgramViewer& viewer, std::ostream* out) { *out << viewer.name; }

std::tm Noon() {
  std::tm time{};
  time.tm_hour = 12;
  return time;
}

// The device's screen as a viewer of greenBits shows it, drawn here with the program's own
// code; only its clock differs from the program's.
Image DeviceScreen(int greenBits) {
  VirtualDevice device(Noon);
  std::vector<std::uint16_t> screen;
  device.ReadScreen([&](const std::uint8_t* memory, int rowBytes) {
    for (int y = 0; y < VirtualDevice::kHeight; ++y) {
      for (int x = 0; x < VirtualDevice::kWidth; ++x) {
        const std::uint8_t* p = memory + y * rowBytes + 2 * x;
        screen.push_back(static_cast<std::uint16_t>(p[0] | p[1] << 8));
      }
    }
  });
  return testing::Widened(screen, VirtualDevice::kWidth, VirtualDevice::kHeight, greenBits);
}

// Compares the screen above and below the clock with the picture at `at`.
Comparison OutsideTheClock(const Image& picture, Located at, const Image& screen) {
  const int top = VirtualDevice::kClockArea.y;
  const int bottom = top + VirtualDevice::kClockArea.height;
  const int width = screen.width;
  const Comparison above =
      testing::Compare(picture, at.left, at.top, testing::Crop(screen, 0, 0, width, top));
  const Comparison below =
      testing::Compare(picture, at.left, at.top + bottom,
                       testing::Crop(screen, 0, bottom, width, screen.height - bottom));
  Comparison both;
  const int rows = top + screen.height - bottom;
  both.meanDifference =
      (above.meanDifference * top + below.meanDifference * (screen.height - bottom)) / rows;
  both.largestDifference = std::max(above.largestDifference, below.largestDifference);
  both.differingPixels = above.differingPixels + below.differingPixels;
  return both;
}

class ProgramViewerTest : public ::testing::TestWithParam<ProgramViewer>,
                          protected testing::ProgramRunner {};

TEST_P(ProgramViewerTest, ShowsTheDeviceAndTheProgramStopsCleanly) {
  const ProgramViewer& viewer = GetParam();
  for (const std::string& need : viewer.needs) {
    const bool there =
        need.front() == '/' ? std::filesystem::exists(need) : testing::Installed(need);
    if (!there) GTEST_SKIP() << need << " is not installed";
  }
  std::unique_ptr<XvfbServer> x;
  if (viewer.needsX) {
    x = std::make_unique<XvfbServer>(640, 480, 24);
    ASSERT_TRUE(x->Running()) << x->Problem();
  }
  const int display = testing::FreeDisplay();
  SetDisplay(display);
  auto program = Start("program");
  ASSERT_TRUE(WaitForLog("program", "serving the virtual device")) << Log("program");

  const Image screen = DeviceScreen(viewer.greenBits);
  {
    const auto pictures =
        viewer.connect(static_cast<std::uint16_t>(5900 + display), scratch_, x.get());
    std::optional<Located> where;
    Comparison result;
    const bool shown = testing::WaitUntilShown(
        *pictures, viewer.name,
        [&](const Image& picture) {
          const bool alone = picture.width == screen.width && picture.height == screen.height;
          where = viewer.framed ? testing::Locate(picture, screen)
                                : alone ? std::optional<Located>(Located{}) : std::nullopt;
          if (!where) return false;
          result = OutsideTheClock(picture, *where, screen);
          return result.meanDifference <= viewer.meanDifference &&
                 result.largestDifference <= viewer.largestDifference;
        },
        30000);
    pictures->Keep(viewer.name);
    EXPECT_TRUE(shown) << (where ? "" : "the screen was never found; ") << result.differingPixels
                       << " pixels differ, by " << result.meanDifference << " on average and "
                       << result.largestDifference << " at most; viewer:\n"
                       << pictures->Log() << "\nprogram:\n"
                       << Log("program");
  }
  ASSERT_TRUE(program->Signal(SIGTERM));
  EXPECT_EQ(program->WaitForExit(testing::kStartMs), 0) << Log("program");
}

// A window viewer on the test's X display.
std::function<Connected(std::uint16_t, const Scratch&, const XvfbServer*)> InWindow(
    const testing::WindowViewer& window) {
  return [&window](std::uint16_t port, const Scratch& scratch, const XvfbServer* x) -> Connected {
    return std::make_unique<testing::WindowViewerPictures>(window, port, *x, scratch, window.name);
  };
}

const ProgramViewer kViewers[] = {
    {.name = "libvncclient",
     .needs = {},  // built into the tests
     .connect = [](std::uint16_t port, const Scratch&, const XvfbServer*) -> Connected {
       return std::make_unique<testing::LibvncclientPictures>(port);
     }},
    // At its full quality JPEG moves a few pixels at the text's edges by a step or two.
    {.name = "vncsnapshot",
     .needs = {"vncsnapshot", "convert"},
     .connect = [](std::uint16_t port, const Scratch& scratch, const XvfbServer*) -> Connected {
       return std::make_unique<testing::VncsnapshotPictures>(port, scratch);
     },
     .meanDifference = 0.1,
     .largestDifference = 4},
    {.name = "tigervnc",
     .needs = {"Xvfb", "vncviewer", "import", "convert"},
     .connect = InWindow(testing::kTigervncViewer),
     .needsX = true,
     .framed = true},
    {.name = "gvncviewer",
     .needs = {"Xvfb", "gvncviewer", "import", "convert"},
     .connect = InWindow(testing::kGtkVncViewer),
     .needsX = true,
     .framed = true,
     .greenBits = testing::kGtkVncViewer.greenBits},
    {.name = "novnc",
     .needs = {"chromium", "websockify", "convert",
               std::string(testing::NoVncPictures::kPages) + "/vnc_lite.html"},
     .connect = [](std::uint16_t port, const Scratch& scratch, const XvfbServer*) -> Connected {
       return std::make_unique<testing::NoVncPictures>(port, scratch);
     },
     .framed = true},
};

INSTANTIATE_TEST_SUITE_P(EveryViewer, ProgramViewerTest, ::testing::ValuesIn(kViewers),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lanternix
