#pragma once
#include <cstdint>
#include <string>

#include "server/file_transfer_dialect.h"
#include "server/server_config.h"

namespace lanternix::server {

// The settings a connection is built with (copies of the server's own).
struct ConnectionSettings {
  std::int32_t encoding = encoding::kEncodingHextile;
  std::int32_t security = kSecurityNone;
  std::string password;
  std::string desktopName;
  std::string peer;  // the viewer's address, for the password back-off
  FileTransferDialect fileTransferDialect = kDeviceDialect;  // for protocol 3.4 viewers
};

}  // namespace lanternix::server
