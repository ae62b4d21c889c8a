#pragma once
// Opening a plain file by a path that may lie in a folder others can write to, or that a
// symbolic link may have been put in place of.
#include <sys/types.h>

#include <string>

namespace lanternix::platform {

// open(2) with flags and mode, never through a symbolic link at the path's last part and
// never of anything but a plain file (opening a pipe would wait for a reader, reading a device
// might never end): the descriptor, close-on-exec, or -1 with errno set (ELOOP for a link,
// EINVAL for a folder, pipe or device).
int OpenRegularFile(const std::string& path, int flags, mode_t mode = 0);

}  // namespace lanternix::platform
