#pragma once
// An Xvfb X server of its own for one test or benchmark, on a free display from :120 to :199
// (clear of those other tests pick) or in LANTERNIX_XVFB_DISPLAYS, stopped and reaped on
// destruction.
#include <memory>
#include <string>

#include "support/child_process.h"

namespace lanternix::testing {

class XvfbServer {
 public:
  // Starts Xvfb with one screen of this size and depth and waits until it serves. Running()
  // says whether it does; Problem() says why not.
  XvfbServer(int width, int height, int depth);
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  // Whether an Xvfb program is on the search path.
  static bool Installed();

  bool Running() const { return server_ != nullptr; }
  const std::string& Problem() const { return problem_; }
  // The display's name, e.g. ":120".
  const std::string& Display() const { return display_; }

  // Stops the server at once, as a crash would.
  void Kill() { server_.reset(); }

 private:
  // Starts Xvfb on display n; true once it serves, false when it ended or did not answer.
  bool StartOn(int n, int width, int height, int depth);

  std::unique_ptr<ChildProcess> server_;
  std::string display_;
  std::string problem_;
};

}  // namespace lanternix::testing
