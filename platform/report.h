#pragma once
// Notes for the person who runs the program, in UTF-8: what is served, why serving stopped,
// what the program cannot do. A console build says them on standard error, where a service
// manager's journal keeps them; a build with no console keeps them where its user can look.
// Message boxes are for what must be answered; notes need no answer.
#include <string_view>

namespace lanternix::platform {

class Report {
 public:
  virtual ~Report() = default;
  // One note of one or more lines, without the last line's ending. Safe from any thread; a
  // note is never interleaved with another.
  virtual void Say(std::string_view text) = 0;
};

}  // namespace lanternix::platform
