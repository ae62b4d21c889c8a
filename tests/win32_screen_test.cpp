// The Windows screen sources and input, run in the Windows build under Wine on an Xvfb of the
// test's own: with the raw framebuffer refused, DirectDraw and GDI read what a Windows
// program painted, and viewers' keys and pointer reach that program's window. Skipped when
// wine64, Xvfb or the Windows build's test programs (scripts/test-windows builds them; name
// its lanternix.exe in LANTERNIX_WINDOWS_EXE) are missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/windows_desktop.h"
#include "support/wine.h"

namespace lanternix {
namespace {

using testing::WindowsDesktop;

constexpr int kWidth = 640, kHeight = 480;

// What input_window paints at (x, y), as a 16-bit screen holds it: every channel's value
// is a multiple of the step that 5 or 6 bits keep, so no rounding is involved.
std::uint16_t Painted(int x, int y) {
  const unsigned red = (x * 8) & 0xFF, green = (y * 4) & 0xFF, blue = ((x + y) * 8) & 0xFF;
  return static_cast<std::uint16_t>((red >> 3) << 11 | (green >> 2) << 5 | blue >> 3);
}

// The first pixel of the frame file that differs from the painted screen, as "x,y: got
// 0x..., painted 0x..."; empty when none does.
std::string FirstDifference(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (bytes.size() != std::size_t{kWidth} * kHeight * 2) {
    return path + " holds " + std::to_string(bytes.size()) + " bytes";
  }
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const std::size_t at = (std::size_t{static_cast<unsigned>(y)} * kWidth + x) * 2;
      const unsigned got = static_cast<unsigned char>(bytes[at]) |
                           static_cast<unsigned char>(bytes[at + 1]) << 8;
      if (got != Painted(x, y)) {
        char text[64];
        std::snprintf(text, sizeof text, "%d,%d: got 0x%04x, painted 0x%04x", x, y, got,
                      Painted(x, y));
        return text;
      }
    }
  }
  return {};
}

// The pixel a viewer's coordinate reaches: the server's scaling to 0..65535, then Windows'
// back to pixels (absolute * size / 65536, cut down), never past the last.
int Reached(int coordinate, int size) {
  const long absolute = std::min(coordinate * (65535L / size), 65535L);
  return static_cast<int>(std::min<long>((absolute * size) >> 16, size - 1));
}

bool IsModifierKey(const std::string& line) {
  return line == "keydown 10" || line == "keyup 10" || line == "keydown 11" ||
         line == "keyup 11" || line == "keydown 12" || line == "keyup 12";
}

class Win32ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string missing = WindowsDesktop::Missing(); !missing.empty()) {
      GTEST_SKIP() << missing;
    }
    desktop_ = std::make_unique<WindowsDesktop>(kWidth, kHeight);
    ASSERT_EQ(desktop_->Problem(), "");
  }

  // The probe's input commands, then the window's records that keep takes, count of them.
  std::vector<std::string> Send(const std::vector<std::string>& commands, std::size_t count,
                                const std::function<bool(const std::string&)>& keep) {
    const std::size_t from = desktop_->EventCount();
    std::vector<std::string> args = {"input"};
    args.insert(args.end(), commands.begin(), commands.end());
    EXPECT_TRUE(desktop_->Probe(args).has_value());
    return desktop_->Events(from, count, keep);
  }

  std::unique_ptr<WindowsDesktop> desktop_;
};

TEST_F(Win32ScreenTest, DirectDrawAndGdiReadWhatAWindowPaintedOnceTheRawFramebufferIsRefused) {
  const std::string trace = desktop_->scratch() / "trace.txt";
  const std::string frames = desktop_->scratch() / "frame";
  // The window reports ready once it has painted; Wine may show it a little later.
  std::string ddraw = "not read", gdi = "not read";
  for (int attempt = 0; attempt < 10 && !(ddraw.empty() && gdi.empty()); ++attempt) {
    const auto output = desktop_->Probe(
        {"capture", testing::OnDriveZ(trace), testing::OnDriveZ(frames)});
    ASSERT_TRUE(output.has_value());
    ASSERT_EQ(*output, "raw none\nddraw 640 480\ngdi 640 480\n");
    ddraw = FirstDifference(frames + ".ddraw");
    gdi = FirstDifference(frames + ".gdi");
  }
  EXPECT_EQ(ddraw, "") << "DirectDraw";
  EXPECT_EQ(gdi, "") << "GDI";
  std::ifstream file(trace);
  const std::string traced{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  EXPECT_NE(traced.find("#FB ExtEscape failed!\n"), std::string::npos) << traced;
}

TEST_F(Win32ScreenTest, ViewersKeysReachTheFocusedWindow) {
  const struct {
    const char* what;
    std::vector<std::string> commands;
    std::vector<std::string> received;  // without the modifiers forced around characters
  } cases[] = {
      {"a letter, a capital and a shifted digit",
       {"key:0x61:1", "key:0x61:0", "key:0x42:1", "key:0x42:0", "key:0x21:1", "key:0x21:0"},
       {"keydown 41", "char 61", "keyup 41", "keydown 42", "char 42", "keyup 42", "keydown 31",
        "char 21", "keyup 31"}},
      {"keys of their own: Left, Delete, Return",
       {"key:0xff51:1", "key:0xff51:0", "key:0xffff:1", "key:0xffff:0", "key:0xff0d:1",
        "key:0xff0d:0"},
       {"keydown 25 extended", "keyup 25 extended", "keydown 2e extended", "keyup 2e extended",
        "keydown 0d", "char 0d", "keyup 0d"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Send(c.commands, c.received.size(),
                   [](const std::string& line) { return !IsModifierKey(line); }),
              c.received);
  }
}

TEST_F(Win32ScreenTest, KeyStateIsReadBackWhileKeysAreHeld) {
  // A generic Shift is down while its left-hand key is; no bit but the top one is set,
  // though Windows marks keys pressed since an earlier call in the lowest.
  const auto output = desktop_->Probe({"input", "key:0x61:1", "state:0x41", "key:0x61:0",
                                       "state:0x41", "key:0xffe1:1", "state:0x10", "state:0xa0",
                                       "key:0xffe1:0", "state:0x10", "state:0xa0"});
  ASSERT_TRUE(output.has_value());
  EXPECT_EQ(*output,
            "state 41 8000\nstate 41 0000\nstate 10 8000\nstate a0 8000\nstate 10 0000\n"
            "state a0 0000\n");
}

TEST_F(Win32ScreenTest, PointerMovesAndClicksWhereTheViewerPointed) {
  // A plain move, the server's first event with an unchanged button mask, moves the pointer.
  const auto moved = desktop_->Probe({"input", "pointer:0:300:200", "cursor"});
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ(*moved, "cursor " + std::to_string(Reached(300, kWidth)) + " " +
                        std::to_string(Reached(200, kHeight)) + "\n");

  const struct {
    int mask, x, y;
    std::vector<std::string> pressed;  // the buttons that go down, "l" or "r"
  } cases[] = {
      {1, 100, 50, {"l"}},
      {4, 600, 400, {"r"}},
      {1, 2000, 2000, {"l"}},  // past the screen: the last pixel
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    const std::string at = ":" + std::to_string(c.x) + ":" + std::to_string(c.y);
    const std::vector<std::string> downs =
        Send({"pointer:" + std::to_string(c.mask) + at, "pointer:0" + at}, c.pressed.size(),
             [](const std::string& line) { return line.find("down ") != std::string::npos; });
    std::vector<std::string> expected;
    for (const std::string& button : c.pressed) {
      expected.push_back(button + "down " + std::to_string(Reached(c.x, kWidth)) + " " +
                         std::to_string(Reached(c.y, kHeight)));
    }
    EXPECT_EQ(downs, expected);
  }
}

}  // namespace
}  // namespace lanternix
