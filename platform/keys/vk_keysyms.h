#pragma once
#include <cstdint>

namespace lanternix::platform {

// The X11 keysym of the key a virtual key names, on a US keyboard and without Shift
// (VK_A is XK_a, VK_OEM_1 is XK_semicolon; the generic modifiers are their left-hand keys);
// 0 when it names no key.
std::uint32_t VirtualKeyToKeysym(std::uint8_t virtualKey);

}  // namespace lanternix::platform
