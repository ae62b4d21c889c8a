#pragma once
// A temporary folder for a test's files. It is kept, and named on the test's output, when the
// test fails, so that what is in it can be looked at; otherwise it goes with everything in it.
#include <string>

namespace lanternix::testing {

class Scratch {
 public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // Where a screenshot goes: the folder LANTERNIX_SCREENSHOT_DIR names, when a person asked
  // for them there, else this one.
  std::string ScreenshotPath(const std::string& name) const;

 private:
  std::string path_;
};

}  // namespace lanternix::testing
