#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "encoding/frame_encoder.h"

namespace lanternix::server {

inline constexpr int kBasePort = 5900;  // the port of display 0

// The TCP port a display listens on; wide enough for any stored display number, so that a
// display past the last port is seen as such rather than wrapping.
constexpr long long PortOfDisplay(std::int32_t display) {
  return kBasePort + static_cast<long long>(display);
}
// The most viewers served at once unless the host says otherwise.
inline constexpr std::size_t kDefaultMaxViewers = 100;
inline constexpr int kSecurityNone = 1;
inline constexpr int kSecurityVncAuth = 2;

// The server's settings; the member initialisers are the built-in values that apply when
// nothing is stored.
struct ServerConfig {
  std::int32_t display = 0;  // the server listens on TCP port 5900 + display
  std::int32_t encoding = encoding::kEncodingHextile;
  std::int32_t security = kSecurityNone;
  std::string password = "vespers";
  std::int32_t ufreq = 100;  // update interval in milliseconds
  std::string name = "RUv5000";
  bool log = false;
};

}  // namespace lanternix::server
