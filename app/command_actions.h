#pragma once
// What every entry point does with a command line that does not run the program.
#include <optional>
#include <string>

#include "app/command_line.h"
#include "platform/message_box.h"
#include "platform/registry.h"
#include "platform/report.h"

namespace lanternix::app {

// --help, --version and a usage error, answered before any store is opened: the exit code;
// nothing for the other actions.
std::optional<int> AnswerAtOnce(const CommandLine& line, platform::Report& report);

// --settings (1 when the store could not be read whole) and --set (0 saved, 1 not saved,
// 2 refused): the exit code; nothing when the line runs the program. defaultFiles is the
// folder served while the "files" value is empty.
std::optional<int> AnswerFromStore(const CommandLine& line, platform::Registry& registry,
                                   platform::MessageBox& messageBox, platform::Report& report,
                                   const std::string& defaultFiles);

}  // namespace lanternix::app
