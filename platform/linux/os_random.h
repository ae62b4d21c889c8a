#pragma once
// RandomSource backed by the kernel's random source (getrandom(2)).
#include "platform/random_source.h"

namespace lanternix::platform {

class OsRandom : public RandomSource {
 public:
  // Loops over short reads and EINTR; false when getrandom fails otherwise.
  bool Fill(std::uint8_t* buffer, std::size_t length) override;
};

}  // namespace lanternix::platform
