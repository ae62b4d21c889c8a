#include "platform/linux/console_report.h"

#include <cstdio>
#include <string>

namespace lanternix::platform {

void ConsoleReport::Say(std::string_view text) {
  // One write of the whole note, so that notes from two threads do not mix.
  const std::string line = std::string(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace lanternix::platform
