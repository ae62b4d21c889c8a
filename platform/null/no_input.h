#pragma once
// The input of a host whose keyboard and pointer cannot be reached: events go nowhere and
// every key reads as up.
#include "platform/input_device.h"
#include "platform/keys/pc_scan_codes.h"

namespace lanternix::platform {

class NoInput final : public InputDevice {
 public:
  void KeybdEvent(std::uint8_t, std::uint8_t, std::uint32_t) override {}
  std::uint32_t MapVirtualKey(std::uint32_t code, std::uint32_t mapType) override {
    return PcMapVirtualKey(code, mapType);
  }
  std::uint16_t GetAsyncKeyState(int) override { return 0; }
  void MouseEvent(std::uint32_t, std::uint32_t, std::uint32_t) override {}
};

}  // namespace lanternix::platform
