/*
 * Checks that the virtual device draws into its display memory only when Refresh is called, and
 * only in the screen areas its input concerns. Each test reads that memory through Describe as
 * byte snapshots and compares them pixel by pixel as little-endian RGB565 values. The fixture
 * hands the device a clock function that returns the fixture's now_, so a test sets the time by
 * editing now_ and then calls Refresh. Parameterised suites cover clock changes and pointer
 * strokes on the pad. Other tests cover the change watch from VirtualDeviceChanges, input from a
 * second thread during Refresh, and drawing text in a child process that has no fonts.
 */
#include "platform/virtual/virtual_device.h"
#include "platform/virtual/virtual_device_changes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace lanternix::platform {
namespace {

using Area = VirtualDevice::Area;
using Frame = std::vector<std::uint8_t>;

// A screen coordinate in pixels. It is used both to read snapshots and to list the points a stroke
// must or must not reach.
struct Pixel {
  int x;
  int y;
};

// Display memory holds two bytes per pixel, so a row is kWidth * 2 bytes.
// DescribeReportsItsDisplayMemory expects cyStride to equal this value.
constexpr int kRowBytes = VirtualDevice::kWidth * 2;

// Leaves every other field zero except tm_mday, which is set to 1 because the range of tm_mday
// starts at 1. Tests then edit single fields of the result to move the fixture's clock.
std::tm TimeOfDay(int hour, int minute, int second) {
  std::tm time{};
  time.tm_hour = hour;
  time.tm_min = minute;
  time.tm_sec = second;
  time.tm_mday = 1;
  return time;
}

// Copies all of display memory, cyStride bytes per row for cyPixels rows. Later drawing cannot
// alter the copy, and comparing two snapshots compares every byte of the frame.
Frame Snapshot(VirtualDevice& device) {
  RawFrameBufferInfo info;
  device.Describe(info);
  return Frame(info.pFramePointer,
               info.pFramePointer + static_cast<std::size_t>(info.cyStride) * info.cyPixels);
}

// Reads the low byte first and then the high byte shifted up by 8. For example, pixel (3, 2)
// starts at byte 2 * kRowBytes + 6. There is no bounds check, so the point must lie on screen.
std::uint16_t PixelAt(const Frame& frame, Pixel p) {
  const std::size_t offset = static_cast<std::size_t>(p.y) * kRowBytes + p.x * 2;
  return static_cast<std::uint16_t>(frame[offset] | frame[offset + 1] << 8);
}

// Walks every pixel in row order and keeps those whose 16-bit value differs between the two
// frames. Both frames must be full snapshots, and an empty result means nothing visible changed.
std::vector<Pixel> ChangedPixels(const Frame& before, const Frame& after) {
  std::vector<Pixel> changed;
  for (int y = 0; y < VirtualDevice::kHeight; ++y) {
    for (int x = 0; x < VirtualDevice::kWidth; ++x) {
      if (PixelAt(before, {x, y}) != PixelAt(after, {x, y})) changed.push_back({x, y});
    }
  }
  return changed;
}

// Fails the test for every changed pixel outside area.
void ExpectAllInside(const std::vector<Pixel>& pixels, const Area& area) {
  for (const Pixel& p : pixels) {
    EXPECT_TRUE(area.Contains(p.x, p.y)) << "pixel (" << p.x << ", " << p.y << ") changed";
  }
}

// Joins width * 2 bytes from each row of the area into one buffer, so that two clock images can be
// compared or stored in a set. The area must lie inside the screen.
Frame AreaOf(const Frame& frame, const Area& area) {
  Frame part;
  for (int y = area.y; y < area.y + area.height; ++y) {
    const auto row = frame.begin() + y * kRowBytes + area.x * 2;
    part.insert(part.end(), row, row + area.width * 2);
  }
  return part;
}

// This is the pad with one pixel removed on every side. Stroke tests require every change to fall
// in here, so the pad's outermost rows and columns must stay as first drawn.
constexpr Area kPadInside{VirtualDevice::kPadArea.x + 1, VirtualDevice::kPadArea.y + 1,
                          VirtualDevice::kPadArea.width - 2, VirtualDevice::kPadArea.height - 2};

class VirtualDeviceTest : public testing::Test {
 protected:
  // Hands each code point to AppendChar in order. Nothing is drawn until Refresh.
  void Type(std::u32string_view text) {
    for (char32_t c : text) device_.AppendChar(c);
  }

  // Members are initialised in declaration order, so now_ already holds 12:34:56 when device_ is
  // built and first draws its clock.
  std::tm now_ = TimeOfDay(12, 34, 56);
  VirtualDevice device_{[this] { return now_; }};
};

// Two calls must report the same buffer pointer, so a snapshot taken at any time reads the same
// memory.
TEST_F(VirtualDeviceTest, DescribeReportsItsDisplayMemory) {
  RawFrameBufferInfo first;
  RawFrameBufferInfo second;
  ASSERT_EQ(device_.Describe(first), EscapeResult::kOk);
  ASSERT_EQ(device_.Describe(second), EscapeResult::kOk);
  EXPECT_EQ(first.wFormat, kFormat565);
  EXPECT_EQ(first.wBPP, 16);
  EXPECT_NE(first.pFramePointer, nullptr);
  EXPECT_EQ(first.cxStride, 2);
  EXPECT_EQ(first.cyStride, kRowBytes);
  EXPECT_EQ(first.cxPixels, 240);
  EXPECT_EQ(first.cyPixels, 320);
  EXPECT_EQ(second.pFramePointer, first.pFramePointer);
}

// A new second, a typed character and a drag on the pad all change state, yet the frame stays byte
// for byte the same until Refresh. After Refresh, the clock, the text line and the inside of the
// pad each show at least one changed pixel.
TEST_F(VirtualDeviceTest, OnlyRefreshDraws) {
  const Frame before = Snapshot(device_);
  now_.tm_sec += 1;
  Type(U"x");
  device_.PointerAt(40, 200, true);
  device_.PointerAt(200, 200, true);
  RawFrameBufferInfo info;
  device_.Describe(info);
  device_.Describe(info);
  EXPECT_EQ(Snapshot(device_), before);

  ASSERT_EQ(device_.Refresh(), EscapeResult::kOk);
  const std::vector<Pixel> changed = ChangedPixels(before, Snapshot(device_));
  EXPECT_TRUE(std::any_of(changed.begin(), changed.end(),
                          [](Pixel p) { return VirtualDevice::kClockArea.Contains(p.x, p.y); }));
  EXPECT_TRUE(std::any_of(changed.begin(), changed.end(),
                          [](Pixel p) { return VirtualDevice::kTextArea.Contains(p.x, p.y); }));
  EXPECT_TRUE(std::any_of(changed.begin(), changed.end(),
                          [](Pixel p) { return kPadInside.Contains(p.x, p.y); }));
}

TEST_F(VirtualDeviceTest, FirstFrameShowsEachPart) {
  const Frame frame = Snapshot(device_);
  const struct {
    const char* name;
    Area area;
  } parts[] = {{"title", VirtualDevice::kTitleArea},
               {"clock", VirtualDevice::kClockArea},
               {"text line", VirtualDevice::kTextArea},
               {"pad", VirtualDevice::kPadArea}};
  for (const auto& part : parts) {
    SCOPED_TRACE(part.name);
    std::set<std::uint16_t> colours;
    for (int y = part.area.y; y < part.area.y + part.area.height; ++y) {
      for (int x = part.area.x; x < part.area.x + part.area.width; ++x) {
        colours.insert(PixelAt(frame, {x, y}));
      }
    }
    // Something is drawn there: not one flat colour, and not only black.
    EXPECT_GT(colours.size(), 1u);
    // The set is ordered, so rbegin is its largest value. A value above 0 means at least one pixel
    // in the area is not black.
    EXPECT_GT(*colours.rbegin(), 0);
  }
}

// Each case has a name for the test, a change applied to now_, and whether Refresh must then alter
// the frame.
struct ClockCase {
  const char* name;
  std::function<void(std::tm&)> change;
  bool redraws;
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.name; }

class VirtualDeviceClockTest : public VirtualDeviceTest,
                               public testing::WithParamInterface<ClockCase> {};

// Only the time of day counts. A change to tm_mday alone must leave the frame untouched, while a
// changed second, minute or hour redraws pixels inside kClockArea and nowhere else.
TEST_P(VirtualDeviceClockTest, RedrawsOnlyTheClockAndOnlyWhenItsTimeChanged) {
  const Frame before = Snapshot(device_);
  GetParam().change(now_);
  device_.Refresh();
  const std::vector<Pixel> changed = ChangedPixels(before, Snapshot(device_));
  if (GetParam().redraws) {
    EXPECT_FALSE(changed.empty());
    ExpectAllInside(changed, VirtualDevice::kClockArea);
  } else {
    EXPECT_TRUE(changed.empty()) << changed.size() << " pixels changed";
  }
}

// The last lambda names each instance after its case. For example, NextSecond yields
// Times/VirtualDeviceClockTest.RedrawsOnlyTheClockAndOnlyWhenItsTimeChanged/NextSecond. Midnight
// moves 12:34:56 to 00:00:00, so every field of the time changes.
INSTANTIATE_TEST_SUITE_P(
    Times, VirtualDeviceClockTest,
    testing::Values(ClockCase{"SameTime", [](std::tm&) {}, false},
                    ClockCase{"OtherDaySameTime", [](std::tm& t) { ++t.tm_mday; }, false},
                    ClockCase{"NextSecond", [](std::tm& t) { ++t.tm_sec; }, true},
                    ClockCase{"NextMinute", [](std::tm& t) { ++t.tm_min; }, true},
                    ClockCase{"NextHour", [](std::tm& t) { ++t.tm_hour; }, true},
                    ClockCase{"Midnight", [](std::tm& t) { t = TimeOfDay(0, 0, 0); }, true}),
    [](const testing::TestParamInfo<ClockCase>& info) { return std::string(info.param.name); });

// The device's change hint: a watch says "may have changed" whenever the next frame differs,
// and lets the reader off while the device draws nothing.
TEST_F(VirtualDeviceTest, ItsWatchSeesEveryDrawing) {
  platform::VirtualDeviceChanges changes(device_);
  const std::unique_ptr<platform::ScreenChangeWatch> watch = changes.Watch();
  // A new watch reports a possible change before anything has been drawn, so a first reader takes
  // a frame.
  EXPECT_TRUE(watch->MayHaveChanged());
  const struct {
    const char* name;
    std::function<void()> act;
    bool drawn;
  } steps[] = {
      {"nothing", [] {}, false},
      {"the next second", [this] { ++now_.tm_sec; }, true},
      {"the same second", [] {}, false},
      {"a character typed", [this] { Type(U"k"); }, true},
      {"a backspace", [this] { device_.Backspace(); }, true},
      {"a backspace on an empty line", [this] { device_.Backspace(); }, false},
      {"the pointer moved, no button", [this] { device_.PointerAt(60, 200, false); }, false},
      {"a press on the pad", [this] { device_.PointerAt(60, 200, true); }, true},
      {"a drag", [this] { device_.PointerAt(90, 230, true); }, true},
      {"the release", [this] { device_.PointerAt(90, 230, false); }, false},
  };
  // Each step runs on the state left by the one before it, so their order matters: the second
  // backspace meets the line the first one emptied, and the release ends the drag. No Refresh is
  // called here, and Snapshot only calls Describe, so the frame can differ only if MayHaveChanged
  // itself drew it.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    const Frame before = Snapshot(device_);
    step.act();
    EXPECT_EQ(watch->MayHaveChanged(), step.drawn);
    EXPECT_EQ(Snapshot(device_) != before, step.drawn);
  }
}

// Draws seconds 0 through 9 and keeps each clock image. Ten distinct images mean each units digit
// looks different.
TEST_F(VirtualDeviceTest, EveryDigitLooksDifferent) {
  std::set<Frame> clocks;
  for (int second = 0; second < 10; ++second) {
    now_.tm_sec = second;
    device_.Refresh();
    clocks.insert(AreaOf(Snapshot(device_), VirtualDevice::kClockArea));
  }
  EXPECT_EQ(clocks.size(), 10u);
}

// Typing alone leaves memory untouched. After Refresh, every changed pixel lies in kTextArea.
TEST_F(VirtualDeviceTest, TypedTextShowsInTheTextLineAfterRefresh) {
  const Frame before = Snapshot(device_);
  Type(U"Hi");
  EXPECT_EQ(Snapshot(device_), before);
  device_.Refresh();
  const std::vector<Pixel> changed = ChangedPixels(before, Snapshot(device_));
  EXPECT_FALSE(changed.empty());
  ExpectAllInside(changed, VirtualDevice::kTextArea);
}

// After Backspace and Refresh the frame must equal the one showing "ab" exactly, so the removed
// character leaves no trace.
TEST_F(VirtualDeviceTest, BackspaceRestoresTheEarlierLine) {
  Type(U"ab");
  device_.Refresh();
  const Frame withAb = Snapshot(device_);
  Type(U"c");
  device_.Refresh();
  EXPECT_NE(Snapshot(device_), withAb);
  device_.Backspace();
  device_.Refresh();
  EXPECT_EQ(Snapshot(device_), withAb);
}

// None of these inputs may show after Refresh: a backspace on an empty line, control and invalid
// code points, and pointer moves with the button up.
TEST_F(VirtualDeviceTest, InputThatShowsNothingLeavesMemoryUnchanged) {
  const Frame before = Snapshot(device_);
  device_.Backspace();  // nothing to remove
  // Controls, a lone surrogate, beyond Unicode.
  for (char32_t c :
       {U'\n', U'\x1b', U'\x7f', char32_t{0x85}, char32_t{0xD800}, char32_t{0x110000}}) {
    device_.AppendChar(c);
  }
  device_.PointerAt(120, 200, false);
  device_.PointerAt(60, 250, false);
  device_.Refresh();
  EXPECT_EQ(Snapshot(device_), before);
}

// 300 characters, then a euro sign and a code point beyond 16 bits, overrun the line. A further
// character must still change the text line, which means the line shows its end.
TEST_F(VirtualDeviceTest, LongTextKeepsShowingItsEnd) {
  const Frame empty = Snapshot(device_);
  Type(std::u32string(300, U'w') + U"\u20AC\U0001F600");
  device_.Refresh();
  const Frame full = Snapshot(device_);
  ExpectAllInside(ChangedPixels(empty, full), VirtualDevice::kTextArea);

  Type(U"i");
  device_.Refresh();
  const std::vector<Pixel> changed = ChangedPixels(full, Snapshot(device_));
  EXPECT_FALSE(changed.empty());
  ExpectAllInside(changed, VirtualDevice::kTextArea);
}

// One pointer report, passed to PointerAt as position and left-button state.
struct PointerEvent {
  int x;
  int y;
  bool leftDown;
};

// Events are replayed in order. The drawn points must differ after Refresh, and the untouched
// points must not.
struct StrokeCase {
  const char* name;
  std::vector<PointerEvent> events;
  std::vector<Pixel> drawn;
  std::vector<Pixel> untouched;
};

void PrintTo(const StrokeCase& c, std::ostream* os) { *os << c.name; }

class VirtualDeviceStrokeTest : public VirtualDeviceTest,
                                public testing::WithParamInterface<StrokeCase> {};

// Memory must stay unchanged until Refresh. After Refresh, any changed pixel must lie in
// kPadInside.
TEST_P(VirtualDeviceStrokeTest, DrawsOnThePadAlongThePath) {
  const Frame before = Snapshot(device_);
  for (const PointerEvent& e : GetParam().events) device_.PointerAt(e.x, e.y, e.leftDown);
  EXPECT_EQ(Snapshot(device_), before);
  device_.Refresh();
  const Frame after = Snapshot(device_);

  for (const Pixel& p : GetParam().drawn) {
    EXPECT_NE(PixelAt(after, p), PixelAt(before, p)) << "(" << p.x << ", " << p.y << ")";
  }
  for (const Pixel& p : GetParam().untouched) {
    EXPECT_EQ(PixelAt(after, p), PixelAt(before, p)) << "(" << p.x << ", " << p.y << ")";
  }
  ExpectAllInside(ChangedPixels(before, after), kPadInside);
}

// In ReleaseEndsTheStroke, the button-up report at (200, 180) breaks the line, so neither (120,
// 180) nor (200, 220) is joined. In LeavingThePad, only the part of the path inside the pad shows:
// (120, 190) is drawn but (120, 60) is not. In FarOffScreen, the line from x = -100000 to 100000
// must still mark its row from (10, 200) to (230, 200).
INSTANTIATE_TEST_SUITE_P(
    Strokes, VirtualDeviceStrokeTest,
    testing::Values(StrokeCase{"Drag",
                               {{40, 200, true}, {200, 200, true}, {200, 200, false}},
                               {{40, 200}, {60, 200}, {120, 200}, {180, 200}, {200, 200}},
                               {{120, 230}, {120, 170}, {20, 200}, {220, 200}}},
                    StrokeCase{"Diagonal",
                               {{20, 160, true}, {220, 300, true}},
                               {{20, 160}, {120, 230}, {220, 300}},
                               {{220, 160}, {20, 300}}},
                    StrokeCase{
                        "Click", {{120, 250, true}, {120, 250, false}}, {{120, 250}}, {{130, 250}}},
                    StrokeCase{"ReleaseEndsTheStroke",
                               {{40, 180, true}, {200, 180, false}, {200, 260, true}},
                               {{40, 180}, {200, 260}},
                               {{120, 180}, {200, 220}}},
                    StrokeCase{"MovingWithButtonUp",
                               {{40, 200, false}, {200, 200, false}},
                               {},
                               {{40, 200}, {120, 200}, {200, 200}}},
                    StrokeCase{"LeavingThePad",
                               {{120, 200, true}, {120, 10, true}, {-50, 10, true}},
                               {{120, 150}, {120, 190}},
                               {{120, 10}, {120, 60}}},
                    StrokeCase{"FarOffScreen",
                               {{-100000, 200, true}, {100000, 200, true}},
                               {{10, 200}, {120, 200}, {230, 200}},
                               {{120, 190}}}),
    [](const testing::TestParamInfo<StrokeCase>& info) { return std::string(info.param.name); });

// The position pressed before the first Refresh joins the drag reported after it, so (120, 200),
// halfway between, gets drawn.
TEST_F(VirtualDeviceTest, StrokeContinuesAcrossFrames) {
  device_.PointerAt(40, 200, true);
  device_.Refresh();
  const Frame before = Snapshot(device_);
  device_.PointerAt(200, 200, true);
  device_.Refresh();
  EXPECT_NE(PixelAt(Snapshot(device_), {120, 200}), PixelAt(before, {120, 200}));
}

// Input recorded on one thread while another refreshes ends up drawn exactly as when the
// same input arrives before a single refresh.
TEST_F(VirtualDeviceTest, InputFromAnotherThreadWhileRefreshing) {
  // The input cycles the letters a to z and walks the pointer, with x from 20 upward and y at 160
  // plus (i * 7) mod 140. The button lifts on every 50th event (i = 49, 99, 149, 199), which
  // breaks the stroke four times.
  const auto feed = [](VirtualDevice& device) {
    for (int i = 0; i < 200; ++i) {
      device.AppendChar(static_cast<char32_t>(U'a' + i % 26));
      device.PointerAt(20 + i, 160 + (i * 7) % 140, i % 50 != 49);
    }
  };
  // Refresh loops on this thread until the input thread sets done. The Refresh after join draws
  // whatever arrived after the last pass of the loop.
  std::atomic<bool> done{false};
  std::thread input([&] {
    feed(device_);
    done = true;
  });
  while (!done) device_.Refresh();
  input.join();
  device_.Refresh();

  // Given the same clock, the same input and a single Refresh, the frames must match byte for
  // byte, so refreshing concurrently loses and reorders no input.
  VirtualDevice serial([this] { return now_; });
  feed(serial);
  serial.Refresh();
  EXPECT_EQ(Snapshot(device_), Snapshot(serial));
}

// Fonts are configured once per process, so this runs in a fresh one that sees none.
TEST(VirtualDeviceWithoutFontsTest, StillDrawsTypedText) {
  // The threadsafe style runs the statement by starting the test binary again rather than by
  // forking this process. The child therefore sets up its fonts anew.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A fontconfig file with an empty root element names no fonts. FONTCONFIG_FILE is set only in
  // the child, before its device is built.
  const std::string config = testing::TempDir() + "lanternix-no-fonts.conf";
  std::FILE* file = std::fopen(config.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs("<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n", file);
  std::fclose(file);

  // The child reports the result through its exit code: 0 only if typing A changed some pixels and
  // every one of them lies in kTextArea.
  EXPECT_EXIT(
      {
        setenv("FONTCONFIG_FILE", config.c_str(), 1);
        VirtualDevice device([] { return TimeOfDay(1, 2, 3); });
        const Frame before = Snapshot(device);
        device.AppendChar(U'A');
        device.Refresh();
        const std::vector<Pixel> changed = ChangedPixels(before, Snapshot(device));
        const bool inTextLine = std::all_of(changed.begin(), changed.end(), [](Pixel p) {
          return VirtualDevice::kTextArea.Contains(p.x, p.y);
        });
        // _Exit: the leak checker of a sanitizer build would flag fontconfig's caches.
        std::_Exit(!changed.empty() && inTextLine ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  // Removes the config file after the child has exited.
  std::remove(config.c_str());
}

}  // namespace
}  // namespace lanternix::platform
