#pragma once
// Keyboard and pointer input for an X display through the XTEST extension, with libX11 and
// libXtst loaded at run time, on a connection of its own. Virtual keys become the keycodes of
// the display's own keymap; absolute positions become pixels of its root window. When the X
// server goes away, input stops and the program goes on.
#include <memory>
#include <mutex>
#include <string>

#include "platform/input_device.h"

namespace lanternix::platform {

// The shared libraries XTestInput loads.
struct XTestLibraries {
  const char* x11 = "libX11.so.6";
  const char* xtst = "libXtst.so.6";
};

class XTestInput final : public InputDevice {
 public:
  // Opens a connection to the display (an empty name means DISPLAY). Null, with the reason
  // in problem, when a library does not load, the display does not open or it lacks XTEST.
  static std::unique_ptr<XTestInput> Open(const std::string& displayName, std::string& problem,
                                          const XTestLibraries& libraries = {});
  ~XTestInput() override;
  XTestInput(const XTestInput&) = delete;
  XTestInput& operator=(const XTestInput&) = delete;

  void KeybdEvent(std::uint8_t virtualKey, std::uint8_t scanCode, std::uint32_t flags) override;
  std::uint32_t MapVirtualKey(std::uint32_t code, std::uint32_t mapType) override;
  std::uint16_t GetAsyncKeyState(int virtualKey) override;
  void MouseEvent(std::uint32_t flags, std::uint32_t dx, std::uint32_t dy) override;

 private:
  struct Connection;
  explicit XTestInput(std::unique_ptr<Connection> connection);

  std::mutex mutex_;  // receive threads of several viewers share the one X connection
  const std::unique_ptr<Connection> connection_;
};

}  // namespace lanternix::platform
