#include "platform/win32/win32_input.h"

#include "platform/win32/windows_api.h"

#include <algorithm>

namespace lanternix::platform {

namespace {

bool IsExtendedKey(std::uint8_t virtualKey) {
  switch (virtualKey) {
    case VK_PRIOR:
    case VK_NEXT:
    case VK_END:
    case VK_HOME:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
    case VK_INSERT:
    case VK_DELETE:
    case VK_DIVIDE:
    case VK_NUMLOCK:
    case VK_LWIN:
    case VK_RWIN:
    case VK_APPS:
    case VK_RCONTROL:
    case VK_RMENU:
      return true;
    default:
      return false;
  }
}

constexpr std::uint32_t kButtonFlags = kMouseLeftDown | kMouseLeftUp | kMouseRightDown |
                                       kMouseRightUp;
constexpr std::uint32_t kLargestAbsolute = 65535;

}  // namespace

void Win32Input::KeybdEvent(std::uint8_t virtualKey, std::uint8_t scanCode, std::uint32_t flags) {
  DWORD nativeFlags = (flags & kKeyEventKeyUp) != 0 ? KEYEVENTF_KEYUP : 0;
  if (IsExtendedKey(virtualKey)) nativeFlags |= KEYEVENTF_EXTENDEDKEY;
  ::keybd_event(virtualKey, scanCode, nativeFlags, 0);
}

std::uint32_t Win32Input::MapVirtualKey(std::uint32_t code, std::uint32_t mapType) {
  if (mapType != kMapVirtualKeyToScanCode) return 0;
  return ::MapVirtualKeyW(code, MAPVK_VK_TO_VSC);
}

std::uint16_t Win32Input::GetAsyncKeyState(int virtualKey) {
  // The low bit says whether the key was pressed since some earlier call: meaningless here.
  return static_cast<std::uint16_t>(::GetAsyncKeyState(virtualKey)) & kKeyStateDown;
}

void Win32Input::MouseEvent(std::uint32_t flags, std::uint32_t dx, std::uint32_t dy) {
  // The values of the button flags are Windows' own.
  DWORD nativeFlags = flags & kButtonFlags;
  DWORD x = 0, y = 0;
  if ((flags & kMouseAbsolute) != 0) {
    // Windows moves the pointer only when told to move; an absolute position alone is
    // ignored.
    nativeFlags |= MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE;
    // 65536 is the primary monitor's far edge: beyond it lies the monitor beside it.
    x = std::min(dx, kLargestAbsolute);
    y = std::min(dy, kLargestAbsolute);
  }
  if (nativeFlags != 0) ::mouse_event(nativeFlags, x, y, 0, 0);
}

}  // namespace lanternix::platform
