#pragma once
// Turns a viewer's key events (X11 keysyms) into virtual-key events on the device.
#include <cstdint>

#include "platform/input_device.h"

namespace lanternix::input {

class KeyboardInjector {
 public:
  explicit KeyboardInjector(platform::InputDevice& device) : device_(device) {}

  // A keysym with a key of its own is sent as that key alone. A character 0x20 to 0x7F is
  // sent as its US-layout key with Shift forced to the state the character needs (inverted
  // while Caps Lock is held; a held right Shift let go meanwhile), Ctrl and Alt set as it
  // needs unless already down, and all of them put back as they were afterwards. Anything
  // else is dropped.
  void InjectKey(std::uint32_t keysym, bool down);

 private:
  bool IsDown(std::uint8_t virtualKey);

  platform::InputDevice& device_;
};

}  // namespace lanternix::input
