#include "platform/fbdev/fbdev_screen_capture.h"

#include "platform/fbdev/fbdev_display.h"

namespace lanternix::platform {

bool FbdevScreenCapture::Size(int& width, int& height) {
  const std::optional<FbdevDisplay::Screen> screen = display_.CurrentScreen();
  if (!screen) return false;
  width = screen->width;
  height = screen->height;
  return true;
}

bool FbdevScreenCapture::CopyBgr(int x, int y, int width, int height, std::uint8_t* target,
                                 std::ptrdiff_t rowStride) {
  const std::optional<FbdevDisplay::Screen> screen = display_.CurrentScreen();
  if (!screen || x < 0 || y < 0 || width < 0 || height < 0 || x + width > screen->width ||
      y + height > screen->height) {
    return false;
  }
  const std::optional<BgrConverter> converter = BgrConverter::For(screen->layout);
  const std::size_t bytesPerPixel = static_cast<std::size_t>(screen->layout.bitsPerPixel) / 8;
  for (int row = 0; row < height; ++row) {
    const std::uint8_t* source = screen->first +
                                 screen->rowBytes * static_cast<std::size_t>(y + row) +
                                 bytesPerPixel * static_cast<std::size_t>(x);
    converter->ConvertRow(source, width, target + rowStride * row);
  }
  return true;
}

}  // namespace lanternix::platform
