/*
 * Turns a parsed command line into an exit code for the actions that never start the server.
 * AnswerAtOnce covers the actions that need no settings store, and AnswerFromStore covers those
 * that read or write it. Each returns nothing when the line should run the program. So main calls
 * AnswerAtOnce first, then opens the store and calls AnswerFromStore, and runs the program only
 * when both return nothing.
 */
#include "app/command_actions.h"

#include <cstdio>

#include "app/settings_report.h"
#include "app/stored_settings.h"

namespace lanternix::app {

namespace {

using Action = CommandLine::Action;

int ShowSettings(platform::Registry& registry, platform::Report& report,
                 const std::string& defaultFiles) {
  const StoredSettings stored = LoadSettings(registry);
  std::fputs(DescribeSettings(stored.config, stored.host, registry, defaultFiles).c_str(), stdout);
  // The settings are printed even when the store is damaged; exit code 1 then tells a script that
  // what was printed is not what will be served.
  if (stored.damage.empty()) return 0;
  report.Say("Lanternix: " + stored.damage +
             "; nothing is served with these settings until it is mended.");
  return 1;
}

}  // namespace

std::optional<int> AnswerAtOnce(const CommandLine& line, platform::Report& report) {
  switch (line.action) {
    case Action::kHelp:
      std::fputs(UsageText().c_str(), stdout);
      return 0;
    case Action::kVersion:
      std::fputs(VersionText().c_str(), stdout);
      return 0;
    case Action::kUsageError:
      report.Say("lanternix: " + line.error + "\n" + UsageLine() +
                 "(lanternix --help lists the fields)");
      return 2;
    default:
      return std::nullopt;
  }
}

std::optional<int> AnswerFromStore(const CommandLine& line, platform::Registry& registry,
                                   platform::MessageBox& messageBox, platform::Report& report,
                                   const std::string& defaultFiles) {
  if (line.action == Action::kSettings) return ShowSettings(registry, report, defaultFiles);
  if (line.action != Action::kSet) return std::nullopt;
  // The three results map to exit codes 0, 1 and 2, as the header lists them for --set.
  switch (SetSettings(line.assignments, registry, messageBox, report)) {
    case SetResult::kSaved:
      return 0;
    case SetResult::kNotSaved:
      return 1;
    case SetResult::kRefused:
      return 2;
  }
  // Reached only if SetSettings returns a value the switch does not list.
  return 1;
}

}  // namespace lanternix::app
