/*
 * Reads the device settings and then the host settings from one store, keeping a single account of
 * any damage.
 */
#include "app/stored_settings.h"

#include "app/configuration.h"

namespace lanternix::app {

StoredSettings LoadSettings(platform::Registry& registry) {
  StoredSettings settings;
  settings.damage = LoadConfiguration(registry, settings.config);
  const std::string hostDamage = LoadHostSettings(registry, settings.host);
  // The device settings' damage wins, so host damage shows only when the device settings were read
  // whole.
  if (settings.damage.empty()) settings.damage = hostDamage;
  return settings;
}

}  // namespace lanternix::app
