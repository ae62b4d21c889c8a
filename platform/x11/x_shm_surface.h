#pragma once
// The primary surface of an X display: the root window's pixels, fetched into a shared
// memory image by each Lock.
#include <memory>

#include "platform/direct_draw.h"
#include "platform/x11/x_shm_image.h"

namespace lanternix::platform {

class XConnection;

class XShmSurface : public DirectDrawSurface {
 public:
  // A shared image of the root window's size; null when the display lacks MIT-SHM, keeps
  // its pixels in the other byte order, or the segment cannot be had.
  static std::unique_ptr<XShmSurface> Create(std::shared_ptr<XConnection> connection);

  // Fetches the root window into the image and describes it; kDdErrSurfaceLost when the
  // image cannot be fetched (the root window shrank, the connection was lost).
  HResult Lock(DdSurfaceDesc& desc, std::uint32_t flags) override;
  // The image stays valid until the next Lock: nothing to do.
  HResult Unlock() override;

 private:
  explicit XShmSurface(std::unique_ptr<XShmImage> image) : image_(std::move(image)) {}

  std::unique_ptr<XShmImage> image_;
};

}  // namespace lanternix::platform
