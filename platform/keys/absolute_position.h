#pragma once
#include <algorithm>
#include <cstdint>

namespace lanternix::platform {

// The pixel an absolute pointer position (0..65535 across the screen) falls on: position
// k * 65536 / size is pixel k, a position between two such points goes to the nearer one,
// and positions past the last pixel stay on it.
inline int AbsoluteToPixel(std::uint32_t absolute, int size) {
  if (size <= 0) return 0;
  const std::uint64_t pixel = (std::uint64_t{absolute} * static_cast<unsigned>(size) + 32768) >> 16;
  return static_cast<int>(std::min<std::uint64_t>(pixel, static_cast<unsigned>(size - 1)));
}

}  // namespace lanternix::platform
