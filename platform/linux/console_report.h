#pragma once
// Notes on standard error, a line each.
#include "platform/report.h"

namespace lanternix::platform {

class ConsoleReport : public Report {
 public:
  void Say(std::string_view text) override;
};

}  // namespace lanternix::platform
