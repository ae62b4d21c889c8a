#include "platform/win32/win32_screen.h"

#include "platform/win32/windows_api.h"

#include "platform/win32/win32_direct_draw_loader.h"
#include "platform/win32/win32_gdi.h"
#include "platform/win32/win32_input.h"
#include "platform/win32/win32_raw_frame_buffer.h"

namespace lanternix::platform {

Win32Screen OpenWin32Screen() {
  Win32Screen screen;
  screen.rawFrameBuffer = std::make_unique<Win32RawFrameBuffer>();
  screen.directDraw = std::make_unique<Win32DirectDrawLoader>();
  screen.gdi = std::make_unique<Win32Gdi>();
  screen.input = std::make_unique<Win32Input>();
  screen.description = "Windows screen (" + std::to_string(::GetSystemMetrics(SM_CXSCREEN)) +
                       "x" + std::to_string(::GetSystemMetrics(SM_CYSCREEN)) + ")";
  return screen;
}

}  // namespace lanternix::platform
