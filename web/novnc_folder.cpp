#include "web/novnc_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <utility>

#include "platform/text.h"
#include "web/content_type.h"

namespace lanternix::web {

namespace {

// The target's path below the folder ("app/ui.js"), percent-decoded; nothing for a target
// that is not a path, or that has a "..", a "." or a NUL in it.
std::optional<std::string> RelativePath(std::string_view target) {
  target = target.substr(0, target.find_first_of("?#"));
  if (target.empty() || target[0] != '/') return std::nullopt;
  std::string path, segment;
  auto endSegment = [&]() {
    if (segment == "." || segment == "..") return false;
    if (!segment.empty()) path += (path.empty() ? "" : "/") + segment;
    segment.clear();
    return true;
  };
  for (std::size_t i = 1; i < target.size(); ++i) {
    char c = target[i];
    if (c == '%') {
      const int high = i + 2 < target.size() ? platform::HexDigit(target[i + 1]) : -1;
      const int low = high >= 0 ? platform::HexDigit(target[i + 2]) : -1;
      if (low < 0) return std::nullopt;
      c = static_cast<char>(high * 16 + low);
      i += 2;
      if (c == '\0') return std::nullopt;
    }
    // A decoded slash separates too: the check of each segment sees every "..".
    if (c == '/') {
      if (!endSegment()) return std::nullopt;
    } else {
      segment += c;
    }
  }
  if (!endSegment() || path.empty()) return std::nullopt;
  return path;
}

std::string Resolved(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

}  // namespace

NoVncFolder::NoVncFolder(std::string root) : root_(std::move(root)) {}

bool NoVncFolder::Installed() const {
  return Read(std::string("/") + kStartPage).has_value();
}

std::optional<FolderFile> NoVncFolder::Read(std::string_view target) const {
  // Looked up at each request: a package installed or removed meanwhile is seen at once.
  const std::string root = Resolved(root_);
  const std::optional<std::string> relative = RelativePath(target);
  if (root.empty() || !relative) return std::nullopt;
  // Links inside the folder are followed; the file they reach must still be inside it.
  const std::string path = Resolved(root + "/" + *relative);
  if (path.size() <= root.size() + 1 || path.compare(0, root.size(), root) != 0 ||
      path[root.size()] != '/') {
    return std::nullopt;
  }
  // O_NOFOLLOW: a link put in the resolved path's place since is not followed either.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat status {};
  std::optional<FolderFile> file;
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
      static_cast<std::size_t>(status.st_size) <= kMaxFileBytes) {
    file.emplace();
    file->type = ContentType(path);
    char chunk[16384];
    for (;;) {
      const ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n < 0 || file->content.size() + static_cast<std::size_t>(n) > kMaxFileBytes) {
        file.reset();
        break;
      }
      if (n == 0) break;
      file->content.append(chunk, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return file;
}

std::string NoVncFolder::MissingPage() {
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Lanternix</title></head>"
         "<body><h1>Lanternix</h1><p>The browser viewer, noVNC, is not installed on the "
         "server. Install it there with</p><pre>sudo apt-get install novnc</pre><p>and load "
         "this page again; no restart is needed. Any VNC viewer can connect to the server's "
         "VNC port meanwhile.</p></body></html>\n";
}

}  // namespace lanternix::web
