#pragma once
// Files the program makes for its own output, in folders that others may share.
#include <cstdio>
#include <string>

namespace lanternix::platform {

// The file at path, made or emptied for writing. Only a plain file is taken: a symbolic link
// (to anything, or to nothing yet), a folder, a pipe or a device is refused, so that nothing
// is written, emptied, made or waited for elsewhere. Null when refused or when it cannot be
// made.
std::FILE* CreateTextFile(const std::string& path);

}  // namespace lanternix::platform
