#pragma once
// A Windows session for a test: Wine in a prefix of its own on an Xvfb of its own, showing
// the Windows build's input_window over the whole screen, and screen_probe run beside it.
// The test programs are those of the Windows build whose lanternix.exe LANTERNIX_WINDOWS_EXE
// names (see support/wine.h).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/scratch.h"
#include "support/xvfb_server.h"

namespace lanternix::testing {

class WindowsDesktop {
 public:
  // What this machine lacks to run one (wine64, Xvfb, the Windows test programs), or empty.
  static std::string Missing();

  // Starts Xvfb at this size with 16 bits per pixel, and the window; Problem() says what
  // failed when the window did not report ready.
  WindowsDesktop(int width, int height);
  // Ends the window and every Wine process of the prefix.
  ~WindowsDesktop();
  WindowsDesktop(const WindowsDesktop&) = delete;
  WindowsDesktop& operator=(const WindowsDesktop&) = delete;

  const std::string& Problem() const { return problem_; }

  // screen_probe with these arguments: its output when it ends with status 0.
  std::optional<std::string> Probe(const std::vector<std::string>& args);
  // How many lines input_window has recorded after its "ready" line.
  std::size_t EventCount() const;
  // The recorded lines from the one numbered from (0 follows "ready") that keep takes, once
  // there are count of them or the wait is over.
  std::vector<std::string> Events(std::size_t from, std::size_t count,
                                  const std::function<bool(const std::string&)>& keep);
  const Scratch& scratch() const { return scratch_; }

 private:
  std::vector<std::string> Environment() const;
  std::vector<std::string> Lines() const;

  Scratch scratch_;
  std::unique_ptr<XvfbServer> xvfb_;
  std::unique_ptr<ChildProcess> window_;
  std::string problem_;
};

}  // namespace lanternix::testing
