#pragma once
// DirectDraw over one X display connection: it offers the primary surface only.
#include <memory>

#include "platform/direct_draw.h"

namespace lanternix::platform {

class XConnection;

class XDirectDraw : public DirectDraw {
 public:
  explicit XDirectDraw(std::shared_ptr<XConnection> connection)
      : connection_(std::move(connection)) {}

  // Every level is granted: reading the root window needs none.
  HResult SetCooperativeLevel(void* window, std::uint32_t flags) override;
  // kEInvalidArg for a record of another size or a request for anything but the primary
  // surface; kEFail when the display cannot share an image of its root window.
  HResult CreateSurface(DdSurfaceDesc& desc, std::unique_ptr<DirectDrawSurface>& surface) override;

 private:
  std::shared_ptr<XConnection> connection_;
};

}  // namespace lanternix::platform
