#include "platform/win32/win32_folders.h"

#include "platform/win32/windows_api.h"

#include "platform/text.h"
#include "platform/trace_log.h"

namespace lanternix::platform {

namespace {

std::wstring Environment(const wchar_t* name) {
  const DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  const DWORD length = ::GetEnvironmentVariableW(name, value.data(), size);
  if (length == 0 || length >= size) return {};
  value.resize(length);
  return value;
}

}  // namespace

std::string ProgramDataFolder() {
  std::wstring base = Environment(L"LOCALAPPDATA");
  if (base.empty()) base = Environment(L"USERPROFILE");
  return Utf8FromWide(base) + "\\Lanternix";
}

std::string DeviceFilesFolder() { return ProgramDataFolder() + "\\device"; }

std::string TraceFilePath() { return ProgramDataFolder() + "\\" + kTraceFileName; }

}  // namespace lanternix::platform
