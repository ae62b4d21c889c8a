#pragma once
// A Linux framebuffer of any true-colour depth for the host GDI.
#include "platform/gdi/screen_capture.h"

namespace lanternix::platform {

class FbdevDisplay;

class FbdevScreenCapture : public ScreenCapture {
 public:
  explicit FbdevScreenCapture(FbdevDisplay& display) : display_(display) {}

  // Both read the device's current mode, so a changed mode is read as it is now.
  bool Size(int& width, int& height) override;
  bool CopyBgr(int x, int y, int width, int height, std::uint8_t* target,
               std::ptrdiff_t rowStride) override;

 private:
  FbdevDisplay& display_;
};

}  // namespace lanternix::platform
