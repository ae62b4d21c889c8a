#pragma once
#include <cstdint>
#include <string>

namespace lanternix::server {

inline constexpr int kBasePort = 5900;  // the port of display 0
inline constexpr int kEncodingHextile = 5;
inline constexpr int kEncodingRaw = 0;
inline constexpr int kSecurityNone = 1;
inline constexpr int kSecurityVncAuth = 2;

// The server's settings; the member initialisers are the built-in values that apply when
// nothing is stored.
struct ServerConfig {
  std::int32_t display = 0;  // the server listens on TCP port 5900 + display
  std::int32_t encoding = kEncodingHextile;
  std::int32_t security = kSecurityNone;
  std::string password = "vespers";
  std::int32_t ufreq = 100;  // update interval in milliseconds
  std::string name = "RUv5000";
  bool log = false;
};

}  // namespace lanternix::server
