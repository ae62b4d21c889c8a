/*
 * Hands out only the primary surface, built by XShmSurface over this object's X connection. Any
 * cooperative level succeeds and changes nothing.
 */
#include "platform/x11/x_direct_draw.h"

#include "platform/x11/x_connection.h"
#include "platform/x11/x_shm_surface.h"

namespace lanternix::platform {

HResult XDirectDraw::SetCooperativeLevel(void*, std::uint32_t) { return kDdOk; }

HResult XDirectDraw::CreateSurface(DdSurfaceDesc& desc,
                                   std::unique_ptr<DirectDrawSurface>& surface) {
  // Only the size, the caps flag and the primary bit are checked, so other caps bits set next to
  // the primary one still pass.
  if (desc.dwSize != kDdSurfaceDescSize || (desc.dwFlags & kDdsdCaps) == 0 ||
      (desc.ddsCaps.dwCaps & kDdscapsPrimarySurface) == 0) {
    return kEInvalidArg;
  }
  std::unique_ptr<XShmSurface> created = XShmSurface::Create(connection_);
  if (!created) return kEFail;
  surface = std::move(created);
  return kDdOk;
}

}  // namespace lanternix::platform
