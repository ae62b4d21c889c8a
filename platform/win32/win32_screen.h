#pragma once
// This Windows session's screen and input, as the entry point hands them to the server.
#include <memory>
#include <string>

#include "platform/direct_draw.h"
#include "platform/gdi.h"
#include "platform/input_device.h"
#include "platform/raw_frame_buffer_driver.h"

namespace lanternix::platform {

struct Win32Screen {
  // The three ways of reading the screen, tried in this order by the capture code; a desktop
  // refuses the raw framebuffer and is read through DirectDraw or else GDI.
  std::unique_ptr<RawFrameBufferDriver> rawFrameBuffer;
  std::unique_ptr<DirectDrawLoader> directDraw;
  std::unique_ptr<Gdi> gdi;
  // Where viewers' keys and pointer go.
  std::unique_ptr<InputDevice> input;
  std::string description;  // for the start-up message, e.g. "Windows screen (1024x768)"
};

Win32Screen OpenWin32Screen();

}  // namespace lanternix::platform
