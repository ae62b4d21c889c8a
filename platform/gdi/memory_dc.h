#pragma once
// A memory display context: draws into the DIB section selected into it, and copies the
// screen into it.
#include "platform/gdi.h"

namespace lanternix::platform {

class DibSection;

class MemoryDC : public DeviceContext {
 public:
  // The selected bitmap's bounds; false while none is selected.
  bool GetClipBox(GdiRect& box) override;
  std::unique_ptr<GdiBitmap> CreateDIBSection(const BitmapInfo& info,
                                              std::uint8_t*& bits) override;
  // Takes DIB sections of this GDI only.
  bool SelectObject(GdiBitmap& bitmap) override;
  // Copies from a screen context with SRCCOPY; the part that falls outside the selected
  // bitmap or before the screen's origin is left out. False when nothing is selected, for
  // another source or operation, and when the screen could not be read.
  bool BitBlt(int x, int y, int width, int height, DeviceContext& source, int sourceX,
              int sourceY, std::uint32_t rop) override;

 private:
  DibSection* selected_ = nullptr;
};

}  // namespace lanternix::platform
