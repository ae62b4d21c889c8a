#pragma once
// Where the program keeps its things on Windows, in UTF-8.
#include <string>

namespace lanternix::platform {

// %LOCALAPPDATA%\Lanternix (the user's profile folder when that is not set): the trace file.
std::string ProgramDataFolder();
// ProgramDataFolder()\device: the device's files, unless the settings name another folder.
std::string DeviceFilesFolder();
// The trace file, ProgramDataFolder()\lanternix2.txt: the current folder of a program started
// from the desktop is often one it may not write to.
std::string TraceFilePath();

}  // namespace lanternix::platform
