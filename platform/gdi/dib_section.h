#pragma once
// The pixel memory of a 24-bit device-independent bitmap, as CreateDIBSection makes it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "platform/gdi.h"

namespace lanternix::platform {

class DibSection : public GdiBitmap {
 public:
  // Only uncompressed 24-bit bitmaps of one plane are made; null for any other, for an
  // empty or oversized one, or when memory runs short.
  static std::unique_ptr<DibSection> Create(const BitmapInfoHeader& header);

  int Width() const { return width_; }
  int Height() const { return height_; }
  std::uint8_t* Bits() { return bits_.get(); }
  // Where the row y pixels from the top of the picture starts.
  std::uint8_t* TopDownRow(int y);
  // Bytes from one row of the picture to the one below it: negative when the bottom row
  // is stored first.
  std::ptrdiff_t TopDownStride() const { return bottomUp_ ? -rowBytes_ : rowBytes_; }

 private:
  DibSection(int width, int height, bool bottomUp, std::ptrdiff_t rowBytes,
             std::unique_ptr<std::uint8_t[]> bits)
      : width_(width), height_(height), bottomUp_(bottomUp), rowBytes_(rowBytes),
        bits_(std::move(bits)) {}

  int width_;
  int height_;
  bool bottomUp_;
  std::ptrdiff_t rowBytes_;
  std::unique_ptr<std::uint8_t[]> bits_;
};

}  // namespace lanternix::platform
