#pragma once
// The settings store on Linux: one file per key in a folder of the user's own
// (${XDG_CONFIG_HOME:-~/.config}/lanternix), readable by the user alone since it holds the
// password. Every write replaces the whole file through a temporary one that is flushed to
// disk and renamed over it, so that a crash or a full disk leaves the old file or the new one,
// never a torn one. A damaged or unreadable file is reported (Report), its key says
// why (Damage) and its unreadable values count as missing.
#include <string>

#include "platform/registry.h"
#include "platform/report.h"

namespace lanternix::platform {

class FileRegistry : public Registry {
 public:
  FileRegistry(std::string folder, Report& report);

  std::unique_ptr<RegistryKey> CreateKey(std::wstring_view path) override;
  std::string Location(std::wstring_view path) const override;

  const std::string& folder() const { return folder_; }

 private:
  // Says what is wrong with a file of the store, named by its path.
  void Complain(const std::string& path, const std::string& problem);

  std::string folder_;
  Report& report_;
};

// Creates the folder and any missing parents; the folder itself is made, or narrowed to,
// owner-only. False when it cannot be had so: a symbolic link in its place (whose target is
// left alone), another user's folder, or one that cannot be narrowed.
bool MakePrivateFolder(const std::string& folder);

}  // namespace lanternix::platform
