#pragma once
// The device's files on Windows: a folder stands for the device's root "\", and nothing
// outside it is ever read, written, listed, created, deleted or moved.
//
// - Reparse points (junctions, symbolic links, mount points) below the root are not there at
//   all, though their names stay taken: they are never passed through, whatever they lead
//   to. The folders on the way to an entry are held open without delete sharing while it is
//   used, so none of them can be renamed or swapped for a junction meanwhile.
// - Files are shared as the device shares them, by the system's own sharing modes: a file
//   open for writing is open to nothing else, one open for reading to other readers only.
// - Find of the root describes it as a folder named "\"; entries carry the system's find data.
#include <string>

#include "platform/file_system.h"

namespace lanternix::platform {

class Win32FileSystem : public FileSystem {
 public:
  // The folder (UTF-8), with its parents, is made when first needed.
  explicit Win32FileSystem(const std::string& root);

  std::unique_ptr<File> OpenForRead(std::wstring_view path) override;
  std::unique_ptr<File> CreateForWrite(std::wstring_view path) override;
  std::optional<FileEntry> Find(std::wstring_view path) override;
  std::optional<std::vector<FileEntry>> List(std::wstring_view pattern) override;
  bool CreateDirectory(std::wstring_view path) override;
  bool DeleteFile(std::wstring_view path) override;
  bool Move(std::wstring_view from, std::wstring_view to) override;

 private:
  std::wstring root_;  // as given
  std::wstring literalRoot_;
};

}  // namespace lanternix::platform
