#pragma once
// Random bytes that are the same on every run, so that a fuzzer's input replays exactly:
// byte i of every fill is i * 37.
#include <cstddef>
#include <cstdint>

#include "platform/random_source.h"

namespace lanternix::fuzz {

class CountingRandom : public platform::RandomSource {
 public:
  bool Fill(std::uint8_t* buffer, std::size_t length) override {
    for (std::size_t i = 0; i < length; ++i) buffer[i] = static_cast<std::uint8_t>(i * 37);
    return true;
  }
};

}  // namespace lanternix::fuzz
