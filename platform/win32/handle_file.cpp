/*
 * Wraps an open Win32 handle as a device File. Reads and writes go straight to ReadFile and
 * WriteFile, and Size asks the system. Remove first moves a file held for writing off its name,
 * then marks it for deletion on close. FinalPath resolves where any handle leads.
 */
#include "platform/win32/handle_file.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace lanternix::platform {

std::wstring FinalPath(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  // MAX_PATH is tried first. When it is too small, the call returns the length needed and the
  // string is grown to it, so the second try fits unless the path changed meanwhile.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DWORD length = ::GetFinalPathNameByHandleW(handle, path.data(),
                                                     static_cast<DWORD>(path.size()), 0);
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(length + 1);
  }
  return {};
}

std::optional<std::size_t> HandleFile::Read(std::span<std::uint8_t> buffer) {
  DWORD got = 0;
  // Each call asks for at most 1 << 30 bytes so the count fits a DWORD. A short count, including
  // zero at end of file, is passed on as it is.
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
  if (!::ReadFile(handle_.get(), buffer.data(), want, &got, nullptr)) return std::nullopt;
  return got;
}

bool HandleFile::Write(std::span<const std::uint8_t> data) {
  while (!data.empty()) {
    DWORD put = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
    // A successful write of zero bytes would loop forever, so it counts as failure. Partial writes
    // continue from where they stopped.
    if (!::WriteFile(handle_.get(), data.data(), want, &put, nullptr) || put == 0) return false;
    data = data.subspan(put);
  }
  return true;
}

std::optional<std::uint64_t> HandleFile::Size() {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(handle_.get(), &size)) return std::nullopt;
  return static_cast<std::uint64_t>(size.QuadPart);
}

bool HandleFile::Remove() {
  if (path_.empty()) return false;
  // The process id and a counter shared by every file make each hidden name unique, e.g.
  // "a.txt.removed-4242-3".
  static std::atomic<unsigned> removed{0};
  const std::wstring hidden = path_ + L".removed-" + std::to_wstring(::GetCurrentProcessId()) +
                              L"-" + std::to_wstring(++removed);
  // The buffer holds the struct plus the whole name. FileNameLength gives the length in bytes, so
  // no terminator is copied.
  std::vector<std::uint8_t> rename(sizeof(FILE_RENAME_INFO) + hidden.size() * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(rename.data());
  info->FileNameLength = static_cast<DWORD>(hidden.size() * sizeof(wchar_t));
  std::copy(hidden.begin(), hidden.end(), info->FileName);
  const bool renamed = ::SetFileInformationByHandle(handle_.get(), FileRenameInfo, info,
                                                    static_cast<DWORD>(rename.size()));
  // Deletion is asked for even when the rename failed, so the file still goes on close. The result
  // is true only when both calls succeeded.
  FILE_DISPOSITION_INFO gone{TRUE};
  return ::SetFileInformationByHandle(handle_.get(), FileDispositionInfo, &gone, sizeof gone) &&
         renamed;
}

}  // namespace lanternix::platform
