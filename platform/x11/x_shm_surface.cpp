/*
 * Presents an XShmImage as a DirectDraw-style primary surface. Create accepts only images whose
 * multi-byte pixels are least significant byte first. Each Lock refetches the root window and
 * fills the caller's descriptor with a pointer into the shared segment, its pitch and the colour
 * masks.
 */
#include "platform/x11/x_shm_surface.h"

namespace lanternix::platform {

std::unique_ptr<XShmSurface> XShmSurface::Create(std::shared_ptr<XConnection> connection) {
  std::unique_ptr<XShmImage> image = XShmImage::Create(std::move(connection));
  // Surface memory holds pixels least significant byte first.
  if (!image || (image->Image().byte_order == MSBFirst && image->Image().bits_per_pixel > 8)) {
    return nullptr;
  }
  return std::unique_ptr<XShmSurface>(new XShmSurface(std::move(image)));
}

HResult XShmSurface::Lock(DdSurfaceDesc& desc, std::uint32_t) {
  // The descriptor's size field must match before anything is written into it.
  if (desc.dwSize != kDdSurfaceDescSize) return kEInvalidArg;
  if (!image_->Fetch()) return kDdErrSurfaceLost;
  const XImage& image = image_->Image();
  desc.dwWidth = static_cast<std::uint32_t>(image.width);
  desc.dwHeight = static_cast<std::uint32_t>(image.height);
  desc.lPitch = image.bytes_per_line;
  // Bytes per pixel: 4 for a 32-bit image.
  desc.lXPitch = image.bits_per_pixel / 8;
  desc.lpSurface = reinterpret_cast<std::uint8_t*>(image.data);
  desc.ddpfPixelFormat.dwRGBBitCount = static_cast<std::uint32_t>(image.bits_per_pixel);
  desc.ddpfPixelFormat.dwRBitMask = static_cast<std::uint32_t>(image.red_mask);
  desc.ddpfPixelFormat.dwGBitMask = static_cast<std::uint32_t>(image.green_mask);
  desc.ddpfPixelFormat.dwBBitMask = static_cast<std::uint32_t>(image.blue_mask);
  desc.ddsCaps.dwCaps = kDdscapsPrimarySurface;
  return kDdOk;
}

HResult XShmSurface::Unlock() { return kDdOk; }

}  // namespace lanternix::platform
