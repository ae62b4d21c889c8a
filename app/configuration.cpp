/*
 * Moves the server configuration between the settings store, the settings form and the
 * ServerConfig record. It does this through the rows of the settings table: each row's load,
 * store, read and fill functions convert one value, and this code only walks the rows. Loading
 * reports a damaged store or one that is only partly written. Saving reads the form, then writes
 * the device rows in order and stops at the first failure. It also grades how well the security
 * and password settings keep a screen closed.
 */
#include "app/configuration.h"

#include <algorithm>
#include <cwctype>
#include <limits>
#include <string>
#include <vector>

#include "app/settings_table.h"
#include "platform/text.h"

namespace lanternix::app {

using server::ServerConfig;

std::int32_t ParseDecimal(std::wstring_view text) {
  std::size_t i = 0;
  while (i < text.size() && std::iswspace(static_cast<wint_t>(text[i]))) ++i;
  bool negative = false;
  // Only one sign is taken: "--5" stops at the second '-' and gives 0.
  if (i < text.size() && (text[i] == L'-' || text[i] == L'+')) negative = text[i++] == L'-';
  std::int64_t value = 0;
  // One past INT32_MAX, so that a negative run can still reach INT32_MIN. For example,
  // "-99999999999" clamps to 2147483648, and negating it gives -2147483648, which fits. The
  // positive side is clamped to INT32_MAX at the return.
  constexpr std::int64_t kLimit = std::numeric_limits<std::int32_t>::max() + std::int64_t{1};
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
    // Clamping at every digit keeps value from overflowing int64 on a long run of digits.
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
  // The damage is prefixed with the store's location, e.g. "settings file <location>: <damage>".
  return "settings file " + registry.Location(keyPath) + ": " + damage;
}

std::string LoadConfiguration(platform::Registry& registry, ServerConfig& config) {
  // No key at all: nothing can be stored, so nothing asks for more than the built-in values.
  std::unique_ptr<platform::RegistryKey> key = registry.CreateKey(kSettingsKey);
  if (!key) return {};
  std::string missing;
  std::size_t read = 0;
  const std::vector<const SettingRow*> rows = StoredRows(StoreKey::kDevice);
  Settings settings{config, {}};
  for (const SettingRow* row : rows) {
    // A row that is not stored keeps config's value and is named in missing.
    if (std::optional<platform::RegistryValue> stored = key->Read(row->storeName)) {
      row->load(*row, settings, stored->data);
      ++read;
    } else {
      missing += (missing.empty() ? "" : ", ") + platform::Utf8FromWide(row->storeName);
    }
  }
  // config takes what was read even when damage is returned below.
  config = settings.config;
  if (std::string damage = StoreDamage(registry, kSettingsKey, *key); !damage.empty()) {
    return damage;
  }
  // A store that holds some values but not all was not written by a whole save: what it
  // lacks may be what protects this screen.
  if (read != 0 && read != rows.size()) {
    // Either no value read (a fresh store) or all values read passes; anything between names every
    // missing value after "lacks".
    return "settings file " + registry.Location(kSettingsKey) + ": lacks " + missing;
  }
  return {};
}

void ReadSettingsDialog(platform::Dialog& form, ServerConfig& config) {
  Settings settings{config, {}};
  for (const SettingRow& row : SettingRows()) {
    // Rows without a read function are not on the form and keep config's value.
    if (row.read) row.read(row, form, settings);
  }
  config = settings.config;
}

bool StoreConfiguration(const ServerConfig& config, platform::Registry& registry,
                        platform::MessageBox& messageBox) {
  std::unique_ptr<platform::RegistryKey> key = registry.CreateKey(kSettingsKey);
  if (!key) {
    messageBox.Show(L"Could not create registry key", kSaveCaption);
    return false;
  }
  const Settings settings{config, {}};
  for (const SettingRow* row : StoredRows(StoreKey::kDevice)) {
    // Every value is written as a string; values written before a failure stay written.
    if (!key->Write(row->storeName, platform::kRegistryString, row->store(*row, settings))) {
      messageBox.Show(row->failure, kSaveCaption);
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
  // Only VNC authentication asks for a password, so any other security gives kNoPassword whatever
  // the password holds.
  if (config.security != server::kSecurityVncAuth) return Exposure::kNoPassword;
  if (config.password.empty()) return Exposure::kEmptyPassword;
  // Compares with a default-built ServerConfig, so the built-in password is whatever ServerConfig
  // starts with.
  if (config.password == ServerConfig{}.password) return Exposure::kBuiltInPassword;
  return Exposure::kProtected;
}

void FillSettingsDialog(const ServerConfig& config, platform::Dialog& form) {
  const Settings settings{config, {}};
  for (const SettingRow& row : SettingRows()) {
    if (row.fill) row.fill(row, settings, form);
  }
}

}  // namespace lanternix::app
