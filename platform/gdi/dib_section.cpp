#include "platform/gdi/dib_section.h"

#include <cstdlib>
#include <new>

namespace lanternix::platform {

namespace {

// GDI's own limit on bitmap edges.
constexpr std::int32_t kMaxEdge = 32767;

}  // namespace

std::unique_ptr<DibSection> DibSection::Create(const BitmapInfoHeader& header) {
  const std::int32_t height = header.biHeight;
  if (header.biSize < kBitmapInfoHeaderSize || header.biPlanes != 1 || header.biBitCount != 24 ||
      header.biCompression != kBiRgb || header.biWidth <= 0 || header.biWidth > kMaxEdge ||
      height == 0 || height < -kMaxEdge || height > kMaxEdge) {
    return nullptr;
  }
  const std::ptrdiff_t rowBytes = (std::ptrdiff_t{header.biWidth} * 24 + 31) / 32 * 4;
  const std::size_t rows = static_cast<std::size_t>(std::abs(height));
  std::unique_ptr<std::uint8_t[]> bits(new (std::nothrow)
                                           std::uint8_t[static_cast<std::size_t>(rowBytes) * rows]());
  if (!bits) return nullptr;
  return std::unique_ptr<DibSection>(new DibSection(header.biWidth, static_cast<int>(rows),
                                                    height > 0, rowBytes, std::move(bits)));
}

std::uint8_t* DibSection::TopDownRow(int y) {
  const int stored = bottomUp_ ? height_ - 1 - y : y;
  return bits_.get() + rowBytes_ * stored;
}

}  // namespace lanternix::platform
