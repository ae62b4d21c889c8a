#pragma once
// An image of the root window's size in a shared memory segment that the X server writes
// into: fetching the screen costs the server a copy and no bytes cross the X socket.
#include <memory>

#include "platform/x11/x_library.h"

namespace lanternix::platform {

class XConnection;

class XShmImage {
 public:
  // Null when the display lacks MIT-SHM (a remote display), or the segment cannot be had or
  // attached by the server.
  static std::unique_ptr<XShmImage> Create(std::shared_ptr<XConnection> connection);
  ~XShmImage();
  XShmImage(const XShmImage&) = delete;
  XShmImage& operator=(const XShmImage&) = delete;

  // Copies the root window into the image; false when it cannot (the root window shrank,
  // the connection was lost).
  bool Fetch();
  // The image's pixels and layout, as the last Fetch left them.
  const XImage& Image() const { return *image_; }

 private:
  explicit XShmImage(std::shared_ptr<XConnection> connection)
      : connection_(std::move(connection)) {}
  // Creates the image and its segment and has the server attach it; what was made before a
  // failure is released by the destructor.
  bool Attach(unsigned width, unsigned height);

  std::shared_ptr<XConnection> connection_;
  XImage* image_ = nullptr;
  // The image refers to this record for as long as it lives, so it stays in place.
  XShmSegmentInfo segment_{};
  bool attached_ = false;
};

}  // namespace lanternix::platform
