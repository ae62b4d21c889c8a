#include "platform/win32/win32_gdi.h"

#include "platform/win32/windows_api.h"

namespace lanternix::platform {

namespace {

static_assert(sizeof(BitmapInfoHeader) == sizeof(BITMAPINFOHEADER));

class Win32Bitmap : public GdiBitmap {
 public:
  explicit Win32Bitmap(HBITMAP bitmap) : bitmap_(bitmap) {}
  ~Win32Bitmap() override { ::DeleteObject(bitmap_); }
  Win32Bitmap(const Win32Bitmap&) = delete;
  Win32Bitmap& operator=(const Win32Bitmap&) = delete;

  HBITMAP Handle() const { return bitmap_; }

 private:
  HBITMAP bitmap_;
};

class Win32DeviceContext : public DeviceContext {
 public:
  explicit Win32DeviceContext(HDC context) : context_(context) {}
  ~Win32DeviceContext() override {
    // The bitmap outlives this context; handing the context its first bitmap back before it
    // goes leaves nothing of it selected anywhere.
    if (original_ != nullptr) ::SelectObject(context_, original_);
    ::DeleteDC(context_);
  }
  Win32DeviceContext(const Win32DeviceContext&) = delete;
  Win32DeviceContext& operator=(const Win32DeviceContext&) = delete;

  bool GetClipBox(GdiRect& box) override {
    RECT rect{};
    const int kind = ::GetClipBox(context_, &rect);
    if (kind == ERROR || kind == NULLREGION) return false;
    box = {rect.left, rect.top, rect.right, rect.bottom};
    return true;
  }

  std::unique_ptr<GdiBitmap> CreateDIBSection(const BitmapInfo& info,
                                              std::uint8_t*& bits) override {
    BITMAPINFO native{};
    const BitmapInfoHeader& header = info.bmiHeader;
    native.bmiHeader = {header.biSize,          header.biWidth,        header.biHeight,
                        header.biPlanes,        header.biBitCount,     header.biCompression,
                        header.biSizeImage,     header.biXPelsPerMeter, header.biYPelsPerMeter,
                        header.biClrUsed,       header.biClrImportant};
    native.bmiColors[0] = {info.bmiColors[0], info.bmiColors[1], info.bmiColors[2],
                           info.bmiColors[3]};
    void* memory = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(context_, &native, DIB_RGB_COLORS, &memory, nullptr, 0);
    if (bitmap == nullptr) return nullptr;
    if (memory == nullptr) {
      ::DeleteObject(bitmap);
      return nullptr;
    }
    bits = static_cast<std::uint8_t*>(memory);
    return std::make_unique<Win32Bitmap>(bitmap);
  }

  bool SelectObject(GdiBitmap& bitmap) override {
    const auto* ours = dynamic_cast<Win32Bitmap*>(&bitmap);
    if (ours == nullptr) return false;
    HGDIOBJ previous = ::SelectObject(context_, ours->Handle());
    if (previous == nullptr || previous == HGDI_ERROR) return false;
    if (original_ == nullptr) original_ = previous;
    return true;
  }

  bool BitBlt(int x, int y, int width, int height, DeviceContext& source, int sourceX,
              int sourceY, std::uint32_t rop) override {
    const auto* from = dynamic_cast<Win32DeviceContext*>(&source);
    if (from == nullptr) return false;
    return ::BitBlt(context_, x, y, width, height, from->context_, sourceX, sourceY, rop) != 0;
  }

 private:
  HDC context_;
  HGDIOBJ original_ = nullptr;  // what the context held before the first SelectObject
};

}  // namespace

std::unique_ptr<DeviceContext> Win32Gdi::GetDC() {
  // A context of the display device rather than GetDC's: a screen source is made on one
  // thread and may go on another, and GetDC's context must be released by the thread that
  // got it.
  HDC context = ::CreateDCW(L"DISPLAY", nullptr, nullptr, nullptr);
  if (context == nullptr) return nullptr;
  return std::make_unique<Win32DeviceContext>(context);
}

std::unique_ptr<DeviceContext> Win32Gdi::CreateCompatibleDC() {
  HDC context = ::CreateCompatibleDC(nullptr);
  if (context == nullptr) return nullptr;
  return std::make_unique<Win32DeviceContext>(context);
}

}  // namespace lanternix::platform
