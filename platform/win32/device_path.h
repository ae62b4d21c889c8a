#pragma once
// Device names as parts of a Windows path below a root folder.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lanternix::platform {

// The device path's parts (platform/device_path.h), each one a name Windows takes as just a
// name; nothing when a part would say more: a drive or stream (":"), a wildcard, a control
// character.
std::optional<std::vector<std::wstring>> WindowsPathParts(std::wstring_view path);

// The root folder as an absolute path in the form that takes every name literally ("\\\\?\\C:\\x"),
// so that "NUL" or "a." below it are files like any other.
std::wstring LiteralFolderPath(const std::wstring& folder);

}  // namespace lanternix::platform
