#pragma once
#include <cstdint>

namespace lanternix::platform {

// The Linux input key code (KEY_*) of the key a virtual key names on a US keyboard; the
// generic modifiers are their left-hand keys. 0 when it names no key.
std::uint16_t LinuxKeyCode(std::uint8_t virtualKey);

}  // namespace lanternix::platform
