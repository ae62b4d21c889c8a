#pragma once
// Whether this process can make windows: Wine without an X display cannot.
#include "platform/win32/windows_api.h"

namespace lanternix::testing {

inline bool CanMakeWindows() {
  HWND probe = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  if (probe == nullptr) return false;
  DestroyWindow(probe);
  return true;
}

inline constexpr char kNoWindows[] =
    "no windows can be made here (under Wine, DISPLAY names no X display)";

}  // namespace lanternix::testing
