#pragma once
// Hextile encoding (RFC 6143 7.7.4) of one rectangle of translated pixels.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace lanternix::encoding {

// Tiles are this many pixels wide and high; the last column and row may be smaller.
inline constexpr int kHextileTileSize = 16;

// Hextile of a frame one row of tiles at a time, as each band of translated rows becomes
// ready, so that a band is encoded while it is still in the cache; the bytes are those of
// EncodeHextile for the whole frame.
template <typename Pixel>
class HextileBands {
 public:
  // out holds HextileCapacity(sizeof(Pixel), width, height) bytes for the whole frame.
  HextileBands(std::uint8_t* out, int width) : out_(out), width_(width) {}
  // Encodes the next row of tiles: the first min(rows, kHextileTileSize) rows of band, each
  // width pixels, packed.
  void Encode(const std::uint8_t* band, int rows);
  // The bytes written so far.
  std::size_t size() const { return pos_; }

 private:
  std::uint8_t* const out_;
  const int width_;
  std::size_t pos_ = 0;
  // What the viewer still knows from the tiles before.
  bool backgroundValid_ = false;
  bool foregroundValid_ = false;
  Pixel lastBackground_{};
  Pixel lastForeground_{};
};

// Encodes width x height pixels of sizeof(Pixel) bytes (std::uint8_t, std::uint16_t or
// std::uint32_t), packed row after row as the translation wrote them. Allocates a buffer
// large enough for the worst case of every tile, stores it in out and returns the length.
template <typename Pixel>
std::int32_t EncodeHextile(const std::uint8_t* translated, std::unique_ptr<std::uint8_t[]>& out,
                           int width, int height);

// The capacity EncodeHextile allocates: no tile can write past it.
std::size_t HextileCapacity(int bytesPerPixel, int width, int height);

}  // namespace lanternix::encoding
