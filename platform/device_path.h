#pragma once
// The parts of a device path ("\\Windows\\Fonts\\", "C:\\notes.txt"), as every host's device
// files read it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lanternix::platform {

// The path without a leading drive ("C:"): the device has one root.
std::wstring_view WithoutDrive(std::wstring_view path);

// The parts below the root ("\\a\\b.txt", "C:\\a/b.txt" -> {"a", "b.txt"}; none for the root
// itself). Backslashes and slashes separate parts; empty and "." parts are skipped. Nothing
// for a path that is empty after its drive or has a ".." part or a NUL.
std::optional<std::vector<std::wstring>> DevicePathParts(std::wstring_view path);

// The folder a listing pattern names ("\\Windows\\*" -> "\\Windows\\", "C:*" -> ""): a
// directory followed by "*". Nothing for any other pattern, which names one entry as a
// pattern without wildcards does on the device.
std::optional<std::wstring_view> ListedFolder(std::wstring_view pattern);

}  // namespace lanternix::platform
