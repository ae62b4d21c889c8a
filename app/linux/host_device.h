#pragma once
// Picks, once at start, the screen this machine serves.
#include <memory>
#include <string>

#include "platform/direct_draw.h"
#include "platform/gdi.h"
#include "platform/input_device.h"
#include "platform/raw_frame_buffer_driver.h"
#include "platform/screen_changes.h"

namespace lanternix::platform {

class VirtualDevice;

struct HostDevice {
  std::unique_ptr<RawFrameBufferDriver> rawFrameBuffer;
  // The same screen through DirectDraw and GDI, for what the raw framebuffer cannot serve;
  // never null, and declared after the screen they read so that they go first.
  std::unique_ptr<DirectDrawLoader> directDraw;
  std::unique_ptr<Gdi> gdi;
  // When the screen may have changed; null where it cannot tell (a Linux framebuffer is
  // written by anyone, unseen), and every frame is compared.
  std::unique_ptr<ScreenChanges> changes;
  std::string description;  // for the start-up message, e.g. "virtual device (240x320)"
  // Set when the virtual device was chosen, so input can be delivered to it; owned by
  // rawFrameBuffer.
  VirtualDevice* virtualDevice = nullptr;
  // Where viewers' keys and pointer go, never null; declared after the screen so that it
  // goes first.
  std::unique_ptr<InputDevice> input;
  // Why viewers cannot control the screen, when they cannot; empty otherwise.
  std::string inputProblem;
};

// "" takes the Linux framebuffer when it opens, else the X display that DISPLAY names when
// libX11 loads and the display opens, else the virtual device. forced "fbdev" or "x11"
// takes only that one, "virtual" the virtual device; anything else, or a forced choice
// that does not open, gives the virtual device. A back-end left out of the build
// (LANTERNIX_WITH_X11, LANTERNIX_WITH_FBDEV) never opens.
HostDevice ChooseHostDevice(const std::string& forced = "");

}  // namespace lanternix::platform
