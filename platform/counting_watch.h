#pragma once
// A watch over a count that moves on whenever the screen may have been drawn into.
#include <cstdint>
#include <functional>

#include "platform/screen_changes.h"

namespace lanternix::platform {

class CountingWatch : public ScreenChangeWatch {
 public:
  // Gives the count now; false when it cannot be had, which counts as a change.
  using ReadCount = std::function<bool(std::uint64_t& count)>;
  explicit CountingWatch(ReadCount read) : read_(std::move(read)) {}

  bool MayHaveChanged() override {
    std::uint64_t count = 0;
    const bool known = read_(count);
    const bool changed = !known || !seen_ || count != seenCount_;
    seen_ = known;
    seenCount_ = count;
    return changed;
  }

 private:
  ReadCount read_;
  bool seen_ = false;
  std::uint64_t seenCount_ = 0;
};

}  // namespace lanternix::platform
