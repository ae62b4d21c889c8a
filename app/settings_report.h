#pragma once
// The settings in words, for `lanternix --settings` and for a machine with no settings form.
#include <string>

#include "app/host_settings.h"
#include "platform/registry.h"
#include "server/server_config.h"

namespace lanternix::app {

// defaultFiles: the folder served as the device's root while the "files" value is empty.
std::string DescribeSettings(const server::ServerConfig& config, const HostSettings& host,
                             const platform::Registry& registry, const std::string& defaultFiles);

}  // namespace lanternix::app
