#pragma once
// Ctrl-C, Ctrl-Break and the closing of the console as requests to stop. Windows runs the
// handler on a thread of its own, so the program can stop in its ordinary way.
#include <functional>

namespace lanternix::platform {

class ConsoleStop {
 public:
  // Runs onStop for each such request, until destroyed.
  explicit ConsoleStop(std::function<void()> onStop);
  ~ConsoleStop();
  ConsoleStop(const ConsoleStop&) = delete;
  ConsoleStop& operator=(const ConsoleStop&) = delete;
};

}  // namespace lanternix::platform
