#include "platform/linux/host_folders.h"

#include <cstdlib>

namespace lanternix::platform {

namespace {

// An XDG variable counts only when it holds an absolute path.
std::string BaseFolder(const char* variable, const char* fallbackBelowHome) {
  const char* value = std::getenv(variable);
  if (value != nullptr && value[0] == '/') return value;
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + fallbackBelowHome;
}

}  // namespace

std::string SettingsFolder() { return BaseFolder("XDG_CONFIG_HOME", "/.config") + "/lanternix"; }

std::string DeviceFilesFolder() {
  return BaseFolder("XDG_DATA_HOME", "/.local/share") + "/lanternix/device";
}

}  // namespace lanternix::platform
