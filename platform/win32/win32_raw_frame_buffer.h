#pragma once
// The raw-framebuffer escape of the screen's display driver. Desktop drivers do not offer it
// and answer zero, so the capture code goes on to DirectDraw.
#include "platform/raw_frame_buffer_driver.h"

namespace lanternix::platform {

class Win32RawFrameBuffer : public RawFrameBufferDriver {
 public:
  EscapeResult Describe(RawFrameBufferInfo& info) override;
  EscapeResult Refresh() override;
};

}  // namespace lanternix::platform
