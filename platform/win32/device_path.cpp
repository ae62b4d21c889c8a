/*
 * Splits a device path into parts and keeps them only when each is a plain Windows name. It also
 * turns a root folder into an absolute path under the literal prefix, using the UNC form for
 * shares.
 */
#include "platform/win32/device_path.h"

#include "platform/win32/windows_api.h"

#include "platform/device_path.h"

namespace lanternix::platform {

namespace {

// Refuses control characters below 0x20 and the characters Windows reads as more than a name: the
// colon, wildcards, the quote, redirection and the pipe. An empty part passes.
bool PlainName(std::wstring_view part) {
  for (wchar_t c : part) {
    if (c < 0x20 || c == L':' || c == L'*' || c == L'?' || c == L'"' || c == L'<' || c == L'>' ||
        c == L'|') {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<std::vector<std::wstring>> WindowsPathParts(std::wstring_view path) {
  std::optional<std::vector<std::wstring>> parts = DevicePathParts(path);
  if (!parts) return std::nullopt;
  for (const std::wstring& part : *parts) {
    if (!PlainName(part)) return std::nullopt;
  }
  return parts;
}

std::wstring LiteralFolderPath(const std::wstring& folder) {
  if (folder.starts_with(L"\\\\?\\")) return folder;
  // Asked with no buffer, GetFullPathNameW returns the size needed including the terminator; the
  // second call returns the length without it. A length not below size means the path changed in
  // between, so the folder is returned unchanged.
  const DWORD size = ::GetFullPathNameW(folder.c_str(), 0, nullptr, nullptr);
  std::wstring full(size, L'\0');
  const DWORD length = size == 0 ? 0 : ::GetFullPathNameW(folder.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return folder;
  full.resize(length);
  while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/')) full.pop_back();
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

}  // namespace lanternix::platform
