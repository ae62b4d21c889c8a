#include "capture/dev_cpy_frame_buffer.h"

#include <new>

#include "platform/trace_log.h"

namespace lanternix::capture {

namespace {

constexpr std::int32_t kPelsPerMeter = 3780;
// Frame sizes travel as 16-bit values; the bitmap's sizes are computed from them.
constexpr std::int32_t kMaxEdge = 0xFFFF;

}  // namespace

std::size_t DevCpyFrameBuffer::BitmapRowBytes(std::int32_t width) {
  return ((static_cast<std::size_t>(width) * 24 + 31) & ~std::size_t{31}) / 8;
}

bool DevCpyFrameBuffer::Init(WindowHandle) {
  screenDC_ = gdi_.GetDC();
  if (!screenDC_) {
    trace_.Write(L"#FB Could not getDC");
    return false;
  }
  // The screen starts at (0, 0): the right and bottom edges are its size.
  if (!screenDC_->GetClipBox(clipBox_) || clipBox_.right <= 0 || clipBox_.bottom <= 0 ||
      clipBox_.right > kMaxEdge || clipBox_.bottom > kMaxEdge) {
    trace_.Write(L"#FB Could not get clip box");
    return false;
  }

  bitmapInfo_ = {};
  platform::BitmapInfoHeader& header = bitmapInfo_.bmiHeader;
  header.biSize = platform::kBitmapInfoHeaderSize;
  header.biWidth = clipBox_.right;
  header.biHeight = clipBox_.bottom;
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = platform::kBiRgb;
  header.biSizeImage = static_cast<std::uint32_t>(BitmapRowBytes(header.biWidth) *
                                                  static_cast<std::size_t>(header.biHeight));
  header.biXPelsPerMeter = kPelsPerMeter;
  header.biYPelsPerMeter = kPelsPerMeter;
  bitmap_ = screenDC_->CreateDIBSection(bitmapInfo_, bitmapBits_);
  if (!bitmap_ || bitmapBits_ == nullptr) {
    bitmap_.reset();
    trace_.Write(L"#FB Error creating bitmap!");
    return false;
  }

  // Without a memory context holding the bitmap there is nothing to copy the screen into.
  memoryDC_ = gdi_.CreateCompatibleDC();
  if (!memoryDC_ || !memoryDC_->SelectObject(*bitmap_)) {
    trace_.Write(L"#FB Could not create memory DC!\n");
    return false;
  }

  width = clipBox_.right;
  height = clipBox_.bottom;
  bitsPerPixel = 16;
  pixelPitch = 2;
  conversion_.reset(new (std::nothrow)
                        std::uint8_t[static_cast<std::size_t>(width) * 2 * height]);
  if (!conversion_) {
    trace_.Write(L"#FB Could not allocate the frame!\n");
    return false;
  }
  pixels_ = conversion_.get();
  return true;
}

bool DevCpyFrameBuffer::UpdateFrame() {
  memoryDC_->BitBlt(0, 0, width, height, *screenDC_, 0, 0, platform::kSrcCopy);

  // The bitmap holds the bottom row first; the frame starts with the top row.
  const std::size_t bitmapRowBytes = BitmapRowBytes(width);
  const std::size_t frameRowBytes = static_cast<std::size_t>(width) * 2;
  for (std::int32_t y = 0; y < height; ++y) {
    const std::uint8_t* bgr = bitmapBits_ + bitmapRowBytes * static_cast<std::size_t>(height - 1 - y);
    std::uint8_t* out = conversion_.get() + frameRowBytes * static_cast<std::size_t>(y);
    for (std::int32_t x = 0; x < width; ++x, bgr += 3, out += 2) {
      const unsigned value = (bgr[2] & 0xF8u) << 8 | (bgr[1] & 0xFCu) << 3 | bgr[0] >> 3;
      out[0] = static_cast<std::uint8_t>(value);
      out[1] = static_cast<std::uint8_t>(value >> 8);
    }
  }
  return true;
}

}  // namespace lanternix::capture
