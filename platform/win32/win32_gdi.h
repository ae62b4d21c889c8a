#pragma once
// GDI of this Windows session: the display's context, memory contexts compatible with it and
// DIB sections. Contexts and bitmaps are deleted when destroyed, on any thread.
#include "platform/gdi.h"

namespace lanternix::platform {

class Win32Gdi : public Gdi {
 public:
  std::unique_ptr<DeviceContext> GetDC() override;
  std::unique_ptr<DeviceContext> CreateCompatibleDC() override;
};

}  // namespace lanternix::platform
