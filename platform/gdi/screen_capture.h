#pragma once
// A screen the host GDI can copy from: the X root window, a Linux framebuffer or the
// virtual device.
#include <cstddef>
#include <cstdint>

namespace lanternix::platform {

class ScreenCapture {
 public:
  virtual ~ScreenCapture() = default;
  // The screen's size now; false when it cannot be had.
  virtual bool Size(int& width, int& height) = 0;
  // Copies the rectangle (x, y, width, height) of the screen as 24-bit blue-green-red
  // pixels into rows starting at target, each rowStride bytes after the one above it
  // (negative for a bitmap stored bottom row first). False, with nothing copied, when the
  // rectangle is not all on the screen or the screen cannot be read.
  virtual bool CopyBgr(int x, int y, int width, int height, std::uint8_t* target,
                       std::ptrdiff_t rowStride) = 0;
};

}  // namespace lanternix::platform
