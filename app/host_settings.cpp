/*
 * Loads and saves the host settings under their own key, beside the device settings, using the
 * settings table's host rows the same way the device configuration uses its rows. It also works
 * out the browsers' port. Unlike device loading, a missing host value is not reported; only store
 * damage is.
 */
#include "app/host_settings.h"

#include "app/configuration.h"
#include "app/settings_table.h"
#include "platform/text.h"

namespace lanternix::app {

int WebPort(const HostSettings& settings, std::int32_t display) {
  // Wide enough for any stored display, so that one past the last port is none.
  const long long port = settings.httpPort.empty()
                             ? kWebBasePort + static_cast<long long>(display)
                             : ParseDecimal(platform::WidenLatin1(settings.httpPort));
  // Any result outside 1 to 65535 means no web port. For example, 5800 plus display 59736 is 65536
  // and gives 0, and a stored "0" or "-1" also gives 0.
  return port > 0 && port <= 0xFFFF ? static_cast<int>(port) : 0;
}

std::string LoadHostSettings(platform::Registry& registry, HostSettings& settings) {
  std::unique_ptr<platform::RegistryKey> key = registry.CreateKey(kHostKey);
  if (!key) return {};
  Settings all{{}, settings};
  for (const SettingRow* row : StoredRows(StoreKey::kHost)) {
    if (std::optional<platform::RegistryValue> stored = key->Read(row->storeName)) {
      row->load(*row, all, stored->data);
    }
  }
  settings = all.host;
  // Values read before the damage stay in settings; the return only tells the caller.
  return StoreDamage(registry, kHostKey, *key);
}

bool SaveHostSettings(const HostSettings& settings, platform::Registry& registry,
                      platform::MessageBox& messageBox) {
  std::unique_ptr<platform::RegistryKey> key = registry.CreateKey(kHostKey);
  if (!key) {
    messageBox.Show(L"Could not create registry key", kSaveCaption);
    return false;
  }
  const Settings all{{}, settings};
  for (const SettingRow* row : StoredRows(StoreKey::kHost)) {
    if (!key->Write(row->storeName, platform::kRegistryString, row->store(*row, all))) {
      messageBox.Show(row->failure, kSaveCaption);
      return false;
    }
  }
  return true;
}

}  // namespace lanternix::app
