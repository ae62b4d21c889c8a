#pragma once
// The command line: the settings form's fields for machines with no display (--set), the
// settings in words (--settings), --help and --version. Anything else is a usage error.
#include <string>
#include <vector>

#include "platform/message_box.h"
#include "platform/registry.h"
#include "platform/report.h"

namespace lanternix::app {

struct Assignment {
  // a setting's --set name (app/settings_table.cpp)
  std::string field;
  std::string value;  // checked: the values of a list are spelt as the form spells them
};

struct CommandLine {
  enum class Action { kRun, kSet, kSettings, kHelp, kVersion, kUsageError };
  Action action = Action::kRun;
  std::vector<Assignment> assignments;
  std::string error;  // what is wrong, for kUsageError
};

// args without the program's name.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// "usage: ...", for a usage error.
std::string UsageLine();
// The usage line, what the program does and the fields, for --help.
std::string UsageText();
std::string VersionText();

enum class SetResult {
  kSaved,
  kNotSaved,  // the store could not be read whole, or a write failed
  kRefused,   // the settings would ask for a password that is no secret
};

// Fills a window-less settings form from the stored settings, puts the assignments into its
// controls (where the form's limits apply) and saves it as the form's Save button does,
// messages included; host values are saved beside. Says on standard output what was saved,
// through report why nothing was.
SetResult SetSettings(const std::vector<Assignment>& assignments, platform::Registry& registry,
                      platform::MessageBox& messageBox, platform::Report& report);

}  // namespace lanternix::app
