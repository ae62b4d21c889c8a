// The virtual device's keyboard and pointer: key state, typing into the text line, drawing
// on the pad, and the journal of what it was sent.
#include "platform/virtual/virtual_device_input.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "input/keyboard_injector.h"
#include "platform/keys/absolute_position.h"

namespace lanternix::platform {
namespace {

using Frame = std::vector<std::uint8_t>;
using KeyStroke = std::pair<std::uint8_t, bool>;  // virtual key, down

// Every VirtualDevice here is built with this same fixed time, with the hour at 12 and all other
// fields zero. Two devices' frames can then differ only through what they were sent.
std::tm Noon() {
  std::tm time{};
  time.tm_hour = 12;
  return time;
}

// Refresh first so the frame shows the latest input. cyStride × cyPixels bytes are copied into a
// vector, so padding at the end of each row is compared too, and later drawing cannot change the
// copy.
Frame Snapshot(VirtualDevice& device) {
  device.Refresh();
  RawFrameBufferInfo info;
  device.Describe(info);
  return Frame(info.pFramePointer,
               info.pFramePointer + static_cast<std::size_t>(info.cyStride) * info.cyPixels);
}

// Strokes are sent in order. The scan code comes from MapVirtualKey(key, 0), and a release carries
// kKeyEventKeyUp while a press carries 0.
void Press(InputDevice& input, const std::vector<KeyStroke>& strokes) {
  for (const auto& [key, down] : strokes) {
    input.KeybdEvent(key, static_cast<std::uint8_t>(input.MapVirtualKey(key, 0)),
                     down ? 0 : kKeyEventKeyUp);
  }
}

// A press and a release of each key.
std::vector<KeyStroke> Tap(std::initializer_list<std::uint8_t> keys) {
  // For example, Tap({0x41, 0x42}) gives 0x41 down, 0x41 up, 0x42 down, 0x42 up.
  std::vector<KeyStroke> strokes;
  for (std::uint8_t key : keys) {
    strokes.push_back({key, true});
    strokes.push_back({key, false});
  }
  return strokes;
}

// a is taken by value and b appended to it, so held-modifier strokes and taps can be joined in one
// expression.
std::vector<KeyStroke> operator+(std::vector<KeyStroke> a, const std::vector<KeyStroke>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Generic modifier key codes, caps lock, and the sided variants, used to check how a generic key
// and its sides report state.
constexpr std::uint8_t kShift = 0x10, kControl = 0x11, kMenu = 0x12, kCapital = 0x14,
                       kLeftShift = 0xA0, kRightShift = 0xA1, kRightControl = 0xA3,
                       kLeftMenu = 0xA4, kRightMenu = 0xA5;

// device_ is declared before input_, so it is constructed first and input_ can be bound to it.
// reference_ is never fed input.
class VirtualDeviceInputTest : public ::testing::Test {
 protected:
  VirtualDevice device_{Noon};
  VirtualDeviceInput input_{device_};
  VirtualDevice reference_{Noon};  // drawn directly, for comparison
};

// The cases show that a generic Shift or Alt press also reports the left key down, and that
// releasing the left key after a generic press leaves the generic key up too.
TEST_F(VirtualDeviceInputTest, KeyStateOfGenericAndSidedModifiers) {
  const struct {
    std::string name;
    std::vector<KeyStroke> strokes;
    std::vector<std::uint8_t> down;
    std::vector<std::uint8_t> up;
  } cases[] = {
      {"nothing", {}, {}, {kShift, kControl, kMenu, kCapital, 0x41}},
      {"left shift", {{kLeftShift, true}}, {kShift, kLeftShift}, {kRightShift, kControl}},
      {"right shift", {{kRightShift, true}}, {kShift, kRightShift}, {kLeftShift}},
      {"generic shift is the left one", {{kShift, true}}, {kShift, kLeftShift}, {kRightShift}},
      {"generic press, left release", {{kShift, true}, {kLeftShift, false}}, {}, {kShift}},
      {"right control", {{kRightControl, true}}, {kControl, kRightControl}, {kShift, kMenu}},
      {"alt", {{kMenu, true}}, {kMenu, kLeftMenu}, {kRightMenu}},
      {"caps lock held", {{kCapital, true}}, {kCapital}, {kShift}},
      {"caps lock released", Tap({kCapital}), {}, {kCapital}},
      {"any key", {{0x41, true}, {0x42, true}, {0x42, false}}, {0x41}, {0x42}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh device per case, so key state cannot carry over from an earlier case.
    VirtualDevice device(Noon);
    VirtualDeviceInput input(device);
    Press(input, c.strokes);
    for (std::uint8_t key : c.down) {
      EXPECT_EQ(input.GetAsyncKeyState(key), kKeyStateDown) << int{key};
    }
    for (std::uint8_t key : c.up) EXPECT_EQ(input.GetAsyncKeyState(key), 0) << int{key};
  }
  // Codes outside 0 to 255, here -1 and 0x1A0, report 0.
  EXPECT_EQ(input_.GetAsyncKeyState(-1), 0);
  EXPECT_EQ(input_.GetAsyncKeyState(0x1A0), 0);
}

// In the shift case, Shift held makes 0x48, 0x31, 0xBA, 0xDE type H ! : " and the released keys
// type ; '. With caps lock, letters flip but 1 stays 1, and Shift with caps on gives a small a.
TEST_F(VirtualDeviceInputTest, KeysTypeIntoTheTextLineAsOnAUsKeyboard) {
  const struct {
    std::string name;
    std::vector<KeyStroke> strokes;
    std::u32string typed;
  } cases[] = {
      {"letters, digits, space", Tap({0x48, 0x49, 0x20, 0x31}), U"hi 1"},
      {"shift", std::vector<KeyStroke>{{kLeftShift, true}} + Tap({0x48, 0x31, 0xBA, 0xDE}) +
                    std::vector<KeyStroke>{{kLeftShift, false}} + Tap({0xBA, 0xDE}),
       U"H!:\";'"},
      {"generic and right shift",
       std::vector<KeyStroke>{{kShift, true}} + Tap({0x41}) +
           std::vector<KeyStroke>{{kShift, false}, {kRightShift, true}} + Tap({0xBF}),
       U"A?"},
      {"caps lock toggles on its press and changes letters only",
       Tap({kCapital, 0x41, 0x31}) + std::vector<KeyStroke>{{kShift, true}} + Tap({0x41}) +
           std::vector<KeyStroke>{{kShift, false}} + Tap({kCapital, 0x41}),
       U"A1aa"},
      {"backspace deletes", Tap({0x41, 0x42, 0x08, 0x43}), U"ac"},
      {"nothing typed with ctrl or alt",
       std::vector<KeyStroke>{{kControl, true}} + Tap({0x41}) +
           std::vector<KeyStroke>{{kControl, false}, {kRightMenu, true}} + Tap({0x42}) +
           std::vector<KeyStroke>{{kRightMenu, false}} + Tap({0x43}),
       U"c"},
      {"return and keys without a character", Tap({0x41, 0x0D, 0x09, 0x70, 0x2E, 0xFF}), U"a"},
      {"keypad", Tap({0x67, 0x6B, 0x60, 0x6E}), U"7+0."},
      {"a held key repeats", {{0x41, true}, {0x41, true}, {0x41, false}}, U"aa"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualDevice device(Noon);
    VirtualDeviceInput input(device);
    Press(input, c.strokes);
    VirtualDevice reference(Noon);
    // The expected frame is built by appending the characters directly on a second device with the
    // same time. Whole frames are then compared.
    for (char32_t ch : c.typed) reference.AppendChar(ch);
    EXPECT_EQ(Snapshot(device), Snapshot(reference));
  }
}

// What a viewer's keysyms type through the keyboard injector, and whether Shift is left down.
TEST_F(VirtualDeviceInputTest, ViewerKeysTypeTheCharactersTheyName) {
  // The X keysyms for left and right Shift.
  constexpr std::uint32_t kShiftL = 0xFFE1, kShiftR = 0xFFE2;
  const struct {
    std::string name;
    std::vector<std::pair<std::uint32_t, bool>> keys;  // keysym, down
    std::u32string typed;
    bool shiftAfter;
  } cases[] = {
      {"right shift held, small letters",
       {{kShiftR, true}, {'r', true}, {'r', false}, {'a', true}, {'a', false}}, U"ra", true},
      {"left shift held, small letters",
       {{kShiftL, true}, {'r', true}, {'r', false}, {'a', true}, {'a', false}}, U"ra", true},
      {"right shift held, small and capital letters, then let go",
       {{kShiftR, true}, {'r', true}, {'r', false}, {'A', true}, {'A', false}, {kShiftR, false},
        {'b', true}, {'b', false}},
       U"rAb", false},
      {"both shifts held, small letter, then let go",
       {{kShiftL, true}, {kShiftR, true}, {'r', true}, {'r', false}, {kShiftR, false},
        {'B', true}, {'B', false}, {kShiftL, false}},
       U"rB", false},
  };
  // In the first two cases Shift stays reported down after the small letters, while the typed
  // letters are still small. Once Shift is let go it reads up.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualDevice device(Noon);
    VirtualDeviceInput input(device);
    input::KeyboardInjector keyboard(input);
    // Each keysym goes through the injector with its down flag, and the injector drives input.
    for (const auto& [keysym, down] : c.keys) keyboard.InjectKey(keysym, down);
    VirtualDevice reference(Noon);
    for (char32_t ch : c.typed) reference.AppendChar(ch);
    EXPECT_EQ(Snapshot(device), Snapshot(reference));
    // The generic Shift code is checked, so a still-held right or left Shift both count as down.
    EXPECT_EQ(input.GetAsyncKeyState(kShift), c.shiftAfter ? kKeyStateDown : 0);
  }
}

// The cases fit rounding absolute × size / 65536 and clamping to size − 1. For example, 137 × 240
// / 65536 ≈ 0.502 gives 1, while 136 gives about 0.498 and so 0. Sizes 1 and 0 always give 0.
TEST(AbsolutePosition, RoundsToTheNearestPixelAndClamps) {
  const struct {
    std::uint32_t absolute;
    int size, pixel;
  } cases[] = {
      {0, 240, 0},          {136, 240, 0},        {137, 240, 1},      {32760, 240, 120},
      {65247, 240, 239},    {65535, 240, 239},    {1000000, 240, 239}, {32640, 320, 159},
      {65076, 320, 318},    {0xFFFFFFFF, 320, 319}, {40000, 1, 0},      {40000, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AbsoluteToPixel(c.absolute, c.size), c.pixel) << c.absolute << " of " << c.size;
  }
}

// Each event is replayed through MouseEvent. Each drawn entry is replayed as PointerAt on the
// reference.
struct PointerCase {
  std::string name;
  std::vector<std::array<std::uint32_t, 3>> events;  // flags, dx, dy
  std::vector<std::array<int, 3>> drawn;             // the same as PointerAt: x, y, left down
};

// Lets gtest print a failing parameter by its name.
void PrintTo(const PointerCase& c, std::ostream* os) { *os << c.name; }

class VirtualDevicePointerTest : public VirtualDeviceInputTest,
                                 public ::testing::WithParamInterface<PointerCase> {};

// 273 per pixel across, 204 down: what a viewer of the 240 x 320 screen sends.
constexpr std::uint32_t X(int x) { return static_cast<std::uint32_t>(x) * 273; }
// Worked example: X(200) = 54600, and 54600 × 240 / 65536 ≈ 199.95 gives 200. Y(200) = 40800, and
// 40800 × 320 / 65536 ≈ 199.2 gives 199, which is why the drawn rows are one less than the y asked
// for.
constexpr std::uint32_t Y(int y) { return static_cast<std::uint32_t>(y) * 204; }

// The device is reached only through input_, while the reference gets the expected PointerAt calls
// directly. Matching frames therefore mean the events drew the same strokes.
TEST_P(VirtualDevicePointerTest, LeftButtonDrawsOnThePad) {
  for (const auto& e : GetParam().events) input_.MouseEvent(e[0], e[1], e[2]);
  for (const auto& p : GetParam().drawn) reference_.PointerAt(p[0], p[1], p[2] != 0);
  EXPECT_EQ(Snapshot(device_), Snapshot(reference_));
}

// From the cases: 0x8000 carries a position, and 0x0002 with it presses left, 0x0004 releases and
// 0x0008 draws nothing. An event lacking 0x8000 keeps the last position, so (200, 160) is ignored.
INSTANTIATE_TEST_SUITE_P(
    Strokes, VirtualDevicePointerTest,
    ::testing::Values(
        PointerCase{"Drag",
                    {{0x8002, X(40), Y(200)}, {0x8000, X(200), Y(200)}, {0x8004, X(200), Y(200)}},
                    {{40, 199, 1}, {200, 199, 1}, {200, 199, 0}}},
        PointerCase{"ReleaseElsewhereEndsTheStrokeThere",
                    {{0x8002, X(40), Y(180)}, {0x8004, X(200), Y(260)}},
                    {{40, 179, 1}, {200, 259, 1}, {200, 259, 0}}},
        PointerCase{"MovingWithoutTheLeftButton",
                    {{0x8000, X(40), Y(200)}, {0x8008, X(120), Y(200)}, {0x8000, X(200), Y(220)}},
                    {}},
        PointerCase{"ClickInOneEvent", {{0x8006, X(120), Y(250)}}, {{120, 249, 1}}},
        PointerCase{"ButtonWithoutAPositionStaysPut",
                    {{0x8000, X(60), Y(300)}, {0x0002, X(200), Y(160)}, {0x8000, X(100), Y(300)}},
                    {{60, 299, 1}, {100, 299, 1}}},
        PointerCase{"BeyondTheScreenStaysAtItsEdge",
                    {{0x8002, X(120), Y(200)}, {0x8000, 100000, Y(200)}},
                    {{120, 199, 1}, {239, 199, 1}}}),
    [](const ::testing::TestParamInfo<PointerCase>& info) { return info.param.name; });

// MapVirtualKey and GetAsyncKeyState add no entries. Key and pointer values are stored as sent,
// including dx 70000 and a scan code 0x99 that differs from the mapped 0x1E.
TEST_F(VirtualDeviceInputTest, JournalHoldsEveryEventInOrder) {
  using Kind = VirtualDeviceInput::JournalEntry::Kind;
  input_.KeybdEvent(0x41, 0x1E, 0);
  EXPECT_EQ(input_.MapVirtualKey(0x41, 0), 0x1Eu);
  EXPECT_EQ(input_.MapVirtualKey(0x41, 1), 0u);
  input_.GetAsyncKeyState(0x41);
  input_.MouseEvent(0x8002, 70000, 5);
  input_.KeybdEvent(0x41, 0x99, kKeyEventKeyUp);
  EXPECT_EQ(input_.Journal(), (std::vector<VirtualDeviceInput::JournalEntry>{
                                  {Kind::kKey, 0, 0x41, 0x1E, 0, 0},
                                  {Kind::kPointer, 0x8002, 0, 0, 70000, 5},
                                  {Kind::kKey, kKeyEventKeyUp, 0x41, 0x99, 0, 0}}));
}

// With limit + 10 pointer events, the oldest 10 are dropped, so dx runs from 10 to limit + 9.
TEST_F(VirtualDeviceInputTest, JournalKeepsTheLatestEventsOnly) {
  const std::size_t limit = VirtualDeviceInput::kJournalLimit;
  for (std::uint32_t i = 0; i < limit + 10; ++i) input_.MouseEvent(0x8000, i, 0);
  const auto journal = input_.Journal();
  ASSERT_EQ(journal.size(), limit);
  EXPECT_EQ(journal.front().dx, 10u);
  EXPECT_EQ(journal.back().dx, limit + 9);
}

// Two viewers typing at once while the screen is read: every event lands in the journal.
TEST_F(VirtualDeviceInputTest, InputFromSeveralThreadsWhileRefreshing) {
  // running counts the typing threads not yet done. The main thread refreshes until it reaches
  // zero, so refreshing overlaps the input.
  std::atomic<int> running{2};
  auto type = [this, &running](std::uint8_t key) {
    for (int i = 0; i < 200; ++i) {
      Press(input_, Tap({key}));
      input_.MouseEvent(0x8002, X(i), Y(200));
      input_.GetAsyncKeyState(kShift);
    }
    --running;
  };
  std::thread first(type, 0x41);
  std::thread second(type, 0x42);
  while (running.load() > 0) device_.Refresh();
  first.join();
  second.join();
  // Each loop adds two key entries and one pointer entry: 2 threads × 200 loops × 3 entries =
  // 1200. The check needs kJournalLimit to be at least 1200.
  EXPECT_EQ(input_.Journal().size(), 2u * 200 * 3);
}

}  // namespace
}  // namespace lanternix::platform
