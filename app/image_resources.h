#pragma once
// The program's pictures (PNG files built into it), by resource id.
#include <cstdint>
#include <span>

namespace lanternix::app {

// The PNG bytes of the picture; empty when there is none of that id.
std::span<const std::uint8_t> FindImage(int id);

}  // namespace lanternix::app
