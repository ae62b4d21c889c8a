#include "platform/gdi/memory_dc.h"

#include <algorithm>

#include "platform/gdi/dib_section.h"
#include "platform/gdi/screen_dc.h"

namespace lanternix::platform {

bool MemoryDC::GetClipBox(GdiRect& box) {
  if (selected_ == nullptr) return false;
  box = GdiRect{0, 0, selected_->Width(), selected_->Height()};
  return true;
}

std::unique_ptr<GdiBitmap> MemoryDC::CreateDIBSection(const BitmapInfo& info,
                                                      std::uint8_t*& bits) {
  std::unique_ptr<DibSection> section = DibSection::Create(info.bmiHeader);
  if (section) bits = section->Bits();
  return section;
}

bool MemoryDC::SelectObject(GdiBitmap& bitmap) {
  auto* section = dynamic_cast<DibSection*>(&bitmap);
  if (section == nullptr) return false;
  selected_ = section;
  return true;
}

bool MemoryDC::BitBlt(int x, int y, int width, int height, DeviceContext& source, int sourceX,
                      int sourceY, std::uint32_t rop) {
  auto* screen = dynamic_cast<ScreenDC*>(&source);
  if (selected_ == nullptr || screen == nullptr || rop != kSrcCopy) return false;
  // Clip to the bitmap, and to the screen's origin, moving both corners together.
  const int skipX = std::max({0, -x, -sourceX});
  const int skipY = std::max({0, -y, -sourceY});
  x += skipX;
  sourceX += skipX;
  y += skipY;
  sourceY += skipY;
  width = std::min(width - skipX, selected_->Width() - x);
  height = std::min(height - skipY, selected_->Height() - y);
  if (width <= 0 || height <= 0) return true;
  return screen->Screen().CopyBgr(sourceX, sourceY, width, height,
                                  selected_->TopDownRow(y) + std::ptrdiff_t{x} * 3,
                                  selected_->TopDownStride());
}

}  // namespace lanternix::platform
