#pragma once
// Everything the store holds, read at once: the device's settings and the host's.
#include <string>

#include "app/host_settings.h"
#include "platform/registry.h"
#include "server/server_config.h"

namespace lanternix::app {

struct StoredSettings {
  server::ServerConfig config;  // the built-in values where nothing is stored
  HostSettings host;
  // Why the store could not be read whole, and where; empty when it could. What could be
  // read is in config and host all the same.
  std::string damage;
};

StoredSettings LoadSettings(platform::Registry& registry);

}  // namespace lanternix::app
