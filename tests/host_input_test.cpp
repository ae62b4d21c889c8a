// The key translations of the host input devices, and how each reports that it cannot reach
// its device.
#include <X11/keysym.h>
#include <linux/input-event-codes.h>

#include <gtest/gtest.h>

#include "platform/fbdev/linux_key_codes.h"
#include "platform/fbdev/uinput_input.h"
#include "platform/keys/pc_scan_codes.h"
#include "platform/keys/vk_keysyms.h"
#include "platform/x11/xtest_input.h"
#include "support/open_descriptors.h"

namespace lanternix::platform {
namespace {

using testing::OpenDescriptors;

// A zero in scanCode, linuxKey or keysym means the virtual key has no key on that host.
struct KeyCase {
  std::uint8_t virtualKey;
  std::uint32_t scanCode;  // set 1
  std::uint32_t linuxKey;
  std::uint32_t keysym;
};

// A row for each kind of key: main block, extended keys, keypad, function keys, modifiers
// and the US punctuation keys.
constexpr KeyCase kKeys[] = {
    {0x08, 0x0E, KEY_BACKSPACE, XK_BackSpace},  {0x09, 0x0F, KEY_TAB, XK_Tab},
    {0x0D, 0x1C, KEY_ENTER, XK_Return},         {0x1B, 0x01, KEY_ESC, XK_Escape},
    {0x20, 0x39, KEY_SPACE, XK_space},          {0x14, 0x3A, KEY_CAPSLOCK, XK_Caps_Lock},
    {0x10, 0x2A, KEY_LEFTSHIFT, XK_Shift_L},    {0x11, 0x1D, KEY_LEFTCTRL, XK_Control_L},
    {0x12, 0x38, KEY_LEFTALT, XK_Alt_L},        {0xA0, 0x2A, KEY_LEFTSHIFT, XK_Shift_L},
    {0xA1, 0x36, KEY_RIGHTSHIFT, XK_Shift_R},   {0xA3, 0x1D, KEY_RIGHTCTRL, XK_Control_R},
    {0xA5, 0x38, KEY_RIGHTALT, XK_Alt_R},       {0x21, 0x49, KEY_PAGEUP, XK_Prior},
    {0x24, 0x47, KEY_HOME, XK_Home},            {0x25, 0x4B, KEY_LEFT, XK_Left},
    {0x28, 0x50, KEY_DOWN, XK_Down},            {0x2D, 0x52, KEY_INSERT, XK_Insert},
    {0x2E, 0x53, KEY_DELETE, XK_Delete},        {0x30, 0x0B, KEY_0, XK_0},
    {0x31, 0x02, KEY_1, XK_1},                  {0x39, 0x0A, KEY_9, XK_9},
    {0x41, 0x1E, KEY_A, XK_a},                  {0x48, 0x23, KEY_H, XK_h},
    {0x51, 0x10, KEY_Q, XK_q},                  {0x5A, 0x2C, KEY_Z, XK_z},
    {0x60, 0x52, KEY_KP0, XK_KP_0},             {0x67, 0x47, KEY_KP7, XK_KP_7},
    {0x6A, 0x37, KEY_KPASTERISK, XK_KP_Multiply}, {0x6F, 0x35, KEY_KPSLASH, XK_KP_Divide},
    {0x70, 0x3B, KEY_F1, XK_F1},                {0x79, 0x44, KEY_F10, XK_F10},
    {0x7A, 0x57, KEY_F11, XK_F11},              {0x7E, 0x66, KEY_F15, XK_F15},
    {0x87, 0x76, KEY_F24, XK_F24},              {0xBA, 0x27, KEY_SEMICOLON, XK_semicolon},
    {0xBB, 0x0D, KEY_EQUAL, XK_equal},          {0xBC, 0x33, KEY_COMMA, XK_comma},
    {0xBD, 0x0C, KEY_MINUS, XK_minus},          {0xBE, 0x34, KEY_DOT, XK_period},
    {0xBF, 0x35, KEY_SLASH, XK_slash},          {0xC0, 0x29, KEY_GRAVE, XK_grave},
    {0xDB, 0x1A, KEY_LEFTBRACE, XK_bracketleft}, {0xDC, 0x2B, KEY_BACKSLASH, XK_backslash},
    {0xDD, 0x1B, KEY_RIGHTBRACE, XK_bracketright}, {0xDE, 0x28, KEY_APOSTROPHE, XK_apostrophe},
    // Values that name no key: what the dead acute and circumflex send, and unused codes.
    {0xB4, 0, 0, 0},                            {0x5E, 0, 0, 0},
    {0x00, 0, 0, 0},                            {0xFF, 0, 0, 0},
};

// Scan codes carry no extended prefix, so Insert and keypad 0 both give 0x52, and the main and
// keypad slash both give 0x35; the Linux key and the keysym tell them apart. Generic Shift, Ctrl
// and Alt map as their left keys.
TEST(HostKeys, ScanCodesLinuxKeysAndKeysymsOfVirtualKeys) {
  for (const KeyCase& k : kKeys) {
    // int{} makes the trace print the key as a number, not as a character.
    SCOPED_TRACE(int{k.virtualKey});
    EXPECT_EQ(PcScanCode(k.virtualKey), k.scanCode);
    EXPECT_EQ(LinuxKeyCode(k.virtualKey), k.linuxKey);
    EXPECT_EQ(VirtualKeyToKeysym(k.virtualKey), k.keysym);
  }
  // 0x141 lies past the one-byte range of virtual keys and must give no scan code.
  EXPECT_EQ(PcScanCode(0x141), 0u);
}

// The keys the keyboard injector sends have a key on each host, but for Execute (no Linux
// key) and the dead acute and circumflex (no key anywhere).
TEST(HostKeys, InjectedKeysAreKnownEverywhere) {
  std::vector<std::uint8_t> keys = {0x08, 0x09, 0x0C, 0x0D, 0x10, 0x11, 0x12, 0x13, 0x1B,
                                    0x20, 0x29, 0x2C, 0x2D, 0x2E, 0x2F, 0xA0, 0xA1, 0xA2,
                                    0xA3, 0xA4, 0xA5, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF,
                                    0xC0, 0xDB, 0xDC, 0xDD, 0xDE};
  // The ranges add the navigation and arrow keys, the digits, the letters, and the keypad with F1
  // to F24.
  for (int k = 0x21; k <= 0x28; ++k) keys.push_back(static_cast<std::uint8_t>(k));
  for (int k = 0x30; k <= 0x39; ++k) keys.push_back(static_cast<std::uint8_t>(k));
  for (int k = 0x41; k <= 0x5A; ++k) keys.push_back(static_cast<std::uint8_t>(k));
  for (int k = 0x60; k <= 0x87; ++k) keys.push_back(static_cast<std::uint8_t>(k));
  for (std::uint8_t key : keys) {
    // A zero from either lookup would leave that host with nothing to send for the key.
    EXPECT_NE(LinuxKeyCode(key), 0) << int{key};
    EXPECT_NE(VirtualKeyToKeysym(key), 0u) << int{key};
  }
}


TEST(UinputInput, ReportsWhyItCannotCreateItsDevices) {
  const struct {
    const char* path;
    const char* reason;
  } cases[] = {
      {"/nonexistent/uinput", "/nonexistent/uinput could not be opened: "},
      {"/dev/null", "/dev/null could not create the Lanternix keyboard: "},  // not uinput
  };
  for (const auto& c : cases) {
    // Counting descriptors before and after checks that a failing Open closes whatever it opened;
    // /dev/null opens, and the failure comes only when creating the keyboard.
    const std::size_t before = OpenDescriptors();
    std::string problem;
    EXPECT_EQ(UinputInput::Open(problem, c.path), nullptr);
    // Only the start of the problem is fixed; the system's error text follows the colon.
    EXPECT_EQ(problem.rfind(c.reason, 0), 0u) << problem;
    EXPECT_EQ(OpenDescriptors(), before) << "a descriptor was left open";
  }
}

TEST(XTestInput, ReportsWhyItCannotReachTheDisplay) {
  const struct {
    XTestLibraries libraries;
    const char* display;
    const char* reason;
  } cases[] = {
      {{"libX11-absent.so.6", "libXtst.so.6"}, ":0", "libX11-absent.so.6 could not be loaded"},
      {{"libX11.so.6", "libXtst-absent.so.6"}, ":0", "libXtst-absent.so.6 could not be loaded"},
      {{}, ":64999", "the X display :64999 could not be opened"},
  };
  for (const auto& c : cases) {
    std::string problem;
    // With default-constructed libraries, the failure the last case expects is the unopenable
    // display :64999.
    EXPECT_EQ(XTestInput::Open(c.display, problem, c.libraries), nullptr);
    EXPECT_EQ(problem.rfind(c.reason, 0), 0u) << problem;
  }
}

}  // namespace
}  // namespace lanternix::platform
