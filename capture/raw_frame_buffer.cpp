#include "capture/raw_frame_buffer.h"

#include <cstdint>
#include <limits>

#include "platform/raw_frame_buffer_driver.h"
#include "platform/trace_log.h"

namespace lanternix::capture {

namespace {

// Frames are read as rows of 2-byte pixels going down; a rotated display (another pixel
// pitch, or rows closer than a row's pixels) would be read outside display memory. Sizes
// are worked out in 64 bits, as the driver may report any geometry, and display memory must
// fit in 32 bits, as the frame's sizes are kept in 32 bits from here on.
bool Readable(const platform::RawFrameBufferInfo& info) {
  if (info.wFormat != platform::kFormat565 || info.pFramePointer == nullptr ||
      info.cxStride != 2 || info.cxPixels <= 0 || info.cyPixels <= 0) {
    return false;
  }
  const std::int64_t rowBytes = std::int64_t{info.cxPixels} * info.cxStride;
  const std::int64_t memoryBytes = std::int64_t{info.cyStride} * info.cyPixels;
  return info.cyStride >= rowBytes && memoryBytes <= std::numeric_limits<std::int32_t>::max();
}

}  // namespace

bool RawFrameBuffer::Init(WindowHandle window) {
  trace_.Write(L"#FB -> Init Raw Framebuffer!\n");
  window_ = window;
  platform::RawFrameBufferInfo info;
  switch (driver_.Describe(info)) {
    case platform::EscapeResult::kNoDisplayContext:
      trace_.Write(L"#FB Framebuffer handle not opened!\n");
      return false;
    case platform::EscapeResult::kEscapeFailed:
      trace_.Write(L"#FB ExtEscape failed!\n");
      return false;
    case platform::EscapeResult::kOk:
      break;
  }
  if (!Readable(info)) {
    trace_.Write(L"#FB Framebuffer format not supported!\n");
    return false;
  }
  width = info.cxPixels;
  height = info.cyPixels;
  pixelPitch = info.cxStride;
  rowPitch = info.cyStride;
  bitsPerPixel = info.wBPP;
  pixels_ = info.pFramePointer;
  return true;
}

bool RawFrameBuffer::UpdateFrame() {
  return driver_.Refresh() == platform::EscapeResult::kOk;
}

}  // namespace lanternix::capture
