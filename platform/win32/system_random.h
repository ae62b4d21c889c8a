#pragma once
#include "platform/random_source.h"

namespace lanternix::platform {

// The system's preferred generator (BCryptGenRandom).
class SystemRandom : public RandomSource {
 public:
  bool Fill(std::uint8_t* buffer, std::size_t length) override;
};

}  // namespace lanternix::platform
