#pragma once
// The program itself, run as a person or a service manager runs it: headless unless given an
// X display, with its settings store, data and home in a scratch folder of its own.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/scratch.h"

namespace lanternix::testing {

constexpr int kStartMs = 20000;  // generous for sanitizer builds on a busy machine

class ProgramRunner {
 public:
  std::vector<std::string> Environment();
  std::string StoreFile();

  struct Result {
    std::optional<int> status;
    std::string output;  // standard output and errors
  };
  // Runs the program with these arguments to its end.
  Result Run(std::vector<std::string> args);
  // Stores display and the virtual device, which every machine has, for the next start.
  void SetDisplay(int display);

  // The server running in the background; its output in Log(name).
  std::unique_ptr<ChildProcess> Start(const std::string& name);
  std::string Log(const std::string& name);
  // Waits until Log(name) holds text count times; false when it does not in time.
  bool WaitForLog(const std::string& name, const std::string& text, int count = 1);

 protected:
  Scratch scratch_;
  std::string display_;  // the X display the program finds; none: headless
  int runs_ = 0;
};

}  // namespace lanternix::testing
