#pragma once
// A display driver without the raw-framebuffer escape, as on a desktop.
#include "platform/raw_frame_buffer_driver.h"

namespace lanternix::platform {

class NoRawFrameBuffer : public RawFrameBufferDriver {
 public:
  EscapeResult Describe(RawFrameBufferInfo&) override { return EscapeResult::kEscapeFailed; }
  EscapeResult Refresh() override { return EscapeResult::kEscapeFailed; }
};

}  // namespace lanternix::platform
