/*
 * Parses the arguments after the program's name into one action and, for --set, a list of checked
 * FIELD=VALUE assignments. The first argument picks the action, and any problem turns the whole
 * line into a usage error that carries its message. Each value is checked against its row in the
 * settings table: list choices without regard to case, numbers against the row's range, typed text
 * for conversion from UTF-8, and paths for being absolute. SetSettings then replays the
 * assignments through a window-less copy of the settings form, so the form's own reading, limits
 * and saving apply. It refuses a result whose password is empty or the built-in one.
 */
#include "app/command_line.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "app/configuration.h"
#include "app/settings_table.h"
#include "app/settings_template.h"
#include "app/stored_settings.h"
#include "platform/memory_dialog.h"
#include "platform/text.h"
#include "server/version.h"

namespace lanternix::app {

namespace {

// Compares without regard to case, and only strings of equal length: std::equal over two ranges is
// false when the lengths differ, so "abc" never matches "ABCD".
bool SameLetters(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// The number in decimal digits alone, when it is in the field's range.
std::optional<std::int32_t> CheckNumber(const SettingRow& field, const std::string& value) {
  constexpr std::size_t kMaxDigits = 9;  // below the overflow of an int32
  if (value.empty() || value.size() > kMaxDigits ||
      !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // At most nine decimal digits, so the largest value is 999999999 and stoi cannot go out of
  // range; leading zeros drop, so "0042" becomes 42.
  const std::int32_t number = std::stoi(value);
  if (number < field.min || number > field.max) return std::nullopt;
  return number;
}

// The value as the field spells it; nothing when the field does not take it.
std::optional<std::string> CheckValue(const SettingRow& field, const std::string& value) {
  // The value comes back spelt exactly as the table spells the choice, so the store always holds
  // one spelling whatever case was typed.
  for (const char* choice : field.choices) {
    if (SameLetters(value, choice)) return std::string(choice);
  }
  // A field with choices takes nothing else, not even a number.
  if (!field.choices.empty()) return std::nullopt;
  if (field.IsNumber()) {
    const std::optional<std::int32_t> number = CheckNumber(field, value);
    if (!number) return std::nullopt;
    // Rebuilt from the number so the stored text is plain, e.g. "007" is stored as "7".
    return std::to_string(*number);
  }
  if (field.IsTyped()) {
    // Only the conversion to wide text is checked here; length is not, because SetSettings lets
    // the form's limit cut the text and says so.
    if (!platform::WideFromUtf8(value)) return std::nullopt;
    return value;
  }
  // A folder or file: absolute, so it does not depend on where we start ("/srv/files" on
  // Linux, "C:\\files" or "\\\\server\\share" on Windows).
  if (!value.empty() && !std::filesystem::path(value).is_absolute()) return std::nullopt;
  // An empty value passes for a folder or file field and, as Describe says, means the default.
  return value;
}

// Text for --help and for usage errors; a row's own "what" text wins over the generated one.
std::string Describe(const SettingRow& field) {
  if (field.what != nullptr) return field.what;
  if (field.IsNumber()) {
    return "a number from " + std::to_string(field.min) + " to " + std::to_string(field.max);
  }
  if (field.choices.empty()) {
    if (field.IsTyped()) return "text, up to " + std::to_string(field.limit) + " characters";
    return "an absolute folder, or empty for the default";
  }
  std::string text;
  // Choices are joined with " | ", e.g. choices a, b and c give "a | b | c".
  for (const char* choice : field.choices) text += (text.empty() ? "" : " | ") + std::string(choice);
  return text;
}

// An exact match is enough because CheckValue already returned the table's spelling; any other
// value gives kNoSelection.
int ChoiceIndex(const SettingRow& field, const std::string& value) {
  for (std::size_t i = 0; i < field.choices.size(); ++i) {
    if (value == field.choices[i]) return static_cast<int>(i);
  }
  return platform::kNoSelection;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  // Every error returns through this lambda, so assignments gathered before the bad argument are
  // dropped and the line carries only the error.
  auto usageError = [&line](std::string error) {
    line.action = CommandLine::Action::kUsageError;
    line.error = std::move(error);
    line.assignments.clear();
    return line;
  };
  // No arguments keep the default kRun action, which runs the program.
  if (args.empty()) return line;
  const std::string& first = args[0];
  const struct {
    const char* option;
    CommandLine::Action action;
  } alone[] = {{"--help", CommandLine::Action::kHelp},
               {"-h", CommandLine::Action::kHelp},
               {"--version", CommandLine::Action::kVersion},
               {"--settings", CommandLine::Action::kSettings}};
  // These options must stand alone, so "--help x" is a usage error.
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
    // The first bad assignment stops parsing, and later ones are not checked. Only the first '='
    // splits, so a value may itself contain '='.
    for (std::size_t i = 1; i < args.size(); ++i) {
      const std::size_t equals = args[i].find('=');
      if (equals == std::string::npos) return usageError("'" + args[i] + "' is not FIELD=VALUE");
      const std::string name = args[i].substr(0, equals);
      const SettingRow* field = FindSetting(name);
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
  for (const SettingRow& field : SettingRows()) {
    std::string name = field.name;
    // resize pads shorter names with spaces to 11 characters so the descriptions line up in one
    // column.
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
                      platform::MessageBox& messageBox, platform::Report& report) {
  // Starts from what is stored, so fields not assigned keep their saved values.
  StoredSettings stored = LoadSettings(registry);
  if (!stored.damage.empty()) {
    report.Say("Lanternix: " + stored.damage +
               ".\nNothing is saved over settings that could not be read: mend the file, or "
               "remove it to start again from the built-in settings.");
    return SetResult::kNotSaved;
  }
  server::ServerConfig& config = stored.config;
  bool hostChanged = false;

  // Built from the settings dialog's template and filled from config first, so controls no
  // assignment touches read back unchanged.
  platform::MemoryDialog form(SettingsDialogTemplate());
  FillSettingsDialog(config, form);
  for (const Assignment& assignment : assignments) {
    // No null check is needed, since ParseCommandLine keeps only names FindSetting found.
    const SettingRow& field = *FindSetting(assignment.field);
    // Rows with their own assign function write straight into stored. Only a host row sets
    // hostChanged, which decides whether the host key is written.
    if (field.assign) {
      field.assign(field, stored, assignment.value);
      hostChanged = hostChanged || field.key == StoreKey::kHost;
    } else if (field.IsTyped()) {
      const std::wstring text = *platform::WideFromUtf8(assignment.value);
      // The length is counted in wide characters. The form's control does the cutting; this only
      // tells the user.
      if (text.size() > field.limit) {
        report.Say(std::string("Lanternix: ") + field.name + " keeps its first " +
                   std::to_string(field.limit) + " characters.");
      }
      form.SetText(field.control, text);
    } else {
      form.SetSelection(field.control, ChoiceIndex(field, assignment.value));
    }
  }
  // Reading the form back applies the same conversions as the dialog's Save, so --set stores what
  // the form would.
  ReadSettingsDialog(form, config);
  // Checked after the form is read, so this command's own assignments count; a refusal stores
  // nothing.
  if (const Exposure exposure = PasswordExposure(config);
      exposure == Exposure::kEmptyPassword || exposure == Exposure::kBuiltInPassword) {
    report.Say(std::string("lanternix: security Pwd needs a password of your own (pwd=...): ") +
               (exposure == Exposure::kEmptyPassword
                    ? "an empty one lets anyone in"
                    : "the built-in one is printed in the documentation") +
               ".");
    return SetResult::kRefused;
  }
  // Device values are written first. If the host write then fails, the device values stay saved
  // even though the result is kNotSaved.
  if (!StoreConfiguration(config, registry, messageBox)) return SetResult::kNotSaved;
  if (hostChanged && !SaveHostSettings(stored.host, registry, messageBox)) return SetResult::kNotSaved;
  std::printf("Lanternix: settings saved in %s; they take effect at the next start.\n",
              registry.Location(kSettingsKey).c_str());
  return SetResult::kSaved;
}

}  // namespace lanternix::app
