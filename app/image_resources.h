#pragma once
// The program's pictures (PNG files built into it), by resource id.
#include <cstdint>
#include <span>
#include <vector>

namespace lanternix::app {

// The PNG bytes of the picture, one entry per size it is drawn at (an icon may have several),
// its main size first; empty when there is none of that id.
std::vector<std::span<const std::uint8_t>> FindImage(int id);

}  // namespace lanternix::app
