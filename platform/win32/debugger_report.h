#pragma once
// Notes for whoever runs the program on Windows: to a debugger (OutputDebugString, which
// DebugView or Wine's debug channel show) and, when the program has a console or its output
// is redirected, to standard error as well.
#include "platform/report.h"

namespace lanternix::platform {

class DebuggerReport : public Report {
 public:
  void Say(std::string_view text) override;
};

// Where a program built for the desktop (no console of its own) writes its standard output and
// error when started from a console: that console, unless they are redirected already.
void UseParentConsole();

}  // namespace lanternix::platform
