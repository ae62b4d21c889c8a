#pragma once
// Ctrl-C and SIGTERM as requests to stop, taken on a thread of their own so that the program
// can stop in its ordinary way instead of inside a signal handler.
#include <atomic>
#include <functional>
#include <thread>

namespace lanternix::platform {

// Blocks SIGINT and SIGTERM in this thread and so in every thread started after it: call it
// before any other thread starts.
void BlockStopSignals();

class StopSignals {
 public:
  // Runs onSignal on a thread of its own for each SIGINT or SIGTERM, until destroyed.
  explicit StopSignals(std::function<void()> onSignal);
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  std::atomic<bool> ending_{false};
  std::thread watcher_;
};

}  // namespace lanternix::platform
