#pragma once
// How many descriptors this process holds open, to see that something released its own.
#include <cstddef>

namespace lanternix::testing {

std::size_t OpenDescriptors();

}  // namespace lanternix::testing
