#pragma once
#include <cstdint>

namespace lanternix::platform {

// What MapVirtualKeyW with map type 0 answers on a PC with a US keyboard: the key's set-1
// scan code, without the E0 prefix of the extended keys, the left-hand key's for a key that
// has two; 0 for a value that names no key.
std::uint8_t PcScanCode(std::uint32_t virtualKey);

// MapVirtualKeyW on that PC, for map type kMapVirtualKeyToScanCode alone: the key's scan code;
// 0 for every other map type.
std::uint32_t PcMapVirtualKey(std::uint32_t code, std::uint32_t mapType);

}  // namespace lanternix::platform
