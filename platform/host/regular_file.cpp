#include "platform/host/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

}  // namespace lanternix::platform
