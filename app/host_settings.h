#pragma once
// Settings of the machine the program runs on, kept beside the device's settings under their
// own key: which screen to serve and which folder file transfer serves as the device's root.
#include <string>

#include "platform/message_box.h"
#include "platform/registry.h"
#include "server/file_transfer_dialect.h"
#include "server/server_config.h"

namespace lanternix::app {

inline constexpr wchar_t kHostKey[] = L"Software\\Lanternix\\Host";

struct HostSettings {
  std::string device = "auto";  // "auto", "fbdev", "x11" or "virtual"
  std::string files;            // empty: the default folder of the device's files
  std::string ftDialect{server::kDeviceDialect.name};  // file transfer's: "device" or "java"
  // The most viewers served at once, in decimal.
  std::string maxViewers = std::to_string(server::kDefaultMaxViewers);
  // The web port for browsers in decimal, 0 for none; empty: 5800 + display.
  std::string httpPort;
  // PEM files that make the web port https and wss; both empty: plain http.
  std::string tlsCert, tlsKey;
};

inline constexpr int kWebBasePort = 5800;
// The browsers' port for the display; 0 when browsers are not served.
int WebPort(const HostSettings& settings, std::int32_t display);

// Fills settings from the store; missing values keep what settings holds. Returns why the
// store could not be read whole, with where it is; empty when it could.
std::string LoadHostSettings(platform::Registry& registry, HostSettings& settings);
// Writes every host value; a failure is shown ("Could not set device value") and stops there.
bool SaveHostSettings(const HostSettings& settings, platform::Registry& registry,
                      platform::MessageBox& messageBox);

}  // namespace lanternix::app
