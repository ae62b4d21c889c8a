#pragma once
#include <cstdint>

namespace lanternix::platform {

// The character a key press types on a US keyboard with Num Lock on, or 0 when the key
// types none. Caps Lock changes letters only.
char32_t UsLayoutCharacter(std::uint8_t virtualKey, bool shift, bool capsLock);

}  // namespace lanternix::platform
