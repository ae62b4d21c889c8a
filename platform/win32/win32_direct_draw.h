#pragma once
// The DirectDraw object of this Windows session, through the COM calls of "ddraw.dll". The
// device's flag values and 108-byte surface record are turned into the desktop's here; what
// the desktop's DirectDraw cannot express is refused with kEInvalidArg.
#include "platform/direct_draw.h"

struct IDirectDraw;

namespace lanternix::platform {

class Win32DirectDraw : public DirectDraw {
 public:
  // Takes over the caller's reference to directDraw.
  explicit Win32DirectDraw(IDirectDraw* directDraw) : directDraw_(directDraw) {}
  ~Win32DirectDraw() override;
  Win32DirectDraw(const Win32DirectDraw&) = delete;
  Win32DirectDraw& operator=(const Win32DirectDraw&) = delete;

  // kDdsclNormal only.
  HResult SetCooperativeLevel(void* window, std::uint32_t flags) override;
  // The primary surface only. The surface keeps this object's DirectDraw alive, as
  // DirectDraw destroys the surfaces of an object that goes.
  HResult CreateSurface(DdSurfaceDesc& desc, std::unique_ptr<DirectDrawSurface>& surface) override;

 private:
  IDirectDraw* directDraw_;
};

}  // namespace lanternix::platform
