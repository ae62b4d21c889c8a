#pragma once
// The device's files on Linux: a host folder stands for the device's root "\", and nothing
// outside it is ever read, written, listed, created, deleted or moved, not even through a
// symbolic link. Device names become host names of UTF-8; "C:" in front is the same root.
//
// What the device sees:
// - Only regular files and folders. A symbolic link appears as what it leads to when that is
//   inside the root (and links are followed); any other link is not there at all, though its
//   name stays taken: nothing can be created or moved onto it.
// - Find of the root describes it as a folder named "\".
// - A pattern whose last part is "*" lists that folder; any other pattern matches the one
//   entry it names, as a pattern without wildcards does on the device.
// - A read-only entry is one its owner may not write.
// - A file in use is known by its identity (device and inode): two names of one file are one
//   file. A delete or a move concerns the entry itself, so a symbolic link can go while what
//   it leads to is in use.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/file_system.h"
#include "platform/linux/file_claims.h"

namespace lanternix::platform {

class RootedFileSystem : public FileSystem {
 public:
  enum class Links {
    // Links that stay inside the root are followed. The kernel checks each step (openat2,
    // Linux 5.6 on); without that, every link is refused.
    kFollowInside,
    kRefuse,
  };

  // The folder, with its parents, is made when first needed, for the owner alone since
  // viewers may leave private files in it; when it cannot be had, every operation fails.
  explicit RootedFileSystem(std::string root, Links links = Links::kFollowInside);

  std::unique_ptr<File> OpenForRead(std::wstring_view path) override;
  std::unique_ptr<File> CreateForWrite(std::wstring_view path) override;
  std::optional<FileEntry> Find(std::wstring_view path) override;
  std::optional<std::vector<FileEntry>> List(std::wstring_view pattern) override;
  bool CreateDirectory(std::wstring_view path) override;
  bool DeleteFile(std::wstring_view path) override;
  bool Move(std::wstring_view from, std::wstring_view to) override;

 private:
  std::string root_;
  Links links_;
  // The files in use, shared by every viewer this file system serves.
  std::shared_ptr<FileClaims> claims_ = FileClaims::Make();
};

// The host path below the root that a device path names, "" for the root itself ("\", "C:\").
// Backslashes and slashes separate parts; empty and "." parts are skipped. Nothing for a path
// that is empty after its drive or has a ".." part or a NUL.
std::optional<std::string> HostRelativePath(std::wstring_view path);

// A FILETIME from a time in seconds and nanoseconds since 1970, held to the FILETIME range.
constexpr std::uint64_t FileTimeFromUnix(std::int64_t seconds, std::uint32_t nanoseconds) {
  constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;
  constexpr std::uint64_t kTicksPerSecond = 10'000'000;
  constexpr auto kLatest =
      static_cast<std::int64_t>(UINT64_MAX / kTicksPerSecond) - kSecondsFrom1601To1970 - 1;
  if (seconds < -kSecondsFrom1601To1970) return 0;
  if (seconds > kLatest) return UINT64_MAX;
  return static_cast<std::uint64_t>(seconds + kSecondsFrom1601To1970) * kTicksPerSecond +
         nanoseconds / 100;
}

}  // namespace lanternix::platform
