#include "platform/linux/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/new_text_file.h"

namespace lanternix::platform {

int OpenRegularFile(const std::string& path, int flags, mode_t mode) {
  // Not emptied before it is known to be a plain file; O_NONBLOCK so that a pipe with no
  // reader is refused at once instead of waited on.
  const int fd = ::open(path.c_str(), (flags & ~O_TRUNC) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) {
    if (errno == ENXIO || errno == EISDIR) errno = EINVAL;
    return -1;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 ||
      ((flags & O_TRUNC) != 0 && ::ftruncate(fd, 0) != 0)) {
    const int problem = S_ISREG(info.st_mode) ? errno : EINVAL;
    ::close(fd);
    errno = problem;
    return -1;
  }
  return fd;
}

// The host's side of platform/new_text_file.h.
std::FILE* CreateTextFile(const std::string& path) {
  const int fd = OpenRegularFile(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "w");
  if (file == nullptr) ::close(fd);
  return file;
}

}  // namespace lanternix::platform
