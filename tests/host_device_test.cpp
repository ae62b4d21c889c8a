#include "app/linux/host_device.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "platform/virtual/virtual_device.h"
#include "platform/virtual/virtual_device_input.h"
#include "support/xvfb_server.h"
#ifdef LANTERNIX_WITH_FBDEV
#include "platform/fbdev/fbdev_display.h"
#endif

namespace lanternix::platform {
namespace {

// DISPLAY as a test sets it (unset for nullopt), restored afterwards.
class ScopedDisplay {
 public:
  explicit ScopedDisplay(const std::optional<std::string>& value) {
    if (const char* saved = std::getenv("DISPLAY")) saved_ = saved;
    Set(value);
  }
  ~ScopedDisplay() { Set(saved_); }

 private:
  static void Set(const std::optional<std::string>& value) {
    if (value) {
      ::setenv("DISPLAY", value->c_str(), 1);
    } else {
      ::unsetenv("DISPLAY");
    }
  }
  std::optional<std::string> saved_;
};

// The virtual device's screen for the GDI source too; no DirectDraw.
void ExpectVirtualScreenSources(HostDevice& device) {
  ASSERT_NE(device.directDraw, nullptr);
  EXPECT_EQ(device.directDraw->Load(), nullptr);
  ASSERT_NE(device.gdi, nullptr);
  const std::unique_ptr<DeviceContext> screen = device.gdi->GetDC();
  ASSERT_NE(screen, nullptr);
  GdiRect box;
  ASSERT_TRUE(screen->GetClipBox(box));
  EXPECT_EQ(box.right, 240);
  EXPECT_EQ(box.bottom, 320);
}

void ExpectVirtualDevice(HostDevice& device) {
  ASSERT_NE(device.virtualDevice, nullptr);
  EXPECT_EQ(device.rawFrameBuffer.get(), device.virtualDevice);
  EXPECT_EQ(device.description, "virtual device (240x320)");
  EXPECT_NE(dynamic_cast<VirtualDeviceInput*>(device.input.get()), nullptr);
  EXPECT_EQ(device.inputProblem, "");
  ExpectVirtualScreenSources(device);
}

class ForcedHostDeviceTest : public ::testing::TestWithParam<std::string> {};

// "x11" without an X display to open falls back like the others.
TEST_P(ForcedHostDeviceTest, GivesTheVirtualDevice) {
  for (const std::optional<std::string>& display :
       {std::optional<std::string>(), std::optional<std::string>(":59999")}) {
    ScopedDisplay scoped(display);
    HostDevice device = ChooseHostDevice(GetParam());
    ExpectVirtualDevice(device);
  }
}

INSTANTIATE_TEST_SUITE_P(Choices, ForcedHostDeviceTest,
                         ::testing::Values("virtual", "x11", "no-such-device"));

// An X display that opens is served only by a build that has the X back-end.
TEST(HostDeviceBackEnds, AnXDisplayIsServedOnlyWhenBuiltIn) {
  if (!lanternix::testing::XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
  lanternix::testing::XvfbServer xvfb(320, 200, 24);
  ASSERT_TRUE(xvfb.Running()) << xvfb.Problem();
  ScopedDisplay scoped(xvfb.Display());
  HostDevice device = ChooseHostDevice("x11");
#ifdef LANTERNIX_WITH_X11
  EXPECT_EQ(device.virtualDevice, nullptr);
  EXPECT_EQ(device.description, "X display " + xvfb.Display() + " (320x200, depth 24)");
#else
  ExpectVirtualDevice(device);
#endif
}

class FramebufferFirstTest : public ::testing::TestWithParam<std::string> {};

// Whether this machine has a framebuffer decides which device is right; no X display opens.
TEST_P(FramebufferFirstTest, TakesTheFramebufferWhenItOpensElseTheVirtualDevice) {
  ScopedDisplay noX(std::nullopt);
#ifdef LANTERNIX_WITH_FBDEV
  const bool framebufferOpens = FbdevDisplay::Open() != nullptr;
#else
  const bool framebufferOpens = false;  // left out of the build, it never opens
#endif
  HostDevice device = ChooseHostDevice(GetParam());
  ASSERT_NE(device.rawFrameBuffer, nullptr);
  EXPECT_NE(device.input, nullptr);
  if (framebufferOpens) {
    EXPECT_EQ(device.virtualDevice, nullptr);
    EXPECT_EQ(device.description.rfind("Linux framebuffer /dev/fb0 (", 0), 0u)
        << device.description;
    ASSERT_NE(device.directDraw, nullptr);
    EXPECT_EQ(device.directDraw->Load(), nullptr);
    EXPECT_NE(device.gdi, nullptr);
  } else {
    ExpectVirtualDevice(device);
  }
}

INSTANTIATE_TEST_SUITE_P(Choices, FramebufferFirstTest, ::testing::Values("", "fbdev"));

}  // namespace
}  // namespace lanternix::platform
