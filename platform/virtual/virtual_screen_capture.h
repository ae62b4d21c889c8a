#pragma once
// The virtual device's screen for the host GDI.
#include "platform/gdi/bgr_converter.h"
#include "platform/gdi/screen_capture.h"

namespace lanternix::platform {

class VirtualDevice;

class VirtualScreenCapture : public ScreenCapture {
 public:
  explicit VirtualScreenCapture(VirtualDevice& device);

  bool Size(int& width, int& height) override;
  // Reads display memory only while the device cannot draw into it.
  bool CopyBgr(int x, int y, int width, int height, std::uint8_t* target,
               std::ptrdiff_t rowStride) override;

 private:
  VirtualDevice& device_;
  BgrConverter converter_;
};

}  // namespace lanternix::platform
