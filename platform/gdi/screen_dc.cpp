#include "platform/gdi/screen_dc.h"

#include "platform/gdi/dib_section.h"

namespace lanternix::platform {

bool ScreenDC::GetClipBox(GdiRect& box) {
  int width = 0;
  int height = 0;
  if (!screen_->Size(width, height)) return false;
  box = GdiRect{0, 0, width, height};
  return true;
}

std::unique_ptr<GdiBitmap> ScreenDC::CreateDIBSection(const BitmapInfo& info,
                                                      std::uint8_t*& bits) {
  std::unique_ptr<DibSection> section = DibSection::Create(info.bmiHeader);
  if (section) bits = section->Bits();
  return section;
}

bool ScreenDC::SelectObject(GdiBitmap&) { return false; }

bool ScreenDC::BitBlt(int, int, int, int, DeviceContext&, int, int, std::uint32_t) {
  return false;
}

}  // namespace lanternix::platform
