// The Win32 side of platform/new_text_file.h.
#include <fcntl.h>
#include <io.h>

#include <filesystem>

#include "platform/new_text_file.h"
#include "platform/text.h"
#include "platform/win32/handle_file.h"

namespace lanternix::platform {

namespace {

// Whether the open handle is the entry called name in its folder, not what a link there
// leads to. Windows opens a link itself when asked to, but Wine follows its host's links all
// the same; the folder's own path may pass through junctions the user set up.
bool IsTheNameItself(HANDLE handle, const std::filesystem::path& name) {
  const Handle folder(::CreateFileW(std::filesystem::absolute(name).parent_path().c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!folder) return false;
  const std::wstring expected = FinalPath(folder.get()) + L"\\" + name.filename().wstring();
  const std::wstring found = FinalPath(handle);
  return !found.empty() &&
         ::CompareStringOrdinal(found.c_str(), static_cast<int>(found.size()), expected.c_str(),
                                static_cast<int>(expected.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

std::FILE* CreateTextFile(const std::string& path) {
  const std::optional<std::wstring> name = WideFromUtf8(path);
  if (!name) return nullptr;
  // The name itself is opened, never what a link or junction leads to; emptied only once it
  // is known to be a plain file on a disk.
  Handle file(::CreateFileW(name->c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) return nullptr;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool plain = ::GetFileType(file.get()) == FILE_TYPE_DISK &&
                     ::GetFileInformationByHandle(file.get(), &info) &&
                     (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
  if (!plain || !IsTheNameItself(file.get(), *name) || !::SetEndOfFile(file.get())) return nullptr;
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file.get()), _O_WRONLY | _O_BINARY);
  if (fd < 0) return nullptr;
  file.Release();  // the descriptor owns it now
  std::FILE* stream = ::_fdopen(fd, "wb");
  if (stream == nullptr) ::_close(fd);
  return stream;
}

}  // namespace lanternix::platform
