#pragma once
// The screen's display context: the screen can be copied from, never drawn into.
#include <memory>

#include "platform/gdi.h"
#include "platform/gdi/screen_capture.h"

namespace lanternix::platform {

class ScreenDC : public DeviceContext {
 public:
  explicit ScreenDC(std::unique_ptr<ScreenCapture> screen) : screen_(std::move(screen)) {}

  // The whole screen, from (0, 0).
  bool GetClipBox(GdiRect& box) override;
  std::unique_ptr<GdiBitmap> CreateDIBSection(const BitmapInfo& info,
                                              std::uint8_t*& bits) override;
  // The screen's own surface cannot be replaced.
  bool SelectObject(GdiBitmap& bitmap) override;
  // Nothing draws onto the screen.
  bool BitBlt(int x, int y, int width, int height, DeviceContext& source, int sourceX,
              int sourceY, std::uint32_t rop) override;

  ScreenCapture& Screen() { return *screen_; }

 private:
  std::unique_ptr<ScreenCapture> screen_;
};

}  // namespace lanternix::platform
