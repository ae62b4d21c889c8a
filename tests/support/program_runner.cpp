#include "support/program_runner.h"

#include <gtest/gtest.h>

#include "support/server_harness.h"
#include "support/trace_file.h"

namespace lanternix::testing {

std::vector<std::string> ProgramRunner::Environment() {
  return {"XDG_CONFIG_HOME=" + (scratch_ / "config"), "XDG_DATA_HOME=" + (scratch_ / "data"),
          "HOME=" + scratch_.path(), "DISPLAY=" + display_,
          // GTK's accessibility bridge keeps D-Bus buffers to the end of the process, which
          // LeakSanitizer reports in sanitizer builds; nothing here needs it. A sanitizer
          // build of the program carries its own suppressions: none are given here.
          "NO_AT_BRIDGE=1", "TSAN_OPTIONS=halt_on_error=1"};
}

std::string ProgramRunner::StoreFile() { return scratch_ / "config/lanternix/Lanternix.reg"; }

ProgramRunner::Result ProgramRunner::Run(std::vector<std::string> args) {
  args.insert(args.begin(), LANTERNIX_PROGRAM);
  const std::string log = scratch_ / ("run" + std::to_string(++runs_) + ".log");
  ChildProcess child(args, Environment(), log);
  Result result{child.WaitForExit(kStartMs), {}};
  result.output = FileText(log);
  return result;
}

void ProgramRunner::SetDisplay(int display) {
  ASSERT_EQ(Run({"--set", "display=" + std::to_string(display), "device=virtual"}).status, 0);
}

std::unique_ptr<ChildProcess> ProgramRunner::Start(const std::string& name) {
  // In the scratch folder, where a switched-on trace goes.
  return std::make_unique<ChildProcess>(std::vector<std::string>{LANTERNIX_PROGRAM},
                                        Environment(), scratch_ / (name + ".log"), scratch_.path());
}

std::string ProgramRunner::Log(const std::string& name) {
  return FileText(scratch_ / (name + ".log"));
}

bool ProgramRunner::WaitForLog(const std::string& name, const std::string& text, int count) {
  return ServerHarness::WaitUntil(
      [&] {
        const std::string log = Log(name);
        int found = 0;
        for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
          ++found;
        }
        return found >= count;
      },
      kStartMs);
}

}  // namespace lanternix::testing
