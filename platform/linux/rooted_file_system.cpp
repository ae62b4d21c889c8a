#include "platform/linux/rooted_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "platform/device_path.h"
#include "platform/text.h"

namespace lanternix::platform {

namespace {

using Links = RootedFileSystem::Links;
using Use = FileClaims::Use;

class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(long fd) : fd_(static_cast<int>(fd)) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }

  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

FileIdentity IdentityOf(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

class DescriptorFile : public File {
 public:
  DescriptorFile(Descriptor fd, FileClaims::Claim claim)
      : claim_(std::move(claim)), fd_(std::move(fd)) {}

  std::optional<std::size_t> Read(std::span<std::uint8_t> buffer) override {
    for (;;) {
      const ssize_t n = ::read(fd_.get(), buffer.data(), buffer.size());
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return std::nullopt;
    }
  }

  bool Write(std::span<const std::uint8_t> data) override {
    while (!data.empty()) {
      const ssize_t n = ::write(fd_.get(), data.data(), data.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data = data.subspan(static_cast<std::size_t>(n));
    }
    return true;
  }

  std::optional<std::uint64_t> Size() override {
    struct stat info {};
    if (::fstat(fd_.get(), &info) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
  }

  bool Remove() override {
    struct stat mine {}, named {};
    if (!folder_ || ::fstat(fd_.get(), &mine) != 0 ||
        ::fstatat(folder_.get(), name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        IdentityOf(mine) != IdentityOf(named)) {
      return false;
    }
    return ::unlinkat(folder_.get(), name_.c_str(), 0) == 0;
  }

  bool Empty() { return ::ftruncate(fd_.get(), 0) == 0; }
  // The folder and the name the file was created under, for Remove.
  void SetName(Descriptor folder, std::string name) {
    folder_ = std::move(folder);
    name_ = std::move(name);
  }

 private:
  FileClaims::Claim claim_;  // given up only once the descriptor is closed
  Descriptor fd_;
  Descriptor folder_;
  std::string name_;
};

// Made again whenever it is missing, so that a root removed while the program runs comes back.
Descriptor OpenRoot(const std::string& root) {
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(root).parent_path(), ignored);
  if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) return {};
  return Descriptor(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// Opens the path one part at a time without following any link, so that nothing but the
// root's own folders is passed through.
Descriptor OpenWithoutLinks(int root, const std::string& relative, int flags, mode_t mode) {
  Descriptor folder;
  std::size_t start = 0;
  for (std::size_t slash; (slash = relative.find('/', start)) != std::string::npos;
       start = slash + 1) {
    const std::string part = relative.substr(start, slash - start);
    folder = Descriptor(::openat(folder ? folder.get() : root, part.c_str(),
                                 O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) return {};
  }
  const char* last = relative.empty() ? "." : relative.c_str() + start;
  return Descriptor(
      ::openat(folder ? folder.get() : root, last, flags | O_NOFOLLOW | O_CLOEXEC, mode));
}

Descriptor OpenBeneath(int root, const std::string& relative, int flags, mode_t mode, Links links) {
  if (links == Links::kFollowInside) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    how.mode = (flags & O_CREAT) != 0 ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const char* path = relative.empty() ? "." : relative.c_str();
    long fd;
    // The kernel asks for another try when a rename elsewhere raced a link's ".." step.
    do {
      fd = ::syscall(SYS_openat2, root, path, &how, sizeof how);
    } while (fd < 0 && errno == EAGAIN);
    // Older kernels lack the call; older container sandboxes refuse it with EPERM.
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return Descriptor(fd);
  }
  return OpenWithoutLinks(root, relative, flags, mode);
}

// An entry below the root as the folder that holds it and its name there.
struct Place {
  Descriptor folder;
  std::string name;
  std::string relative;
};

std::optional<Place> PlaceOf(int root, std::wstring_view path, Links links) {
  std::optional<std::string> relative = HostRelativePath(path);
  if (!relative || relative->empty()) return std::nullopt;
  const std::size_t slash = relative->rfind('/');
  const std::string folder = slash == std::string::npos ? "" : relative->substr(0, slash);
  Descriptor fd = OpenBeneath(root, folder, O_PATH | O_DIRECTORY, 0, links);
  if (!fd) return std::nullopt;
  std::string name = relative->substr(slash == std::string::npos ? 0 : slash + 1);
  return Place{std::move(fd), std::move(name), std::move(*relative)};
}

std::wstring WideName(const std::string& name) {
  std::optional<std::wstring> wide = WideFromUtf8(name);
  return wide ? std::move(*wide) : WidenLatin1(name);
}

std::uint32_t Attributes(mode_t mode) {
  const std::uint32_t attributes =
      (S_ISDIR(mode) ? kAttributeDirectory : 0) | ((mode & S_IWUSR) != 0 ? 0 : kAttributeReadOnly);
  // Windows gives "normal" only to an entry with no other attribute.
  return attributes != 0 ? attributes : kAttributeNormal;
}

std::uint64_t FileTime(const statx_timestamp& time) {
  return FileTimeFromUnix(time.tv_sec, time.tv_nsec);
}

constexpr unsigned kStatxMask = STATX_BASIC_STATS | STATX_BTIME;

std::optional<FileEntry> EntryOf(const struct statx& info, std::wstring name) {
  if (!S_ISREG(info.stx_mode) && !S_ISDIR(info.stx_mode)) return std::nullopt;
  FileEntry entry;
  entry.attributes = Attributes(info.stx_mode);
  // Not every file system keeps a creation time; the last write stands in for it.
  entry.creationTime =
      FileTime((info.stx_mask & STATX_BTIME) != 0 ? info.stx_btime : info.stx_mtime);
  entry.lastAccessTime = FileTime(info.stx_atime);
  entry.lastWriteTime = FileTime(info.stx_mtime);
  entry.size = S_ISDIR(info.stx_mode) ? 0 : info.stx_size;
  entry.name = std::move(name);
  return entry;
}

// The entry called name in folder, at relative below the root. A link is described by what
// it leads to; where links are refused that is the link itself, which is no file or folder.
std::optional<FileEntry> Describe(int root, int folder, const std::string& name,
                                  const std::string& relative, Links links) {
  struct statx info {};
  if (::statx(folder, name.c_str(), AT_SYMLINK_NOFOLLOW, kStatxMask, &info) != 0) {
    return std::nullopt;
  }
  if (S_ISLNK(info.stx_mode)) {
    const Descriptor target = OpenBeneath(root, relative, O_PATH, 0, links);
    if (!target || ::statx(target.get(), "", AT_EMPTY_PATH, kStatxMask, &info) != 0) {
      return std::nullopt;
    }
  }
  return EntryOf(info, WideName(name));
}

std::optional<FileEntry> Describe(int root, const Place& place, Links links) {
  return Describe(root, place.folder.get(), place.name, place.relative, links);
}

// A regular file, once no other use of it is in the way.
std::unique_ptr<DescriptorFile> ClaimedFile(Descriptor fd, FileClaims& claims, Use use) {
  struct stat info {};
  if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
  FileClaims::Claim claim = claims.TryClaim(IdentityOf(info), use);
  if (!claim) return nullptr;
  return std::make_unique<DescriptorFile>(std::move(fd), std::move(claim));
}

// The entry itself (a link, not what it leads to), for a delete or a move.
FileClaims::Claim ClaimEntry(FileClaims& claims, const Place& place) {
  struct stat info {};
  if (::fstatat(place.folder.get(), place.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return {};
  }
  return claims.TryClaim(IdentityOf(info), Use::kAlone);
}

// Every entry of the folder but "." and "..", in the order the folder keeps them.
std::optional<std::vector<FileEntry>> ListFolder(int root, const std::string& relative,
                                                 Links links) {
  Descriptor fd = OpenBeneath(root, relative, O_RDONLY | O_DIRECTORY, 0, links);
  if (!fd) return std::nullopt;
  const std::unique_ptr<DIR, int (*)(DIR*)> folder(::fdopendir(fd.get()), ::closedir);
  if (!folder) return std::nullopt;
  fd.release();
  std::vector<FileEntry> entries;
  for (;;) {
    errno = 0;
    const dirent* item = ::readdir(folder.get());
    if (item == nullptr) break;
    const std::string name = item->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = relative.empty() ? name : relative + "/" + name;
    if (auto entry = Describe(root, ::dirfd(folder.get()), name, path, links)) {
      entries.push_back(std::move(*entry));
    }
  }
  if (errno != 0) return std::nullopt;
  return entries;
}

}  // namespace

std::optional<std::string> HostRelativePath(std::wstring_view path) {
  const std::optional<std::vector<std::wstring>> parts = DevicePathParts(path);
  if (!parts) return std::nullopt;
  std::string relative;
  for (const std::wstring& part : *parts) {
    if (!relative.empty()) relative += '/';
    relative += Utf8FromWide(part);
  }
  return relative;
}

RootedFileSystem::RootedFileSystem(std::string root, Links links)
    : root_(std::move(root)), links_(links) {}

std::unique_ptr<File> RootedFileSystem::OpenForRead(std::wstring_view path) {
  const Descriptor root = OpenRoot(root_);
  const std::optional<std::string> relative = HostRelativePath(path);
  if (!root || !relative) return nullptr;
  // A FIFO is not waited on; regular files do not heed O_NONBLOCK.
  return ClaimedFile(
      OpenBeneath(root.get(), *relative, O_RDONLY | O_NOCTTY | O_NONBLOCK, 0, links_), *claims_,
      Use::kShared);
}

std::unique_ptr<File> RootedFileSystem::CreateForWrite(std::wstring_view path) {
  const Descriptor root = OpenRoot(root_);
  std::optional<Place> place = root ? PlaceOf(root.get(), path, links_) : std::nullopt;
  if (!place) return nullptr;
  // An existing file is written where its name leads; a new one is made only under the name
  // itself (O_EXCL), so that a link to nothing is never followed to make its target.
  // Emptied only once it is this writer's alone: a file someone else has open stays whole.
  constexpr int kFlags = O_WRONLY | O_NOCTTY | O_NONBLOCK;
  Descriptor fd = OpenBeneath(root.get(), place->relative, kFlags, 0, links_);
  if (!fd) fd = OpenBeneath(root.get(), place->relative, kFlags | O_CREAT | O_EXCL, 0644, links_);
  std::unique_ptr<DescriptorFile> file = ClaimedFile(std::move(fd), *claims_, Use::kAlone);
  if (!file || !file->Empty()) return nullptr;
  file->SetName(std::move(place->folder), std::move(place->name));
  return file;
}

std::optional<FileEntry> RootedFileSystem::Find(std::wstring_view path) {
  const Descriptor root = OpenRoot(root_);
  if (!root) return std::nullopt;
  if (HostRelativePath(path) == "") {
    struct statx info {};
    if (::statx(root.get(), "", AT_EMPTY_PATH, kStatxMask, &info) != 0) return std::nullopt;
    return EntryOf(info, L"\\");
  }
  const std::optional<Place> place = PlaceOf(root.get(), path, links_);
  if (!place) return std::nullopt;
  return Describe(root.get(), *place, links_);
}

std::optional<std::vector<FileEntry>> RootedFileSystem::List(std::wstring_view pattern) {
  const std::optional<std::wstring_view> listed = ListedFolder(pattern);
  if (!listed) {
    std::optional<FileEntry> entry = Find(pattern);
    if (!entry) return std::nullopt;
    return std::vector<FileEntry>{std::move(*entry)};
  }
  const std::wstring_view folder = *listed;
  const Descriptor root = OpenRoot(root_);
  const std::optional<std::string> relative = folder.empty() ? "" : HostRelativePath(folder);
  if (!root || !relative) return std::nullopt;
  return ListFolder(root.get(), *relative, links_);
}

bool RootedFileSystem::CreateDirectory(std::wstring_view path) {
  const Descriptor root = OpenRoot(root_);
  if (!root) return false;
  const std::optional<Place> place = PlaceOf(root.get(), path, links_);
  return place && ::mkdirat(place->folder.get(), place->name.c_str(), 0755) == 0;
}

bool RootedFileSystem::DeleteFile(std::wstring_view path) {
  const Descriptor root = OpenRoot(root_);
  if (!root) return false;
  const std::optional<Place> place = PlaceOf(root.get(), path, links_);
  if (!place) return false;
  const std::optional<FileEntry> entry = Describe(root.get(), *place, links_);
  if (!entry || (entry->attributes & kAttributeDirectory) != 0) return false;
  const FileClaims::Claim claim = ClaimEntry(*claims_, *place);
  return claim && ::unlinkat(place->folder.get(), place->name.c_str(), 0) == 0;
}

bool RootedFileSystem::Move(std::wstring_view from, std::wstring_view to) {
  const Descriptor root = OpenRoot(root_);
  if (!root) return false;
  const std::optional<Place> source = PlaceOf(root.get(), from, links_);
  const std::optional<Place> target = PlaceOf(root.get(), to, links_);
  if (!source || !target || !Describe(root.get(), *source, links_)) return false;
  const FileClaims::Claim claim = ClaimEntry(*claims_, *source);
  if (!claim) return false;
  const int sourceFolder = source->folder.get();
  const int targetFolder = target->folder.get();
  const char* sourceName = source->name.c_str();
  const char* targetName = target->name.c_str();
  if (::renameat2(sourceFolder, sourceName, targetFolder, targetName, RENAME_NOREPLACE) == 0) {
    return true;
  }
  // Some file systems cannot refuse to replace in the rename itself: look first instead.
  if (errno != EINVAL && errno != ENOSYS) return false;
  struct stat info {};
  if (::fstatat(targetFolder, targetName, &info, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) {
    return false;
  }
  return ::renameat(sourceFolder, sourceName, targetFolder, targetName) == 0;
}

}  // namespace lanternix::platform
