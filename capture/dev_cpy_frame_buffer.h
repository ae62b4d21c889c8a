#pragma once
#include <cstdint>
#include <memory>

#include "capture/frame_buffer.h"
#include "platform/gdi.h"

namespace lanternix::platform {
class TraceLog;
}  // namespace lanternix::platform

namespace lanternix::capture {

// The last resort, with GDI only: copies the screen into a 24-bit bitmap and converts that
// into an RGB565 frame of its own.
class DevCpyFrameBuffer : public FrameBuffer {
 public:
  DevCpyFrameBuffer(platform::Gdi& gdi, platform::TraceLog& trace) : gdi_(gdi), trace_(trace) {}

  bool Init(WindowHandle window) override;

 protected:
  bool UpdateFrame() override;

 private:
  // Bytes per bitmap row: 24 bits per pixel brought up to a multiple of 4 bytes.
  static std::size_t BitmapRowBytes(std::int32_t width);
  // One row of width blue-green-red bitmap pixels into RGB565, least significant byte first.
  void ConvertRow(const std::uint8_t* bgr, std::uint8_t* out) const;

  platform::Gdi& gdi_;
  platform::TraceLog& trace_;
  // Declared so that destruction releases the memory context before the bitmap selected
  // into it, and the screen context last.
  std::unique_ptr<platform::DeviceContext> screenDC_;
  platform::GdiRect clipBox_;
  std::unique_ptr<platform::GdiBitmap> bitmap_;
  platform::BitmapInfo bitmapInfo_;
  std::unique_ptr<platform::DeviceContext> memoryDC_;
  std::uint8_t* bitmapBits_ = nullptr;
  std::unique_ptr<std::uint8_t[]> conversion_;
};

}  // namespace lanternix::capture
