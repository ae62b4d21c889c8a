#include "platform/device_path.h"

namespace lanternix::platform {

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

}  // namespace

std::wstring_view WithoutDrive(std::wstring_view path) {
  const bool letter = path.size() >= 2 && ((path[0] >= L'A' && path[0] <= L'Z') ||
                                           (path[0] >= L'a' && path[0] <= L'z'));
  if (letter && path[1] == L':' && (path.size() == 2 || IsSeparator(path[2]))) {
    path.remove_prefix(2);
  }
  return path;
}

std::optional<std::vector<std::wstring>> DevicePathParts(std::wstring_view path) {
  path = WithoutDrive(path);
  if (path.empty()) return std::nullopt;
  std::vector<std::wstring> parts;
  while (!path.empty()) {
    std::size_t end = 0;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    const std::wstring_view part = path.substr(0, end);
    path.remove_prefix(end < path.size() ? end + 1 : end);
    if (part.empty() || part == L".") continue;
    if (part == L".." || part.find(L'\0') != std::wstring_view::npos) return std::nullopt;
    parts.emplace_back(part);
  }
  return parts;
}

std::optional<std::wstring_view> ListedFolder(std::wstring_view pattern) {
  std::wstring_view folder = WithoutDrive(pattern);
  if (folder != L"*" && !folder.ends_with(L"\\*") && !folder.ends_with(L"/*")) return std::nullopt;
  folder.remove_suffix(1);
  return folder;
}

}  // namespace lanternix::platform
