/*
 * Probes the screen back-ends this build includes, in a fixed order, and fills a HostDevice with
 * the objects the server reads the screen and delivers input through. Each Choose function either
 * fills the device and returns true, or leaves it for the next one. The virtual device always
 * succeeds and ends the chain. GDI is handed a factory lambda that refers to the framebuffer, the
 * display name or the virtual device, so what it refers to must outlive the GDI object.
 */
#include "app/linux/host_device.h"

#include <cstdlib>
#include <utility>

#include "platform/gdi/host_gdi.h"
#include "platform/null/no_direct_draw.h"
#include "platform/null/no_input.h"
#include "platform/null/no_raw_frame_buffer.h"
#include "platform/virtual/virtual_device.h"
#include "platform/virtual/virtual_device_changes.h"
#include "platform/virtual/virtual_device_input.h"
#include "platform/virtual/virtual_screen_capture.h"
#ifdef LANTERNIX_WITH_FBDEV
#include "platform/fbdev/fbdev_display.h"
#include "platform/fbdev/fbdev_screen_capture.h"
#include "platform/fbdev/uinput_input.h"
#endif
#ifdef LANTERNIX_WITH_X11
#include "platform/x11/x_connection.h"
#include "platform/x11/x_damage_changes.h"
#include "platform/x11/x_direct_draw_loader.h"
#include "platform/x11/x_screen_capture.h"
#include "platform/x11/xtest_input.h"
#endif

namespace lanternix::platform {

namespace {

std::string Geometry(const RawFrameBufferInfo& info) {
  return std::to_string(info.cxPixels) + "x" + std::to_string(info.cyPixels);
}

// The device's input, or none when it could not be had (device.inputProblem says why).
void AttachInput(HostDevice& device, std::unique_ptr<InputDevice> input) {
  // A missing input becomes NoInput, so device.input is never null; the reason is whatever Open
  // wrote into inputProblem.
  device.input = input ? std::move(input) : std::make_unique<NoInput>();
}

// A back-end left out of the build is one that never opens.
bool ChooseFbdev([[maybe_unused]] HostDevice& device) {
#ifdef LANTERNIX_WITH_FBDEV
  std::unique_ptr<FbdevDisplay> display = FbdevDisplay::Open();
  if (!display) return false;
  RawFrameBufferInfo info;
  device.description = "Linux framebuffer " + display->Path();
  // The geometry is added only when the framebuffer describes itself; the device is used either
  // way.
  if (display->Describe(info) == EscapeResult::kOk) {
    device.description += " (" + Geometry(info) + ", " + std::to_string(info.wBPP) + " bpp)";
  }
  // Depths other than RGB565 are served through GDI.
  device.directDraw = std::make_unique<NoDirectDraw>();
  device.gdi = std::make_unique<HostGdi>(
      [&display = *display] { return std::make_unique<FbdevScreenCapture>(display); });
  device.rawFrameBuffer = std::move(display);
  AttachInput(device, UinputInput::Open(device.inputProblem));
  return true;
#else
  return false;
#endif
}

// A desktop: no raw framebuffer; DirectDraw serves 16-bit RGB565 displays, GDI any other.
bool ChooseX([[maybe_unused]] HostDevice& device) {
#ifdef LANTERNIX_WITH_X11
  const char* display = std::getenv("DISPLAY");
  // With no DISPLAY, or an empty one, X is skipped before libX11 is loaded.
  if (display == nullptr || *display == '\0') return false;
  const std::string name = display;
  std::shared_ptr<const XLibrary> library = XLibrary::Load();
  // The probe connection serves only the description and is dropped on return; each part below
  // opens its own connection by name.
  const std::shared_ptr<XConnection> probe = XConnection::Open(library, name);
  if (!probe) return false;
  device.description = "X display " + name;
  unsigned width = 0;
  unsigned height = 0;
  unsigned depth = 0;
  if (probe->RootGeometry(width, height, depth)) {
    device.description += " (" + std::to_string(width) + "x" + std::to_string(height) +
                          ", depth " + std::to_string(depth) + ")";
  }
  device.rawFrameBuffer = std::make_unique<NoRawFrameBuffer>();
  device.directDraw = std::make_unique<XDirectDrawLoader>(name);
  device.gdi = std::make_unique<HostGdi>(
      [library, name] { return XScreenCapture::Open(library, name); });
  device.changes = XDamageChanges::Open(library, name);
  AttachInput(device, XTestInput::Open(name, device.inputProblem));
  return true;
#else
  return false;
#endif
}

void ChooseVirtual(HostDevice& device) {
  auto virtualDevice = std::make_unique<VirtualDevice>();
  RawFrameBufferInfo info;
  virtualDevice->Describe(info);
  device.description = "virtual device (" + Geometry(info) + ")";
  // A raw pointer taken before ownership moves into rawFrameBuffer at the end, after every
  // reference to the virtual device has been taken.
  device.virtualDevice = virtualDevice.get();
  device.directDraw = std::make_unique<NoDirectDraw>();
  device.gdi = std::make_unique<HostGdi>(
      [&screen = *virtualDevice] { return std::make_unique<VirtualScreenCapture>(screen); });
  device.changes = std::make_unique<VirtualDeviceChanges>(*virtualDevice);
  AttachInput(device, std::make_unique<VirtualDeviceInput>(*virtualDevice));
  device.rawFrameBuffer = std::move(virtualDevice);
}

}  // namespace

HostDevice ChooseHostDevice(const std::string& forced) {
  HostDevice device;
  // A failed probe returns before touching device, so the next starts from an empty one. A forced
  // "x11" or "fbdev" that fails falls to the virtual device, never to the other back-end, and
  // "virtual" or an unknown name skips both probes.
  if ((forced.empty() || forced == "fbdev") && ChooseFbdev(device)) return device;
  if ((forced.empty() || forced == "x11") && ChooseX(device)) return device;
  ChooseVirtual(device);
  return device;
}

}  // namespace lanternix::platform
