#pragma once
// Everything the store holds, read at once: the device's settings and the host's.
#include <string>

#include "app/settings_table.h"
#include "platform/registry.h"
#include "server/server_config.h"

namespace lanternix::app {

// The built-in values where nothing is stored.
struct StoredSettings : Settings {
  // Why the store could not be read whole, and where; empty when it could. What could be
  // read is in config and host all the same.
  std::string damage;
};

StoredSettings LoadSettings(platform::Registry& registry);

}  // namespace lanternix::app
