#pragma once
// Change hints of the virtual device, which knows when it draws.
#include "platform/screen_changes.h"

namespace lanternix::platform {

class VirtualDevice;

class VirtualDeviceChanges : public ScreenChanges {
 public:
  explicit VirtualDeviceChanges(VirtualDevice& device) : device_(device) {}

  std::unique_ptr<ScreenChangeWatch> Watch() override;

 private:
  VirtualDevice& device_;
};

}  // namespace lanternix::platform
