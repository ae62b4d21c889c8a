#pragma once
// Running the Windows build's programs under Wine: where they and Wine are, and how they name
// the test's files.
#include <string>

namespace lanternix::testing {

// The cross-built lanternix.exe that LANTERNIX_WINDOWS_EXE names (in the environment, else
// when the tests were configured); empty when none was named. The Windows build's test
// programs are beside it, in its tests/win32 folder.
std::string WindowsProgram();
// A program of Wine's ("wine64", "wineserver"): on the search path, else in Debian's Wine
// folder; empty when there is none.
std::string WineProgram(const std::string& name);
std::string Wine();
// A host path as Wine's Z: drive names it.
std::string OnDriveZ(std::string path);

}  // namespace lanternix::testing
