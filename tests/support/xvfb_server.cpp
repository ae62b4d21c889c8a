#include "support/xvfb_server.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace lanternix::testing {

namespace {

constexpr int kStartTimeoutMs = 15000;

struct DisplayRange {
  int first = 120;
  int last = 199;
};

// The displays this run may take: LANTERNIX_XVFB_DISPLAYS ("74-79") on a machine whose X
// servers are shared out, else those clear of what other tests pick.
DisplayRange Displays() {
  DisplayRange range;
  const char* given = std::getenv("LANTERNIX_XVFB_DISPLAYS");
  int first = 0, last = 0;
  if (given != nullptr && std::sscanf(given, "%d-%d", &first, &last) == 2 && first >= 0 &&
      first <= last) {
    range = {first, last};
  }
  return range;
}

bool DisplayTaken(int n) {
  const std::string number = std::to_string(n);
  return std::filesystem::exists("/tmp/.X11-unix/X" + number) ||
         std::filesystem::exists("/tmp/.X" + number + "-lock");
}

}  // namespace

bool XvfbServer::Installed() { return testing::Installed("Xvfb"); }

XvfbServer::XvfbServer(int width, int height, int depth) {
  if (!Installed()) {
    problem_ = "Xvfb is not installed";
    return;
  }
  // Each start begins its search at a display of its own, not the lowest free one: a display
  // that a test has just ended must not be served again at once by a test running beside it,
  // whose screen the first test's server would then reach.
  static std::atomic<int> starts{0};
  const DisplayRange range = Displays();
  const int count = range.last - range.first + 1;
  const int first = static_cast<int>((::getpid() * 31 + starts++ * 7) % count);
  for (int i = 0; i < count; ++i) {
    const int n = range.first + (first + i) % count;
    if (!DisplayTaken(n) && StartOn(n, width, height, depth)) return;
  }
  if (problem_.empty()) problem_ = "no free display for Xvfb";
}

bool XvfbServer::StartOn(int n, int width, int height, int depth) {
  const std::string display = ":" + std::to_string(n);
  const std::string screen =
      std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
  // -noreset: what a test set on the root window stays when its last client goes.
  // -displayfd 1: the display number comes on standard output once it serves; the output
  // ends instead when it cannot (the display was taken).
  auto server = std::make_unique<ChildProcess>(std::vector<std::string>{
      "Xvfb", display, "-screen", "0", screen, "-nolisten", "tcp", "-noreset", "-displayfd", "1"});
  if (!server->ReadLine(kStartTimeoutMs)) {
    problem_ = "Xvfb did not start on " + display;
    return false;
  }
  server_ = std::move(server);
  display_ = display;
  problem_.clear();
  return true;
}

}  // namespace lanternix::testing
