// Serving an X display end to end: a real server over the host's X sources (DirectDraw
// through MIT-SHM for 16-bit RGB565 screens, GDI through MIT-SHM as well for the others) on
// an Xvfb of its own, each viewer's frame checked against a screenshot taken with xwd.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/linux/host_device.h"
#include "capture/dev_cpy_frame_buffer.h"
#include "capture/direct_draw_frame_buffer.h"
#include "platform/x11/x_direct_draw_loader.h"
#include "support/child_process.h"
#include "support/rfb_client.h"
#include "support/rgb565.h"
#include "support/server_harness.h"
#include "support/trace_file.h"
#include "support/x_painter.h"
#include "support/xvfb_server.h"

namespace lanternix {
namespace {

using testing::Bytes;
using testing::kRgb565;
using testing::RfbClient;
using testing::ServerHarness;
using testing::XvfbServer;

// Rows of 750 and 500 bytes: the GDI bitmap's rows are padded, the surface's are not.
constexpr int kWidth = 250;
constexpr int kHeight = 180;

TEST(XDirectDraw, WithoutTheX11LibrariesDdrawDllDoesNotLoad) {
  const platform::XLibraryNames missing[] = {{"libX11-absent.so.6", "libXext.so.6"},
                                             {"libX11.so.6", "libXext-absent.so.6"}};
  for (const platform::XLibraryNames& names : missing) {
    platform::XDirectDrawLoader loader("", names);
    testing::TraceFile trace;
    capture::DirectDrawFrameBuffer source(loader, trace.Log());
    EXPECT_FALSE(source.Init(nullptr));
    EXPECT_EQ(trace.Text(), "#FB Load ddraw.dll failed!\n");
  }
}

// The root window as xwd sees it, cut to RGB565 as a viewer of that format must get it.
std::optional<Bytes> Screenshot(const std::string& display) {
  const auto rgb = testing::RunProgram(
      {"sh", "-c", "xwd -root -silent -display " + display + " | convert xwd:- -depth 8 rgb:-"});
  if (!rgb || rgb->size() != static_cast<std::size_t>(kWidth) * kHeight * 3) return std::nullopt;
  std::vector<std::uint32_t> colours;
  for (std::size_t i = 0; i < rgb->size(); i += 3) {
    const auto byte = [&](std::size_t at) { return std::uint32_t{std::uint8_t((*rgb)[at])}; };
    colours.push_back(byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2));
  }
  return testing::Rgb565Bytes(testing::CutToRgb565(colours));
}

int PixelAt(const Bytes& frame, int x, int y) {
  const std::size_t at = (static_cast<std::size_t>(y) * kWidth + x) * 2;
  return frame[at] | frame[at + 1] << 8;
}

// The program's own choice of device, with DISPLAY naming the test's display.
platform::HostDevice XDevice(const std::string& display) {
  const char* saved = std::getenv("DISPLAY");
  const std::optional<std::string> previous = saved ? std::optional(saved) : std::nullopt;
  ::setenv("DISPLAY", display.c_str(), 1);
  platform::HostDevice device = platform::ChooseHostDevice("x11");
  if (previous) {
    ::setenv("DISPLAY", previous->c_str(), 1);
  } else {
    ::unsetenv("DISPLAY");
  }
  return device;
}

struct Depth {
  int depth;
  const char* chosenTrace;  // how the choice of source ends in the trace
  const char* notChosen;    // a line that must not be there
};

void PrintTo(const Depth& d, std::ostream* os) { *os << "depth " << d.depth; }

// Colours that every depth shows exactly, in RGB565.
constexpr int kRoot = 0x041F;            // #0080ff
constexpr int kLogoBackground = 0xFC00;  // #ff8000

class XDisplayTest : public ::testing::TestWithParam<Depth> {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xwd", "convert", "xsetroot", "xlogo", "xdotool"}) {
      if (!testing::Installed(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    xvfb_.emplace(kWidth, kHeight, GetParam().depth);
    ASSERT_TRUE(xvfb_->Running()) << xvfb_->Problem();
    const std::string& display = xvfb_->Display();
    // A window of another program over part of a coloured root window.
    logo_.emplace(std::vector<std::string>{"xlogo", "-display", display, "-geometry",
                                           "200x150+20+10", "-bg", "#ff8000", "-fg", "#000080"});
    ASSERT_TRUE(testing::RunProgram({"xsetroot", "-display", display, "-solid", "#0080ff"}));
    ASSERT_TRUE(ServerHarness::WaitUntil([&] {
      const auto shot = Screenshot(display);
      return shot && PixelAt(*shot, 0, 0) == kRoot && PixelAt(*shot, 21, 11) == kLogoBackground;
    })) << "xlogo did not show";

    device_ = XDevice(display);
    ASSERT_EQ(device_.description.rfind("X display " + display, 0), 0u) << device_.description;
    server::ServerConfig config;
    config.ufreq = 20;
    harness_.emplace(config, kWidth, kHeight, testing::TestTimeouts(),
                     testing::HarnessDevices{device_.rawFrameBuffer.get(), device_.input.get(),
                                             device_.directDraw.get(), device_.gdi.get(),
                                             device_.changes.get()});
  }

  // A viewer through the handshake with RGB565 set, once the updates that follow have
  // stopped coming; the last frame in frame.
  bool Connect(RfbClient& viewer, Bytes& frame) {
    const auto init = viewer.Connect(harness_->port()) ? viewer.HandshakeNone() : std::nullopt;
    if (!init || init->width != kWidth || init->height != kHeight) return false;
    if (!viewer.SetPixelFormat(kRgb565)) return false;
    do {
      const auto update = viewer.ReadUpdate(2);
      if (!update) return false;
      frame = update->pixels;
    } while (!viewer.QuietFor(200));
    return true;
  }

  // Declared so that the server goes first, then the X sources, the X client, the X server.
  std::optional<XvfbServer> xvfb_;
  std::optional<testing::ChildProcess> logo_;
  platform::HostDevice device_;
  std::optional<ServerHarness> harness_;
};

TEST_P(XDisplayTest, ViewersSeeTheScreenAndAWindowMovedOnIt) {
  RfbClient viewer;
  Bytes frame;
  ASSERT_TRUE(Connect(viewer, frame));
  const std::string trace = harness_->Trace();
  EXPECT_NE(trace.find(GetParam().chosenTrace), std::string::npos) << trace;
  EXPECT_EQ(trace.find(GetParam().notChosen), std::string::npos) << trace;

  const auto before = Screenshot(xvfb_->Display());
  ASSERT_TRUE(before);
  EXPECT_EQ(frame, *before) << "the frame is not the screen";

  ASSERT_TRUE(testing::RunProgram({"xdotool", "search", "--class", "xlogo", "windowmove", "45",
                                   "25"},
                                  {"DISPLAY=" + xvfb_->Display()}));
  std::optional<Bytes> after;
  ASSERT_TRUE(ServerHarness::WaitUntil([&] {
    after = Screenshot(xvfb_->Display());
    return after && PixelAt(*after, 21, 11) == kRoot && PixelAt(*after, 46, 26) == kLogoBackground;
  })) << "the window did not move";
  // The move may be captured while the window is being redrawn: the last update counts.
  std::optional<testing::Update> update;
  do {
    update = viewer.ReadUpdate(2);
    ASSERT_TRUE(update) << "the move was not sent";
  } while (!viewer.QuietFor(200));
  EXPECT_EQ(update->pixels, *after);
}

// Xlib ends the process when its connection breaks unless told otherwise: the server must
// outlive its X server, and refuse viewers it can no longer serve.
TEST_P(XDisplayTest, TheServerOutlivesTheXServer) {
  RfbClient viewer;
  Bytes frame;
  ASSERT_TRUE(Connect(viewer, frame));
  xvfb_->Kill();
  // DirectDraw repeats its last frame when it cannot lock; GDI keeps its bitmap.
  if (GetParam().depth == 16) {
    const auto update = viewer.ReadUpdate(2);
    ASSERT_TRUE(update);
    EXPECT_EQ(update->pixels, frame);
  } else {
    EXPECT_TRUE(viewer.QuietFor(300));
  }

  RfbClient late;
  ASSERT_TRUE(late.Connect(harness_->port()));
  EXPECT_TRUE(late.WaitForClose());
  EXPECT_TRUE(harness_->WaitForTrace("#FB DirectDrawCreate Failed!\n"));
  EXPECT_TRUE(harness_->WaitForTrace("#FB Could not getDC#FB DevCpyFrameBuffer not supported!\n"));
}

// The DAMAGE hint spares a source its read while nothing is drawn; it must never hide a
// change. A source told of the hint and one that compares every frame read the same screen
// after each kind of drawing, and must agree on whether it changed and on its pixels.
TEST_P(XDisplayTest, TheDamageHintNeverHidesAChange) {
  ASSERT_NE(device_.changes, nullptr) << "no DAMAGE on Xvfb";
  testing::TraceFile trace;
  auto makeSource = [&]() -> std::unique_ptr<capture::FrameBuffer> {
    if (GetParam().depth == 16) {
      return std::make_unique<capture::DirectDrawFrameBuffer>(*device_.directDraw, trace.Log());
    }
    return std::make_unique<capture::DevCpyFrameBuffer>(*device_.gdi, trace.Log());
  };
  std::unique_ptr<capture::FrameBuffer> watched = makeSource();
  std::unique_ptr<capture::FrameBuffer> compared = makeSource();
  ASSERT_TRUE(watched->Init(nullptr) && compared->Init(nullptr));
  watched->WatchChanges(device_.changes->Watch());

  // The painter's window stays clear of xlogo's, which would redraw itself when uncovered,
  // at a moment of its own choosing.
  testing::XPainter x(xvfb_->Display(), 0, kHeight - 16);
  ASSERT_TRUE(x.ready());
  using Target = testing::XPainter::Target;

  // A watch of its own says whether the hint let the source off its read.
  std::unique_ptr<platform::ScreenChangeWatch> probe = device_.changes->Watch();
  struct Step {
    const char* name;
    std::function<void()> draw;
    std::optional<bool> changes;  // none: the two sources only have to agree
    std::optional<bool> hinted;   // whether the X server reports drawing
  };
  const Step steps[] = {
      {"nothing drawn", [] {}, false, false},
      {"a square on the root window", [&] { x.Fill(Target::kRoot, 0xFF0000, 5, 5); }, true, true},
      {"the same square again", [&] { x.Fill(Target::kRoot, 0xFF0000, 5, 5); }, false, true},
      {"a window mapped", [&] { x.MapWindow(); }, true, true},
      {"drawing in that window", [&] { x.Fill(Target::kShownWindow, 0x0000FF, 3, 3); }, true,
       true},
      {"the window moved", [&] { x.MoveWindow(30, kHeight - 16); }, true, true},
      {"drawing over another program's window",
       [&] { x.Fill(Target::kRoot, 0x000000, 100, 60); }, true, true},
      {"drawing in an unmapped window",
       [&] { x.Fill(Target::kHiddenWindow, 0xFFFFFF, 0, 0); }, false, false},
      {"drawing in a pixmap", [&] { x.Fill(Target::kPixmap, 0xFFFFFF, 0, 0); }, false, false},
      {"the pointer moved", [&] { x.WarpPointer(7, 7); }, {}, {}},
      {"a scroll of the root window", [&] { x.ScrollRoot(kWidth, 40, 3); }, true, true},
      {"the window unmapped", [&] { x.UnmapWindow(); }, true, true},
      {"a new root background", [&] { x.SetRootBackground(0x808000); }, true, true},
      {"nothing drawn at the end", [] {}, false, false},
  };
  const std::size_t size = static_cast<std::size_t>(kWidth) * kHeight * 2;
  const std::uint8_t* frame = nullptr;
  watched->GetFrame(frame);
  compared->GetFrame(frame);
  probe->MayHaveChanged();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.draw();
    x.Sync();
    const bool hinted = probe->MayHaveChanged();
    if (step.hinted) {
      EXPECT_EQ(hinted, *step.hinted);
    }
    const std::uint8_t* watchedFrame = nullptr;
    const std::uint8_t* comparedFrame = nullptr;
    const bool watchedChanged = watched->GetFrame(watchedFrame);
    const bool comparedChanged = compared->GetFrame(comparedFrame);
    EXPECT_EQ(watchedChanged, comparedChanged);
    if (step.changes) {
      EXPECT_EQ(comparedChanged, *step.changes);
    }
    ASSERT_TRUE(watchedFrame != nullptr && comparedFrame != nullptr);
    EXPECT_EQ(std::memcmp(watchedFrame, comparedFrame, size), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Depths, XDisplayTest,
    ::testing::Values(Depth{16, "#FB RawFrameBuffer not supported!\n",
                            "#FB DirectDrawFrameBuffer not supported!\n"},
                      Depth{24,
                            "#FB DirectDraw surface is not RGB565!\n"
                            "#FB DirectDrawFrameBuffer not supported!\n",
                            "#FB DevCpyFrameBuffer not supported!\n"}),
    [](const ::testing::TestParamInfo<Depth>& info) {
      return "Depth" + std::to_string(info.param.depth);
    });

}  // namespace
}  // namespace lanternix
