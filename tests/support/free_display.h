#pragma once
// A loopback port nobody listens on just now, and a display number whose port (5900 + display)
// is such a port.
#include <cstdint>

namespace lanternix::testing {

std::uint16_t FreePort();
int FreeDisplay();

}  // namespace lanternix::testing
