#pragma once
// <windows.h> without the macros that rename the platform interfaces' own names
// (FileSystem::CreateDirectory and DeleteFile, ShellUi::CreateDialog, class MessageBox,
// InputDevice::MapVirtualKey): Win32 calls name the wide function itself (CreateDirectoryW),
// as everywhere else here.
#include <windows.h>

#undef CreateDialog
#undef CreateDirectory
#undef DeleteFile
#undef MapVirtualKey
#undef MessageBox
