#pragma once
// One connection to an X display, used by one thread at a time, closed on destruction.
#include <atomic>
#include <memory>
#include <string>

#include "platform/x11/x_library.h"

namespace lanternix::platform {

class XConnection {
 public:
  // Opens the display (the one DISPLAY names when displayName is empty); null when it
  // cannot be opened.
  static std::shared_ptr<XConnection> Open(std::shared_ptr<const XLibrary> library,
                                           const std::string& displayName);
  ~XConnection();
  XConnection(const XConnection&) = delete;
  XConnection& operator=(const XConnection&) = delete;

  const XLibrary& Library() const { return *library_; }
  Display* Get() const { return display_; }
  Window Root() const;
  // The root window's size and depth now; false when they cannot be had.
  bool RootGeometry(unsigned& width, unsigned& height, unsigned& depth) const;
  // True once the connection to the X server was lost: nothing more can be read.
  bool Broken() const { return broken_.load(); }

 private:
  XConnection(std::shared_ptr<const XLibrary> library, Display* display)
      : library_(std::move(library)), display_(display) {}
  static void OnConnectionLost(Display* display, void* connection);

  std::shared_ptr<const XLibrary> library_;
  Display* display_;
  std::atomic<bool> broken_{false};
};

}  // namespace lanternix::platform
