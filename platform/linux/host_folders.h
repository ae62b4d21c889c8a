#pragma once
// Where the program keeps its things on Linux, after the XDG base directories.
#include <string>

namespace lanternix::platform {

// ${XDG_CONFIG_HOME:-$HOME/.config}/lanternix: the settings store and the instance's claim.
std::string SettingsFolder();
// ${XDG_DATA_HOME:-$HOME/.local/share}/lanternix/device: the device's files, unless the
// settings name another folder.
std::string DeviceFilesFolder();

}  // namespace lanternix::platform
