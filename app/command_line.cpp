#include "app/command_line.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>

#include "app/configuration.h"
#include "app/host_settings.h"
#include "app/settings_template.h"
#include "app/stored_settings.h"
#include "platform/memory_dialog.h"
#include "platform/text.h"
#include "server/rfb_server.h"

namespace lanternix::app {

namespace {

struct Field {
  const char* name;
  std::vector<const char*> choices;  // empty: text, a number or a folder
  int control = 0;                   // the form's edit of a text or number field
  std::size_t limit = 0;             // its character limit
  // The range of a number; a field whose max is 0 is no number.
  std::int32_t min = 0;
  std::int32_t max = 0;
};

// The highest display whose port (5900 + display) exists.
constexpr std::int32_t kMaxDisplay = 0xFFFF - server::kBasePort;
// Updates more often than this only burn the processor; less often than this the screen
// looks frozen.
constexpr std::int32_t kMinFreq = 10;
constexpr std::int32_t kMaxFreq = 60000;
// Each viewer holds a thread and a socket.
constexpr std::int32_t kMaxViewers = 10000;

const Field kFields[] = {
    {"name", {}, kIdName, kNameChars},
    {"display", {}, kIdDisplay, kDisplayChars, 0, kMaxDisplay},
    {"freq", {}, kIdFreq, kFreqChars, kMinFreq, kMaxFreq},
    {"encoding", {"Hextile", "Raw"}},
    {"security", {"None", "Pwd"}},
    {"pwd", {}, kIdPassword, kPasswordChars},
    {"log", {"on", "off"}},
    {"device", {"auto", "fbdev", "x11", "virtual"}},
    {"files", {}},
    {"maxviewers", {}, 0, 0, 1, kMaxViewers},
};

const Field* FindField(const std::string& name) {
  for (const Field& field : kFields) {
    if (name == field.name) return &field;
  }
  return nullptr;
}

bool SameLetters(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// The number in decimal digits alone, when it is in the field's range.
std::optional<std::int32_t> CheckNumber(const Field& field, const std::string& value) {
  constexpr std::size_t kMaxDigits = 9;  // below the overflow of an int32
  if (value.empty() || value.size() > kMaxDigits ||
      !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const std::int32_t number = std::stoi(value);
  if (number < field.min || number > field.max) return std::nullopt;
  return number;
}

// The value as the field spells it; nothing when the field does not take it.
std::optional<std::string> CheckValue(const Field& field, const std::string& value) {
  for (const char* choice : field.choices) {
    if (SameLetters(value, choice)) return std::string(choice);
  }
  if (!field.choices.empty()) return std::nullopt;
  if (field.max != 0) {
    const std::optional<std::int32_t> number = CheckNumber(field, value);
    if (!number) return std::nullopt;
    return std::to_string(*number);
  }
  if (field.control != 0) {
    // Typed into the form: text.
    if (!platform::WideFromUtf8(value)) return std::nullopt;
    return value;
  }
  // The folder of the device's files: absolute, so it does not depend on where we start.
  if (!value.empty() && value[0] != '/') return std::nullopt;
  return value;
}

std::string Describe(const Field& field) {
  if (field.max != 0) {
    return "a number from " + std::to_string(field.min) + " to " + std::to_string(field.max);
  }
  if (field.choices.empty()) {
    if (field.control != 0) return "text, up to " + std::to_string(field.limit) + " characters";
    return "an absolute folder, or empty for the default";
  }
  std::string text;
  for (const char* choice : field.choices) text += (text.empty() ? "" : " | ") + std::string(choice);
  return text;
}

int ChoiceIndex(const Field& field, const std::string& value) {
  for (std::size_t i = 0; i < field.choices.size(); ++i) {
    if (value == field.choices[i]) return static_cast<int>(i);
  }
  return platform::kNoSelection;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  auto usageError = [&line](std::string error) {
    line.action = CommandLine::Action::kUsageError;
    line.error = std::move(error);
    line.assignments.clear();
    return line;
  };
  if (args.empty()) return line;
  const std::string& first = args[0];
  const struct {
    const char* option;
    CommandLine::Action action;
  } alone[] = {{"--help", CommandLine::Action::kHelp},
               {"-h", CommandLine::Action::kHelp},
               {"--version", CommandLine::Action::kVersion},
               {"--settings", CommandLine::Action::kSettings}};
  for (const auto& option : alone) {
    if (first != option.option) continue;
    if (args.size() > 1)
      return usageError(first + " takes nothing after it, not '" + args[1] + "'");
    line.action = option.action;
    return line;
  }
  if (first == "--set") {
    if (args.size() == 1) return usageError("--set needs at least one FIELD=VALUE");
    line.action = CommandLine::Action::kSet;
    for (std::size_t i = 1; i < args.size(); ++i) {
      const std::size_t equals = args[i].find('=');
      if (equals == std::string::npos) return usageError("'" + args[i] + "' is not FIELD=VALUE");
      const std::string name = args[i].substr(0, equals);
      const Field* field = FindField(name);
      if (field == nullptr) return usageError("there is no field '" + name + "'");
      std::optional<std::string> value = CheckValue(*field, args[i].substr(equals + 1));
      if (!value) return usageError(name + " takes " + Describe(*field));
      line.assignments.push_back({name, *value});
    }
  } else {
    return usageError("'" + first + "' is not understood");
  }
  return line;
}

std::string UsageLine() {
  return "usage: lanternix [--set FIELD=VALUE... | --settings | --help | --version]\n";
}

std::string UsageText() {
  std::string text =
      UsageLine() +
      "Without options, serves this machine's screen until Ctrl-C or the settings' Shutdown.\n"
      "Fields of --set:\n";
  for (const Field& field : kFields) {
    std::string name = field.name;
    name.resize(11, ' ');
    text += "  " + name + Describe(field) + "\n";
  }
  return text;
}

std::string VersionText() {
  return "lanternix " + std::to_string(server::kServerVersionMajor) + "." +
         std::to_string(server::kServerVersionMinor) + "." +
         std::to_string(server::kServerVersionBuild) + "." +
         std::to_string(server::kServerVersionRevision) + "\n";
}

SetResult SetSettings(const std::vector<Assignment>& assignments, platform::Registry& registry,
                      platform::MessageBox& messageBox) {
  StoredSettings stored = LoadSettings(registry);
  if (!stored.damage.empty()) {
    std::fprintf(stderr,
                 "Lanternix: %s.\nNothing is saved over settings that could not be read: "
                 "mend the file, or remove it to start again from the built-in settings.\n",
                 stored.damage.c_str());
    return SetResult::kNotSaved;
  }
  server::ServerConfig& config = stored.config;
  HostSettings& host = stored.host;
  bool hostChanged = false;

  platform::MemoryDialog form(SettingsDialogTemplate());
  FillSettingsDialog(config, form);
  for (const Assignment& assignment : assignments) {
    const Field& field = *FindField(assignment.field);
    if (field.control != 0) {
      const std::wstring text = *platform::WideFromUtf8(assignment.value);
      if (text.size() > field.limit) {
        std::fprintf(stderr, "Lanternix: %s keeps its first %zu characters.\n", field.name,
                     field.limit);
      }
      form.SetText(field.control, text);
    } else if (assignment.field == "encoding") {
      form.SetSelection(kIdEncoding, ChoiceIndex(field, assignment.value));
    } else if (assignment.field == "security") {
      form.SetSelection(kIdSecurity, ChoiceIndex(field, assignment.value));
    } else if (assignment.field == "log") {
      config.log = assignment.value == "on";
    } else {
      (assignment.field == "device" ? host.device
       : assignment.field == "files" ? host.files
                                     : host.maxViewers) = assignment.value;
      hostChanged = true;
    }
  }
  ReadSettingsDialog(form, config);
  if (const Exposure exposure = PasswordExposure(config);
      exposure == Exposure::kEmptyPassword || exposure == Exposure::kBuiltInPassword) {
    std::fprintf(stderr, "lanternix: security Pwd needs a password of your own (pwd=...): %s.\n",
                 exposure == Exposure::kEmptyPassword
                     ? "an empty one lets anyone in"
                     : "the built-in one is printed in the documentation");
    return SetResult::kRefused;
  }
  if (!StoreConfiguration(config, registry, messageBox)) return SetResult::kNotSaved;
  if (hostChanged && !SaveHostSettings(host, registry, messageBox)) return SetResult::kNotSaved;
  std::printf("Lanternix: settings saved in %s; they take effect at the next start.\n",
              registry.Location(kSettingsKey).c_str());
  return SetResult::kSaved;
}

}  // namespace lanternix::app
