#include "platform/win32/win32_file_system.h"

#include "platform/win32/windows_api.h"

#include <filesystem>
#include <string>
#include <utility>

#include "platform/device_path.h"
#include "platform/text.h"
#include "platform/win32/device_path.h"
#include "platform/win32/handle_file.h"

namespace lanternix::platform {

namespace {

std::uint64_t Ticks(const FILETIME& time) {
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

FileEntry EntryOf(const WIN32_FIND_DATAW& data, std::wstring name) {
  FileEntry entry;
  entry.attributes = data.dwFileAttributes;
  entry.creationTime = Ticks(data.ftCreationTime);
  entry.lastAccessTime = Ticks(data.ftLastAccessTime);
  entry.lastWriteTime = Ticks(data.ftLastWriteTime);
  const bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  entry.size = folder ? 0
                      : (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  entry.name = std::move(name);
  return entry;
}

bool IsReparse(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

// A plain file on a disk: no folder, no reparse point, no device or pipe.
bool IsPlainFile(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  return ::GetFileType(handle) == FILE_TYPE_DISK && ::GetFileInformationByHandle(handle, &info) &&
         (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

// The folders from the root down to an entry, each held open without delete sharing so that
// none is renamed or replaced while the entry is used.
struct Place {
  std::vector<Handle> folders;
  std::wstring path;  // the entry's literal path
  std::wstring rootFinal;  // where the root leads, as the system names it
};

// Whether what a handle was opened on lies below the root. A link that the system follows
// although asked not to (Wine follows its host's file links so) is caught here.
bool Inside(HANDLE handle, const std::wstring& rootFinal) {
  const std::wstring path = FinalPath(handle);
  if (rootFinal.empty() || path.size() <= rootFinal.size() + 1 || path[rootFinal.size()] != L'\\') {
    return false;
  }
  return ::CompareStringOrdinal(path.c_str(), static_cast<int>(rootFinal.size()), rootFinal.c_str(),
                                static_cast<int>(rootFinal.size()), TRUE) == CSTR_EQUAL;
}

// Whether the entry at path, opened as itself, lies below the root.
bool EntryInside(const std::wstring& path, const std::wstring& rootFinal) {
  const Handle entry(::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  return entry && Inside(entry.get(), rootFinal);
}

// Holds a folder that is a real folder, not a reparse point.
Handle HoldFolder(const std::wstring& path, bool maybeReparse) {
  Handle folder(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS |
                                  (maybeReparse ? 0 : FILE_FLAG_OPEN_REPARSE_POINT),
                              nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!folder || !::GetFileInformationByHandle(folder.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (!maybeReparse && IsReparse(info.dwFileAttributes))) {
    return Handle();
  }
  return folder;
}

// The root (which may itself be a junction the user chose) and the folders named by the
// first `folders` parts, held; path is that of all the parts.
std::optional<Place> Reach(const std::wstring& root, const std::vector<std::wstring>& parts,
                           std::size_t folders) {
  Place place;
  place.path = root;
  Handle top = HoldFolder(root, true);
  if (!top) return std::nullopt;
  place.rootFinal = FinalPath(top.get());
  place.folders.push_back(std::move(top));
  for (std::size_t i = 0; i < parts.size(); ++i) {
    place.path += L"\\" + parts[i];
    if (i >= folders) continue;
    Handle folder = HoldFolder(place.path, false);
    if (!folder || !Inside(folder.get(), place.rootFinal)) return std::nullopt;
    place.folders.push_back(std::move(folder));
  }
  return place;
}

// The find data of the entry at path itself; nothing for a reparse point or what leads out.
std::optional<WIN32_FIND_DATAW> FindData(const Place& place) {
  WIN32_FIND_DATAW data{};
  const HANDLE search = ::FindFirstFileW(place.path.c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return std::nullopt;
  ::FindClose(search);
  if (IsReparse(data.dwFileAttributes) || !EntryInside(place.path, place.rootFinal)) {
    return std::nullopt;
  }
  return data;
}

}  // namespace

Win32FileSystem::Win32FileSystem(const std::string& root)
    : root_(WideFromUtf8(root).value_or(WidenLatin1(root))), literalRoot_(LiteralFolderPath(root_)) {}

namespace {

// An entry below the root (not the root itself), its folders held.
std::optional<Place> EntryPlace(const std::wstring& root, std::wstring_view path) {
  const std::optional<std::vector<std::wstring>> parts = WindowsPathParts(path);
  if (!parts || parts->empty()) return std::nullopt;
  return Reach(root, *parts, parts->size() - 1);
}

// Made again whenever it is missing, so that a root removed while the program runs comes back.
void MakeRoot(const std::wstring& root) {
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(root), ignored);
}

}  // namespace

std::unique_ptr<File> Win32FileSystem::OpenForRead(std::wstring_view path) {
  MakeRoot(root_);
  const std::optional<Place> place = EntryPlace(literalRoot_, path);
  if (!place) return nullptr;
  Handle file(::CreateFileW(place->path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file || !IsPlainFile(file.get()) || !Inside(file.get(), place->rootFinal)) return nullptr;
  return std::make_unique<HandleFile>(std::move(file), std::wstring());
}

std::unique_ptr<File> Win32FileSystem::CreateForWrite(std::wstring_view path) {
  MakeRoot(root_);
  const std::optional<Place> place = EntryPlace(literalRoot_, path);
  if (!place) return nullptr;
  // An existing entry is opened as itself, never through a link; a new file is made only
  // under the name itself. Emptied only once it is this writer's alone: the system refuses a
  // file someone else has open, which stays whole.
  constexpr DWORD kAccess = GENERIC_WRITE | DELETE;
  Handle file(::CreateFileW(place->path.c_str(), kAccess, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file && ::GetLastError() == ERROR_FILE_NOT_FOUND) {
    file = Handle(::CreateFileW(place->path.c_str(), kAccess, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  }
  if (!file || !IsPlainFile(file.get()) || !Inside(file.get(), place->rootFinal) ||
      !::SetEndOfFile(file.get())) {
    return nullptr;
  }
  return std::make_unique<HandleFile>(std::move(file), place->path);
}

std::optional<FileEntry> Win32FileSystem::Find(std::wstring_view path) {
  MakeRoot(root_);
  const std::optional<std::vector<std::wstring>> parts = WindowsPathParts(path);
  if (!parts) return std::nullopt;
  if (parts->empty()) {
    WIN32_FILE_ATTRIBUTE_DATA info{};
    if (!::GetFileAttributesExW(literalRoot_.c_str(), GetFileExInfoStandard, &info)) {
      return std::nullopt;
    }
    WIN32_FIND_DATAW data{};
    data.dwFileAttributes = info.dwFileAttributes & ~FILE_ATTRIBUTE_REPARSE_POINT;
    data.ftCreationTime = info.ftCreationTime;
    data.ftLastAccessTime = info.ftLastAccessTime;
    data.ftLastWriteTime = info.ftLastWriteTime;
    return EntryOf(data, L"\\");
  }
  const std::optional<Place> place = Reach(literalRoot_, *parts, parts->size() - 1);
  if (!place) return std::nullopt;
  const std::optional<WIN32_FIND_DATAW> data = FindData(*place);
  if (!data) return std::nullopt;
  return EntryOf(*data, data->cFileName);
}

std::optional<std::vector<FileEntry>> Win32FileSystem::List(std::wstring_view pattern) {
  const std::optional<std::wstring_view> listed = ListedFolder(pattern);
  if (!listed) {
    std::optional<FileEntry> entry = Find(pattern);
    if (!entry) return std::nullopt;
    return std::vector<FileEntry>{std::move(*entry)};
  }
  const std::wstring_view folder = *listed;
  MakeRoot(root_);
  std::optional<std::vector<std::wstring>> parts =
      folder.empty() ? std::vector<std::wstring>{} : WindowsPathParts(folder);
  const std::optional<Place> place =
      parts ? Reach(literalRoot_, *parts, parts->size()) : std::nullopt;
  if (!place) return std::nullopt;
  WIN32_FIND_DATAW data{};
  const HANDLE search = ::FindFirstFileW((place->path + L"\\*").c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) {
    if (::GetLastError() == ERROR_FILE_NOT_FOUND) return std::vector<FileEntry>{};
    return std::nullopt;
  }
  std::vector<FileEntry> entries;
  do {
    const std::wstring_view name = data.cFileName;
    if (name == L"." || name == L".." || IsReparse(data.dwFileAttributes) ||
        !EntryInside(place->path + L"\\" + data.cFileName, place->rootFinal)) {
      continue;
    }
    entries.push_back(EntryOf(data, data.cFileName));
  } while (::FindNextFileW(search, &data));
  const bool whole = ::GetLastError() == ERROR_NO_MORE_FILES;
  ::FindClose(search);
  if (!whole) return std::nullopt;
  return entries;
}

bool Win32FileSystem::CreateDirectory(std::wstring_view path) {
  MakeRoot(root_);
  const std::optional<Place> place = EntryPlace(literalRoot_, path);
  return place && ::CreateDirectoryW(place->path.c_str(), nullptr);
}

bool Win32FileSystem::DeleteFile(std::wstring_view path) {
  MakeRoot(root_);
  const std::optional<Place> place = EntryPlace(literalRoot_, path);
  if (!place) return false;
  const std::optional<WIN32_FIND_DATAW> data = FindData(*place);
  if (!data || (data->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
  return ::DeleteFileW(place->path.c_str());
}

bool Win32FileSystem::Move(std::wstring_view from, std::wstring_view to) {
  MakeRoot(root_);
  const std::optional<Place> source = EntryPlace(literalRoot_, from);
  const std::optional<Place> target = EntryPlace(literalRoot_, to);
  if (!source || !target || !FindData(*source)) return false;
  return ::MoveFileW(source->path.c_str(), target->path.c_str());
}

}  // namespace lanternix::platform
