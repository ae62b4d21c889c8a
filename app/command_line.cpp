#include "app/command_line.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>

#include "app/configuration.h"
#include "app/host_settings.h"
#include "app/settings_template.h"
#include "platform/memory_dialog.h"
#include "platform/text.h"
#include "server/rfb_server.h"

namespace lanternix::app {

namespace {

struct Field {
  const char* name;
  std::vector<const char*> choices;  // empty: any text
  int control = 0;                   // the form's edit of a text field
  std::size_t limit = 0;             // its character limit
};

const Field kFields[] = {
    {"name", {}, kIdName, kNameChars},
    {"display", {}, kIdDisplay, kDisplayChars},
    {"freq", {}, kIdFreq, kFreqChars},
    {"encoding", {"Hextile", "Raw"}},
    {"security", {"None", "Pwd"}},
    {"pwd", {}, kIdPassword, kPasswordChars},
    {"log", {"on", "off"}},
    {"device", {"auto", "fbdev", "x11", "virtual"}},
    {"files", {}},
    {"maxviewers", {}},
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

// The value as the field spells it; nothing when the field does not take it.
std::optional<std::string> CheckValue(const Field& field, const std::string& value) {
  for (const char* choice : field.choices) {
    if (SameLetters(value, choice)) return std::string(choice);
  }
  if (!field.choices.empty()) return std::nullopt;
  if (field.control != 0) {
    // Typed into the form: text.
    if (!platform::WideFromUtf8(value)) return std::nullopt;
    return value;
  }
  if (std::string(field.name) == "maxviewers") {
    const bool number = !value.empty() && value.size() <= 6 &&
                        std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!number || std::stoi(value) < 1) return std::nullopt;
    return value;
  }
  // The folder of the device's files: absolute, so it does not depend on where we start.
  if (!value.empty() && value[0] != '/') return std::nullopt;
  return value;
}

std::string Describe(const Field& field) {
  if (field.choices.empty()) {
    if (field.control != 0) return "text";
    if (std::string(field.name) == "maxviewers") return "a number from 1";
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
  if (args.size() == 1 && (first == "--help" || first == "-h")) {
    line.action = CommandLine::Action::kHelp;
  } else if (args.size() == 1 && first == "--version") {
    line.action = CommandLine::Action::kVersion;
  } else if (args.size() == 1 && first == "--settings") {
    line.action = CommandLine::Action::kSettings;
  } else if (first == "--set") {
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

bool SetSettings(const std::vector<Assignment>& assignments, platform::Registry& registry,
                 platform::MessageBox& messageBox) {
  server::ServerConfig config;
  if (!LoadConfiguration(registry, config)) ApplyDefaults(config);
  HostSettings host = LoadHostSettings(registry);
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
  if (!SaveConfiguration(form, config, registry, messageBox)) return false;
  if (hostChanged && !SaveHostSettings(host, registry, messageBox)) return false;
  std::printf("Lanternix: settings saved in %s; they take effect at the next start.\n",
              registry.Location(kSettingsKey).c_str());
  return true;
}

}  // namespace lanternix::app
