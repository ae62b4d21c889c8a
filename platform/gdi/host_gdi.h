#pragma once
// GDI over one of this machine's screens: each screen context opens the screen afresh
// (an X display gets a connection of its own) and closes it when released.
#include <functional>
#include <memory>

#include "platform/gdi.h"
#include "platform/gdi/screen_capture.h"

namespace lanternix::platform {

class HostGdi : public Gdi {
 public:
  // Opens the screen, or gives null when it cannot be had.
  using ScreenOpener = std::function<std::unique_ptr<ScreenCapture>()>;

  explicit HostGdi(ScreenOpener openScreen) : openScreen_(std::move(openScreen)) {}

  // Null when the screen cannot be opened.
  std::unique_ptr<DeviceContext> GetDC() override;
  std::unique_ptr<DeviceContext> CreateCompatibleDC() override;

 private:
  ScreenOpener openScreen_;
};

}  // namespace lanternix::platform
