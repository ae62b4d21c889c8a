#pragma once
// Keyboard and pointer input of this Windows session: each operation is the Win32 call of the
// same name, queued to whatever window has the focus.
#include "platform/input_device.h"

namespace lanternix::platform {

class Win32Input : public InputDevice {
 public:
  // Keys that sit apart from the numeric keypad on a PC keyboard (arrows, Home, Insert...)
  // are sent as extended keys, as their keyboard sends them: else Windows takes them for
  // the keypad keys with the same scan code.
  void KeybdEvent(std::uint8_t virtualKey, std::uint8_t scanCode, std::uint32_t flags) override;
  std::uint32_t MapVirtualKey(std::uint32_t code, std::uint32_t mapType) override;
  std::uint16_t GetAsyncKeyState(int virtualKey) override;
  // An absolute position is a move over the primary monitor; only the flags of the
  // interface are passed on.
  void MouseEvent(std::uint32_t flags, std::uint32_t dx, std::uint32_t dy) override;
};

}  // namespace lanternix::platform
