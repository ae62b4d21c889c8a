#pragma once
// Turns rows of true-colour pixels of any common layout into 24-bit blue-green-red rows,
// the layout of a 24-bit device-independent bitmap.
#include <array>
#include <cstdint>
#include <optional>

namespace lanternix::platform {

struct PixelLayout {
  int bitsPerPixel = 0;    // 8, 16, 24 or 32
  bool bigEndian = false;  // the order of a pixel's bytes in memory
  std::uint32_t redMask = 0;
  std::uint32_t greenMask = 0;
  std::uint32_t blueMask = 0;
};

class BgrConverter {
 public:
  // Nothing when the layout cannot be read: another pixel size, or a channel that is empty,
  // not one run of bits, or outside the pixel.
  static std::optional<BgrConverter> For(const PixelLayout& layout);

  // Converts width pixels from source into width * 3 bytes at bgr.
  void ConvertRow(const std::uint8_t* source, int width, std::uint8_t* bgr) const;

 private:
  struct Channel {
    int shift = 0;
    std::uint32_t max = 0;  // the channel's largest value, after the shift
    // Values of up to 8 bits scaled to 0..255, so white stays white.
    std::array<std::uint8_t, 256> to8{};
    std::uint8_t Scale(std::uint32_t pixel) const;
  };

  explicit BgrConverter(const PixelLayout& layout);
  static bool ChannelFits(std::uint32_t mask, int bitsPerPixel);
  static Channel MakeChannel(std::uint32_t mask);
  template <int kBytes, bool kBigEndian>
  static std::uint32_t ReadPixel(const std::uint8_t* at);
  template <int kBytes, bool kBigEndian>
  void ConvertPixels(const std::uint8_t* source, int width, std::uint8_t* bgr) const;

  PixelLayout layout_;
  int bytesPerPixel_;
  Channel red_;
  Channel green_;
  Channel blue_;
  // 32-bit little-endian pixels with one byte per channel: a straight byte copy.
  bool bytesInPlace_ = false;
};

}  // namespace lanternix::platform
