// A viewer written by others (libvncclient) drives the virtual device through the real server
// on loopback: what it types comes back in the text line, what it draws on the pad, and the
// device's journal holds the key events of the text.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "platform/virtual/virtual_device.h"
#include "platform/virtual/virtual_device_input.h"
#include "support/libvncclient_viewer.h"
#include "support/rfb_client.h"
#include "support/server_harness.h"

namespace lanternix {
namespace {

using platform::VirtualDevice;
using platform::VirtualDeviceInput;
using Entry = VirtualDeviceInput::JournalEntry;
using Frame = std::vector<std::uint8_t>;

std::tm Noon() {
  std::tm time{};
  time.tm_hour = 12;
  return time;
}

// The device's own RGB565, so that the viewer's frame holds the bytes of display memory.
constexpr testing::ViewerFormat kDeviceFormat = {"RGB565", 16, 16, 31, 63, 31, 11, 5, 0};

Frame Screen(VirtualDevice& device) {
  device.Refresh();
  platform::RawFrameBufferInfo info;
  device.Describe(info);
  return Frame(info.pFramePointer,
               info.pFramePointer + static_cast<std::size_t>(info.cyStride) * info.cyPixels);
}

void Type(rfbClient* client, const std::string& text) {
  for (const testing::TypedKey& key : testing::TypedKeys(text)) {
    SendKeyEvent(client, key.keysym, key.down ? TRUE : FALSE);
  }
}

Entry Key(std::uint8_t key, std::uint8_t scanCode, bool down) {
  return {Entry::Kind::kKey, down ? 0u : platform::kKeyEventKeyUp, key, scanCode, 0, 0};
}

Entry Pointer(std::uint32_t flags, std::uint32_t dx, std::uint32_t dy) {
  return {Entry::Kind::kPointer, flags, 0, 0, dx, dy};
}

bool IsModifier(std::uint8_t key) {
  return (key >= 0x10 && key <= 0x12) || (key >= 0xA0 && key <= 0xA5);
}

TEST(VirtualDeviceViewer, TypingAndDrawingComeBackOnTheScreen) {
  VirtualDevice device(Noon);
  VirtualDeviceInput input(device);
  server::ServerConfig config;
  config.encoding = encoding::kEncodingHextile;
  config.ufreq = 20;
  testing::ServerHarness harness(config, VirtualDevice::kWidth, VirtualDevice::kHeight,
                                 testing::TestTimeouts(), {&device, &input});
  testing::LibvncViewer viewer(harness.port(), kDeviceFormat);
  ASSERT_TRUE(viewer.connected());
  ASSERT_TRUE(viewer.WaitForUpdate(10000));
  const Frame before = viewer.frame();

  Type(viewer.client(), "Hello, World!");
  for (const auto& [x, y, buttons] : {std::array{40, 200, 1}, std::array{120, 200, 1},
                                      std::array{200, 200, 1}, std::array{200, 200, 0}}) {
    SendPointerEvent(viewer.client(), x, y, buttons);
  }

  // The same text and stroke drawn straight onto a device of the same time. Row 200 arrives
  // as 40800 (199.2 rows of 320).
  VirtualDevice reference(Noon);
  for (char32_t c : std::u32string(U"Hello, World!")) reference.AppendChar(c);
  reference.PointerAt(40, 199, true);
  reference.PointerAt(120, 199, true);
  reference.PointerAt(200, 199, true);
  reference.PointerAt(200, 199, false);
  const Frame expected = Screen(reference);
  ASSERT_NE(expected, before);
  EXPECT_TRUE(viewer.WaitUntil([&] { return viewer.frame() == expected; }))
      << "the viewer's screen never showed the text and the stroke";

  const std::vector<Entry> journal = input.Journal();
  // The first character as the device received it: Left Shift from the viewer, then the
  // injector's modifier sequences around H down and H up, then Left Shift released.
  const Entry shiftDown = Key(0x10, 0x2A, true), controlUp = Key(0x11, 0x1D, false),
              altUp = Key(0x12, 0x38, false);
  const std::vector<Entry> capitalH = {
      Key(0xA0, 0x2A, true),
      shiftDown, controlUp, altUp, Key(0x48, 0x23, true), shiftDown, controlUp, altUp,
      shiftDown, controlUp, altUp, Key(0x48, 0x23, false), shiftDown, controlUp, altUp,
      Key(0xA0, 0x2A, false)};
  ASSERT_GE(journal.size(), capitalH.size());
  EXPECT_EQ(std::vector<Entry>(journal.begin(), journal.begin() + capitalH.size()), capitalH);

  // Without the modifiers, every character's key down and up, with its scan code.
  const std::pair<std::uint8_t, std::uint8_t> keys[] = {
      {0x48, 0x23}, {0x45, 0x12}, {0x4C, 0x26}, {0x4C, 0x26}, {0x4F, 0x18}, {0xBC, 0x33},
      {0x20, 0x39}, {0x57, 0x11}, {0x4F, 0x18}, {0x52, 0x13}, {0x4C, 0x26}, {0x44, 0x20},
      {0x31, 0x02}};
  std::vector<Entry> expectedKeys, typedKeys, pointer;
  for (const auto& [key, scanCode] : keys) {
    expectedKeys.push_back(Key(key, scanCode, true));
    expectedKeys.push_back(Key(key, scanCode, false));
  }
  for (const Entry& e : journal) {
    if (e.kind == Entry::Kind::kPointer) {
      pointer.push_back(e);
    } else if (!IsModifier(e.virtualKey)) {
      typedKeys.push_back(e);
    }
  }
  EXPECT_EQ(typedKeys, expectedKeys);
  EXPECT_EQ(pointer, (std::vector<Entry>{
                         Pointer(0x8002, 10920, 40800), Pointer(0x8010, 10920, 40800),
                         Pointer(0x8000, 32760, 40800), Pointer(0x8000, 54600, 40800),
                         Pointer(0x8004, 54600, 40800), Pointer(0x8010, 54600, 40800)}));
}

}  // namespace
}  // namespace lanternix
