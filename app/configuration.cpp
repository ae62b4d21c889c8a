#include "app/configuration.h"

#include <algorithm>
#include <cwctype>
#include <limits>
#include <string>
#include <vector>

#include "app/settings_template.h"
#include "app/stored_text.h"
#include "platform/text.h"

namespace lanternix::app {

namespace {

using Bytes = StoredBytes;
using server::ServerConfig;

// The seven values in the order they are read and written.
struct StoredValue {
  const wchar_t* name;
  const wchar_t* failure;  // the message when it cannot be written
  Bytes (*store)(const ServerConfig&);
  void (*load)(ServerConfig&, const Bytes&);
};

const StoredValue kValues[] = {
    {L"ufreq", L"Could not set uFreq value",
     [](const ServerConfig& c) { return WideDecimal(c.ufreq); },
     [](ServerConfig& c, const Bytes& b) { c.ufreq = ParseDecimal(WideText(b)); }},
    {L"sname", L"Could not set sName value",
     [](const ServerConfig& c) { return EightBitText(c.name); },
     [](ServerConfig& c, const Bytes& b) { c.name = EightBitString(b); }},
    {L"port", L"Could not set port value",
     [](const ServerConfig& c) { return WideDecimal(c.display); },
     [](ServerConfig& c, const Bytes& b) { c.display = ParseDecimal(WideText(b)); }},
    {L"security", L"Could not set security value",
     [](const ServerConfig& c) { return WideDecimal(c.security); },
     [](ServerConfig& c, const Bytes& b) { c.security = ParseDecimal(WideText(b)); }},
    {L"encoding", L"Could not set encoding value",
     [](const ServerConfig& c) { return WideDecimal(c.encoding); },
     [](ServerConfig& c, const Bytes& b) { c.encoding = ParseDecimal(WideText(b)); }},
    {L"password", L"Could not set password value",
     [](const ServerConfig& c) { return EightBitText(c.password); },
     [](ServerConfig& c, const Bytes& b) { c.password = EightBitString(b); }},
    // "1" on, "0" off; anything stored above 0 reads as on.
    {L"log", L"Could not set log value",
     [](const ServerConfig& c) { return WideDecimal(c.log ? 1 : 0); },
     [](ServerConfig& c, const Bytes& b) { c.log = ParseDecimal(WideText(b)) > 0; }},
};

constexpr int kHextileIndex = 0;
constexpr int kRawIndex = 1;
constexpr int kNoneIndex = 0;
constexpr int kPwdIndex = 1;

}  // namespace

std::int32_t ParseDecimal(std::wstring_view text) {
  std::size_t i = 0;
  while (i < text.size() && std::iswspace(static_cast<wint_t>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == L'-' || text[i] == L'+')) negative = text[i++] == L'-';
  std::int64_t value = 0;
  constexpr std::int64_t kLimit = std::numeric_limits<std::int32_t>::max() + std::int64_t{1};
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
    value = std::min(kLimit, value * 10 + (text[i] - L'0'));
  }
  if (negative) value = -value;
  return static_cast<std::int32_t>(
      std::min<std::int64_t>(value, std::numeric_limits<std::int32_t>::max()));
}

std::string StoreDamage(const platform::Registry& registry, std::wstring_view keyPath,
                        const platform::RegistryKey& key) {
  const std::string damage = key.Damage();
  if (damage.empty()) return {};
  return "settings file " + registry.Location(keyPath) + ": " + damage;
}

std::string LoadConfiguration(platform::Registry& registry, ServerConfig& config) {
  // No key at all: nothing can be stored, so nothing asks for more than the built-in values.
  std::unique_ptr<platform::RegistryKey> key = registry.CreateKey(kSettingsKey);
  if (!key) return {};
  std::string missing;
  std::size_t read = 0;
  for (const StoredValue& value : kValues) {
    if (std::optional<platform::RegistryValue> stored = key->Read(value.name)) {
      value.load(config, stored->data);
      ++read;
    } else {
      missing += (missing.empty() ? "" : ", ") + platform::Utf8FromWide(value.name);
    }
  }
  if (std::string damage = StoreDamage(registry, kSettingsKey, *key); !damage.empty()) {
    return damage;
  }
  // A store that holds some values but not all was not written by a whole save: what it
  // lacks may be what protects this screen.
  if (read != 0 && read != std::size(kValues)) {
    return "settings file " + registry.Location(kSettingsKey) + ": lacks " + missing;
  }
  return {};
}

void ReadSettingsDialog(platform::Dialog& form, ServerConfig& config) {
  config.ufreq = ParseDecimal(form.GetText(kIdFreq, kFreqChars));
  config.name = platform::NarrowLatin1(form.GetText(kIdName, kNameChars));
  config.display = ParseDecimal(form.GetText(kIdDisplay, kDisplayChars));
  config.security = form.GetSelection(kIdSecurity) + 1;
  config.encoding = form.GetSelection(kIdEncoding) == kHextileIndex ? server::kEncodingHextile
                                                                     : server::kEncodingRaw;
  config.password = platform::NarrowLatin1(form.GetText(kIdPassword, kPasswordChars));
}

bool StoreConfiguration(const ServerConfig& config, platform::Registry& registry,
                        platform::MessageBox& messageBox) {
  std::unique_ptr<platform::RegistryKey> key = registry.CreateKey(kSettingsKey);
  if (!key) {
    messageBox.Show(L"Could not create registry key", kSaveCaption);
    return false;
  }
  for (const StoredValue& value : kValues) {
    if (!key->Write(value.name, platform::kRegistryString, value.store(config))) {
      messageBox.Show(value.failure, kSaveCaption);
      return false;
    }
  }
  return true;
}

bool SaveConfiguration(platform::Dialog& form, ServerConfig& config, platform::Registry& registry,
                       platform::MessageBox& messageBox) {
  ReadSettingsDialog(form, config);
  return StoreConfiguration(config, registry, messageBox);
}

Exposure PasswordExposure(const ServerConfig& config) {
  if (config.security != server::kSecurityVncAuth) return Exposure::kNoPassword;
  if (config.password.empty()) return Exposure::kEmptyPassword;
  if (config.password == ServerConfig{}.password) return Exposure::kBuiltInPassword;
  return Exposure::kProtected;
}

void FillSettingsDialog(const ServerConfig& config, platform::Dialog& form) {
  form.SetText(kIdDisplay, std::to_wstring(config.display));
  form.SetText(kIdName, platform::WidenLatin1(config.name));
  form.SetText(kIdFreq, std::to_wstring(config.ufreq));
  form.AddString(kIdEncoding, L"Hextile");
  form.AddString(kIdEncoding, L"Raw");
  form.SetSelection(kIdEncoding, config.encoding == server::kEncodingHextile ? kHextileIndex
                                 : config.encoding == server::kEncodingRaw   ? kRawIndex
                                                                             : platform::kNoSelection);
  form.AddString(kIdSecurity, L"None");
  form.AddString(kIdSecurity, L"Pwd");
  form.SetSelection(kIdSecurity, config.security == server::kSecurityNone ? kNoneIndex : kPwdIndex);
  form.SetText(kIdPassword, platform::WidenLatin1(config.password));
  if (config.log) form.SetCheck(kIdLog, true);
}

}  // namespace lanternix::app
