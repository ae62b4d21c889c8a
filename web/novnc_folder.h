#pragma once
// The browser's viewer, noVNC, as a package installs it in a folder of its own. Requests name
// files by URL; only regular files inside the folder are ever read: no "..", no link that
// leads out, no folder listing, nothing beyond a size bound.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lanternix::web {

struct FolderFile {
  std::string content;
  std::string_view type;  // its Content-Type
};

class NoVncFolder {
 public:
  // Where Debian's novnc package puts it.
  static constexpr char kDebianFolder[] = "/usr/share/novnc";
  // The page that connects to the server that served it at once, without a form.
  static constexpr char kStartPage[] = "vnc_lite.html";
  // noVNC's largest file is a few hundred KiB.
  static constexpr std::size_t kMaxFileBytes = 8 << 20;

  explicit NoVncFolder(std::string root);

  // Whether the start page is there.
  bool Installed() const;
  // The file a request target ("/app/ui.js?x") names; nothing when it names no regular file
  // inside the folder.
  std::optional<FolderFile> Read(std::string_view target) const;
  // What "/" shows when the package is missing: how to install it.
  static std::string MissingPage();

 private:
  std::string root_;
};

}  // namespace lanternix::web
