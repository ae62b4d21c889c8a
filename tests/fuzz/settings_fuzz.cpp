// The settings' two ways in from outside. An input whose first byte is even is a settings
// store file: it is parsed, what was read is written out and parsed again (which must give
// the same entries and no problem), and the device's and the host's settings are loaded from
// it. An odd first byte makes the rest a command line, one argument a line. Beyond running
// clean: the problem report stays capped, and every value --set accepts is one its field
// documents.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/configuration.h"
#include "app/host_settings.h"
#include "app/stored_settings.h"
#include "fakes/memory_registry.h"
#include "platform/linux/registry_file.h"
#include "platform/text.h"

using namespace lanternix;

namespace {

// Longer than any problem line the parser writes: a line number and a short phrase.
constexpr std::size_t kLongestProblem = 120;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

bool SameEntries(const platform::RegistryFile& a, const platform::RegistryFile& b) {
  if (a.keyPath != b.keyPath || a.entries.size() != b.entries.size()) return false;
  for (std::size_t i = 0; i < a.entries.size(); ++i) {
    const auto& x = a.entries[i];
    const auto& y = b.entries[i];
    if (x.name != y.name || x.value.type != y.value.type || x.value.data != y.value.data) {
      return false;
    }
  }
  return true;
}

void FuzzStoreFile(std::string_view text) {
  const platform::ParsedRegistryFile parsed = platform::ParseRegistryFile(text);
  if (parsed.problems.size() > platform::kListedProblems) Fail("problem list not capped");
  for (const std::string& problem : parsed.problems) {
    if (problem.size() > kLongestProblem) Fail("a problem line grows with the input");
  }
  if (parsed.unlistedProblems != 0 && parsed.problems.size() != platform::kListedProblems) {
    Fail("problems counted but not listed");
  }

  const platform::ParsedRegistryFile again =
      platform::ParseRegistryFile(platform::FormatRegistryFile(parsed.file));
  if (!again.problems.empty()) Fail("a written file does not read back cleanly");
  if (!SameEntries(parsed.file, again.file)) Fail("a written file reads back different");

  // The same entries as both keys' stored values: every loader must take whatever bytes.
  testing::MemoryRegistry registry;
  for (const std::wstring& key : {std::wstring(app::kSettingsKey), std::wstring(app::kHostKey)}) {
    for (const auto& entry : parsed.file.entries) registry.keys[key][entry.name] = entry.value;
  }
  app::LoadSettings(registry);
}

// What each field's help says it takes.
bool Documented(const app::Assignment& assignment) {
  const std::string& field = assignment.field;
  const std::string& value = assignment.value;
  const auto number = [&value](long min, long max) {
    if (value.empty() || value.size() > 9) return false;
    for (char c : value) {
      if (c < '0' || c > '9') return false;
    }
    const long n = std::stol(value);
    return n >= min && n <= max && std::to_string(n) == value;
  };
  const auto oneOf = [&value](std::initializer_list<const char*> choices) {
    for (const char* choice : choices) {
      if (value == choice) return true;
    }
    return false;
  };
  if (field == "display") return number(0, 65535 - 5900);
  if (field == "freq") return number(10, 60000);
  if (field == "maxviewers") return number(1, 10000);
  if (field == "encoding") return oneOf({"Hextile", "Raw"});
  if (field == "security") return oneOf({"None", "Pwd"});
  if (field == "log") return oneOf({"on", "off"});
  if (field == "device") return oneOf({"auto", "fbdev", "x11", "virtual"});
  if (field == "ftdialect") return oneOf({"device", "java"});
  if (field == "httpport") return number(0, 65535);
  if (field == "tlscert" || field == "tlskey") return value.empty() || value[0] == '/';
  if (field == "name" || field == "pwd") return platform::WideFromUtf8(value).has_value();
  if (field == "files") return value.empty() || value[0] == '/';
  return false;
}

void FuzzCommandLine(std::string_view text) {
  std::vector<std::string> args;
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    args.emplace_back(text.substr(0, newline));
    if (newline == std::string_view::npos) break;
    text.remove_prefix(newline + 1);
  }
  const app::CommandLine line = app::ParseCommandLine(args);
  if (line.action == app::CommandLine::Action::kUsageError) {
    if (line.error.empty() || !line.assignments.empty()) Fail("a usage error without its why");
    return;
  }
  if (line.action != app::CommandLine::Action::kSet) {
    if (!line.assignments.empty()) Fail("assignments outside --set");
    return;
  }
  if (line.assignments.size() + 1 != args.size()) Fail("an argument of --set went missing");
  for (const app::Assignment& assignment : line.assignments) {
    if (!Documented(assignment)) Fail("--set took a value its field does not document");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] % 2 == 0) {
    FuzzStoreFile(text);
  } else {
    FuzzCommandLine(text);
  }
  return 0;
}
