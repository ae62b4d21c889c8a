#include "capture/dev_cpy_frame_buffer.h"

#include <bit>
#include <cstring>
#include <new>

#include "platform/trace_log.h"

namespace lanternix::capture {

namespace {

constexpr std::int32_t kPelsPerMeter = 3780;
// Frame sizes travel as 16-bit values; the bitmap's sizes are computed from them.
constexpr std::int32_t kMaxEdge = 0xFFFF;

typedef std::uint32_t Lanes __attribute__((vector_size(16)));
typedef std::uint16_t Pixels __attribute__((vector_size(8)));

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

void DevCpyFrameBuffer::ConvertRow(const std::uint8_t* bgr, std::uint8_t* out) const {
  std::int32_t x = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Four pixels at a time in the lanes of one vector register: each pixel's bytes are read
    // as one word (the fourth byte is the next pixel's and is masked off), then every step is
    // one instruction for all four. The last group's word would reach past the row, so the
    // row's last pixels go one by one.
    for (; x + 5 <= width; x += 4, bgr += 12, out += 8) {
      const auto word = [bgr](int at) {
        std::uint32_t value;
        std::memcpy(&value, bgr + at, sizeof value);
        return value;
      };
      const Lanes p = {word(0), word(3), word(6), word(9)};
      const Lanes v = (p >> 8 & 0xF800u) | (p >> 5 & 0x07E0u) | (p >> 3 & 0x001Fu);
      const Pixels pixels = __builtin_convertvector(v, Pixels);
      std::memcpy(out, &pixels, sizeof pixels);
    }
  }
  for (; x < width; ++x, bgr += 3, out += 2) {
    const unsigned value = (bgr[2] & 0xF8u) << 8 | (bgr[1] & 0xFCu) << 3 | bgr[0] >> 3;
    out[0] = static_cast<std::uint8_t>(value);
    out[1] = static_cast<std::uint8_t>(value >> 8);
  }
}

bool DevCpyFrameBuffer::UpdateFrame() {
  memoryDC_->BitBlt(0, 0, width, height, *screenDC_, 0, 0, platform::kSrcCopy);

  // The bitmap holds the bottom row first; the frame starts with the top row.
  const std::size_t bitmapRowBytes = BitmapRowBytes(width);
  const std::size_t frameRowBytes = static_cast<std::size_t>(width) * 2;
  for (std::int32_t y = 0; y < height; ++y) {
    ConvertRow(bitmapBits_ + bitmapRowBytes * static_cast<std::size_t>(height - 1 - y),
               conversion_.get() + frameRowBytes * static_cast<std::size_t>(y));
  }
  return true;
}

}  // namespace lanternix::capture
