// The X display's input through XTEST, on an Xvfb of the test's own: a viewer's pointer lands
// on the pixel it chose, its buttons and typing reach an X client, and key state is read back
// from the display. Skipped when Xvfb or xdotool is not installed.
#include "platform/x11/xtest_input.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/rfb_client.h"
#include "support/server_harness.h"
#include "support/x_client_window.h"
#include "support/xvfb_server.h"

namespace lanternix {
namespace {

using testing::Bytes;
using testing::PointerMessage;
using testing::RfbClient;
using testing::ServerHarness;

constexpr int kWidth = 240, kHeight = 320;

// Text as one run of KeyEvent messages.
Bytes TypedText(const std::string& text) {
  Bytes messages;
  for (const testing::TypedKey& key : testing::TypedKeys(text)) {
    const Bytes m = testing::KeyMessage(key.keysym, key.down);
    messages.insert(messages.end(), m.begin(), m.end());
  }
  return messages;
}

class XTestInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"Xvfb", "xdotool"}) {
      if (!testing::Installed(program)) GTEST_SKIP() << program << " is not installed";
    }
    xvfb_ = std::make_unique<testing::XvfbServer>(kWidth, kHeight, 24);
    ASSERT_TRUE(xvfb_->Running()) << xvfb_->Problem();
    std::string problem;
    input_ = platform::XTestInput::Open(xvfb_->Display(), problem);
    ASSERT_NE(input_, nullptr) << problem;
  }

  // A server of the screen's size whose viewers' input goes to the display.
  std::unique_ptr<ServerHarness> Serve() {
    return std::make_unique<ServerHarness>(server::ServerConfig{}, kWidth, kHeight,
                                           testing::TestTimeouts(),
                                           testing::HarnessDevices{nullptr, input_.get()});
  }

  // Where xdotool says the X pointer is, as "x,y".
  std::string PointerLocation() {
    const std::vector<std::string> environment = {"DISPLAY=" + xvfb_->Display()};
    const auto output = testing::RunProgram({"xdotool", "getmouselocation"}, environment);
    int x = 0, y = 0;
    if (!output || std::sscanf(output->c_str(), "x:%d y:%d", &x, &y) != 2) return "unknown";
    return std::to_string(x) + "," + std::to_string(y);
  }

  std::unique_ptr<testing::XvfbServer> xvfb_;
  std::unique_ptr<platform::XTestInput> input_;
};

TEST_F(XTestInputTest, PointerLandsOnTheChosenPixel) {
  auto harness = Serve();
  RfbClient client;
  ASSERT_TRUE(client.Connect(harness->port()));
  ASSERT_TRUE(client.HandshakeNone());
  const struct {
    std::uint16_t x, y;
    const char* pixel;
  } cases[] = {
      // 120 * 273 = 32760 is pixel 119.97 of 240; 160 * 204 = 32640 is pixel 159.38 of 320:
      // the truncated factor falls short by more than half a pixel from row 128 down.
      {120, 160, "120,159"},
      {0, 0, "0,0"},
      {239, 319, "239,318"},
      {10, 20, "10,20"},
      {1000, 1000, "239,319"},  // beyond the screen: its last pixel
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    ASSERT_TRUE(client.Send(PointerMessage(0, c.x, c.y)));
    ServerHarness::WaitUntil([&] { return PointerLocation() == c.pixel; });
    EXPECT_EQ(PointerLocation(), c.pixel);
  }
}

TEST_F(XTestInputTest, ButtonsAndTypingReachAnXClient) {
  testing::XClientWindow window(xvfb_->Display());
  ASSERT_TRUE(window.ready());
  auto harness = Serve();
  RfbClient client;
  ASSERT_TRUE(client.Connect(harness->port()));
  ASSERT_TRUE(client.HandshakeNone());

  Bytes messages;
  for (const Bytes& m : {PointerMessage(1, 50, 60), PointerMessage(0, 50, 60),
                         PointerMessage(4, 70, 90), PointerMessage(0, 70, 90),
                         TypedText("Hello, World!")}) {
    messages.insert(messages.end(), m.begin(), m.end());
  }
  ASSERT_TRUE(client.Send(messages));

  window.WaitUntil([&] { return window.typed.size() >= 13 && window.presses.size() >= 2; });
  // Row 60 arrives as 12240 (60.27 rows of 320), row 90 as 18360 (89.65).
  EXPECT_EQ(window.presses,
            (std::vector<testing::ButtonPress>{{1, 50, 60}, {3, 70, 90}}));
  EXPECT_EQ(window.typed, "Hello, World!");
}

TEST_F(XTestInputTest, KeyStateIsReadFromTheDisplay) {
  const struct {
    const char* name;
    std::uint8_t pressed;
    std::vector<std::uint8_t> down;
    std::vector<std::uint8_t> up;
  } cases[] = {
      {"left shift", 0xA0, {0x10, 0xA0}, {0xA1, 0x11, 0x12}},
      {"generic shift", 0x10, {0x10, 0xA0}, {0xA1}},
      {"right control", 0xA3, {0x11, 0xA3}, {0xA2, 0x10}},
      {"alt", 0x12, {0x12, 0xA4}, {0x11}},
      {"a letter", 0x41, {0x41}, {0x42, 0x10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    input_->KeybdEvent(c.pressed, 0, 0);
    for (std::uint8_t key : c.down) {
      EXPECT_EQ(input_->GetAsyncKeyState(key), platform::kKeyStateDown) << int{key};
    }
    for (std::uint8_t key : c.up) EXPECT_EQ(input_->GetAsyncKeyState(key), 0) << int{key};
    input_->KeybdEvent(c.pressed, 0, platform::kKeyEventKeyUp);
    for (std::uint8_t key : c.down) EXPECT_EQ(input_->GetAsyncKeyState(key), 0) << int{key};
  }
  EXPECT_EQ(input_->MapVirtualKey(0x41, platform::kMapVirtualKeyToScanCode), 0x1Eu);
}

// The X server going away must neither end the program nor hang it: input just stops.
TEST_F(XTestInputTest, DisplayThatGoesAwayLeavesTheProgramRunning) {
  xvfb_->Kill();
  input_->KeybdEvent(0x41, 0x1E, 0);
  input_->MouseEvent(platform::kMouseAbsolute | platform::kMouseLeftDown, 100, 100);
  EXPECT_EQ(input_->GetAsyncKeyState(0x41), 0);
  input_->KeybdEvent(0x41, 0x1E, platform::kKeyEventKeyUp);
  input_.reset();
}

}  // namespace
}  // namespace lanternix
