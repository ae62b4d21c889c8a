#pragma once
// The device's files, named as the device names them ("\\Windows\\Fonts\\", "C:\\notes.txt"):
// files to read and write, directory listings with Windows find data, and the three path
// commands. Every name is a complete device path.
//
// Files are shared between the device's users as the device shares them: a file open for
// writing is refused to every other open, delete and move; a file open for reading is refused
// to writers, deletes and moves, and shared with other readers.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lanternix::platform {

// Windows file-attribute bits.
inline constexpr std::uint32_t kAttributeReadOnly = 0x01;
inline constexpr std::uint32_t kAttributeDirectory = 0x10;
inline constexpr std::uint32_t kAttributeNormal = 0x80;

// One entry as Windows find data describes it. Times are FILETIMEs: 100-nanosecond intervals
// since 1 January 1601 (UTC).
struct FileEntry {
  std::uint32_t attributes = kAttributeNormal;
  std::uint64_t creationTime = 0;
  std::uint64_t lastAccessTime = 0;
  std::uint64_t lastWriteTime = 0;
  std::uint64_t size = 0;
  std::wstring name;  // the entry's own name, without its directory
};

// An open file; destroying it closes it.
class File {
 public:
  virtual ~File() = default;
  // Up to buffer.size() bytes; 0 at the end of the file; nothing when the read fails.
  virtual std::optional<std::size_t> Read(std::span<std::uint8_t> buffer) = 0;
  // The whole block, or false.
  virtual bool Write(std::span<const std::uint8_t> data) = 0;
  // The size of this open file, whatever its name leads to by now; nothing when unknown.
  virtual std::optional<std::uint64_t> Size() = 0;
  // Takes the name away from a file created for writing, while it is still held, so that
  // what a failed write left is not taken for the file. False when the name leads elsewhere
  // by now or the file was opened for reading.
  virtual bool Remove() = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // An existing file, for reading (others may read it too); null when it cannot be opened.
  virtual std::unique_ptr<File> OpenForRead(std::wstring_view path) = 0;
  // A file for writing, created or emptied; null when it cannot be. A file in use is left as
  // it was.
  virtual std::unique_ptr<File> CreateForWrite(std::wstring_view path) = 0;
  // What a listing would say of the entry itself; nothing when there is none.
  virtual std::optional<FileEntry> Find(std::wstring_view path) = 0;
  // The entries that pattern ("\\Windows\\*": a directory followed by "*") matches, in the
  // platform's order; nothing when the directory cannot be read.
  virtual std::optional<std::vector<FileEntry>> List(std::wstring_view pattern) = 0;
  virtual bool CreateDirectory(std::wstring_view path) = 0;
  // Files only: a directory is not deleted.
  virtual bool DeleteFile(std::wstring_view path) = 0;
  // Fails when to exists.
  virtual bool Move(std::wstring_view from, std::wstring_view to) = 0;
};

}  // namespace lanternix::platform
