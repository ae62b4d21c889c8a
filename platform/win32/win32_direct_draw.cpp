/*
 * Adapts a desktop DirectDraw object and its primary surface to the device's DirectDraw interface.
 * CreateSurface accepts only a request for the primary surface and wraps the COM surface it gets.
 * Lock locks it read-only and copies the native description into the device's record. Each surface
 * holds its own reference to the DirectDraw object, released after the surface's, so a surface may
 * outlive the object that made it.
 */
#include "platform/win32/win32_direct_draw.h"

#include "platform/win32/windows_api.h"
#include <ddraw.h>

namespace lanternix::platform {

namespace {

class Win32DirectDrawSurface : public DirectDrawSurface {
 public:
  // Takes over the caller's reference to surface and adds one to its owner.
  Win32DirectDrawSurface(IDirectDrawSurface* surface, IDirectDraw* owner)
      : surface_(surface), owner_(owner) {
    owner_->AddRef();
  }
  ~Win32DirectDrawSurface() override {
    // The surface goes before its owner, whose last release would destroy its surfaces.
    surface_->Release();
    owner_->Release();
  }
  Win32DirectDrawSurface(const Win32DirectDrawSurface&) = delete;
  Win32DirectDrawSurface& operator=(const Win32DirectDrawSurface&) = delete;

  HResult Lock(DdSurfaceDesc& desc, std::uint32_t flags) override {
    // Only the wait flag is known. Any other bit, or a record whose size is not the device's, is
    // refused before the surface is locked.
    if (desc.dwSize != kDdSurfaceDescSize || (flags & ~kDdlockWaitNotBusy) != 0) {
      return kEInvalidArg;
    }
    // The screen is only read: a read-only lock spares writing it back on Unlock.
    DWORD nativeFlags = DDLOCK_READONLY;
    if ((flags & kDdlockWaitNotBusy) != 0) nativeFlags |= DDLOCK_WAIT;
    DDSURFACEDESC native{};
    native.dwSize = sizeof native;
    const HRESULT result = surface_->Lock(nullptr, &native, nativeFlags, nullptr);
    if (FAILED(result)) return result;
    desc.dwFlags = native.dwFlags;
    desc.dwHeight = native.dwHeight;
    desc.dwWidth = native.dwWidth;
    desc.lPitch = native.lPitch;
    // Desktop surfaces are packed: one pixel follows the other.
    desc.lXPitch = static_cast<std::int32_t>(native.ddpfPixelFormat.dwRGBBitCount / 8);
    desc.lpSurface = static_cast<std::uint8_t*>(native.lpSurface);
    desc.ddpfPixelFormat = {native.ddpfPixelFormat.dwRGBBitCount,
                            native.ddpfPixelFormat.dwRBitMask, native.ddpfPixelFormat.dwGBitMask,
                            native.ddpfPixelFormat.dwBBitMask};
    // Only the primary-surface capability is carried over, as the device's own value; other native
    // bits are dropped.
    desc.ddsCaps.dwCaps =
        (native.ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE) != 0 ? kDdscapsPrimarySurface : 0;
    return kDdOk;
  }

  HResult Unlock() override { return surface_->Unlock(nullptr); }

 private:
  IDirectDrawSurface* surface_;
  IDirectDraw* owner_;
};

}  // namespace

Win32DirectDraw::~Win32DirectDraw() { directDraw_->Release(); }

HResult Win32DirectDraw::SetCooperativeLevel(void* window, std::uint32_t flags) {
  // Only the device's normal level is accepted, and it is passed on as DDSCL_NORMAL.
  if (flags != kDdsclNormal) return kEInvalidArg;
  return directDraw_->SetCooperativeLevel(static_cast<HWND>(window), DDSCL_NORMAL);
}

HResult Win32DirectDraw::CreateSurface(DdSurfaceDesc& desc,
                                       std::unique_ptr<DirectDrawSurface>& surface) {
  if (desc.dwSize != kDdSurfaceDescSize || desc.dwFlags != kDdsdCaps ||
      desc.ddsCaps.dwCaps != kDdscapsPrimarySurface) {
    return kEInvalidArg;
  }
  DDSURFACEDESC native{};
  native.dwSize = sizeof native;
  native.dwFlags = DDSD_CAPS;
  native.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  IDirectDrawSurface* created = nullptr;
  const HRESULT result = directDraw_->CreateSurface(&native, &created, nullptr);
  if (FAILED(result)) return result;
  // A success that yields no surface is reported as a failure rather than wrapping null.
  if (created == nullptr) return kEFail;
  surface = std::make_unique<Win32DirectDrawSurface>(created, directDraw_);
  return kDdOk;
}

}  // namespace lanternix::platform
