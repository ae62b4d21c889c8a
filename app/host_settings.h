#pragma once
// Settings of the machine the program runs on, kept beside the device's settings under their
// own key: which screen to serve and which folder file transfer serves as the device's root.
#include <string>

#include "platform/message_box.h"
#include "platform/registry.h"

namespace lanternix::app {

inline constexpr wchar_t kHostKey[] = L"Software\\Lanternix\\Host";

struct HostSettings {
  std::string device = "auto";  // "auto", "fbdev", "x11" or "virtual"
  std::string files;            // empty: the default folder of the device's files
  std::string maxViewers = "100";  // the most viewers served at once, in decimal
};

// Fills settings from the store; missing values keep what settings holds. Returns why the
// store could not be read whole, with where it is; empty when it could.
std::string LoadHostSettings(platform::Registry& registry, HostSettings& settings);
// Writes both values; a failure is shown ("Could not set device value") and stops there.
bool SaveHostSettings(const HostSettings& settings, platform::Registry& registry,
                      platform::MessageBox& messageBox);

}  // namespace lanternix::app
