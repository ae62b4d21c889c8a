#include "platform/gdi/host_gdi.h"

#include "platform/gdi/memory_dc.h"
#include "platform/gdi/screen_dc.h"

namespace lanternix::platform {

std::unique_ptr<DeviceContext> HostGdi::GetDC() {
  std::unique_ptr<ScreenCapture> screen = openScreen_();
  if (!screen) return nullptr;
  return std::make_unique<ScreenDC>(std::move(screen));
}

std::unique_ptr<DeviceContext> HostGdi::CreateCompatibleDC() { return std::make_unique<MemoryDC>(); }

}  // namespace lanternix::platform
