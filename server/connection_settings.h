#pragma once
#include <cstdint>
#include <string>

namespace lanternix::server {

// The settings a connection is built with (copies of the server's own).
struct ConnectionSettings {
  std::int32_t encoding = 5;
  std::int32_t security = 1;
  std::string password;
  std::string desktopName;
  std::string peer;  // the viewer's address, for the password back-off
};

}  // namespace lanternix::server
