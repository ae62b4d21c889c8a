#include "platform/gdi/bgr_converter.h"

#include <bit>
#include <cstring>

namespace lanternix::platform {

bool BgrConverter::ChannelFits(std::uint32_t mask, int bitsPerPixel) {
  if (mask == 0) return false;
  if (bitsPerPixel < 32 && (mask >> bitsPerPixel) != 0) return false;
  const std::uint32_t run = mask >> std::countr_zero(mask);
  return (run & (run + 1)) == 0;
}

BgrConverter::Channel BgrConverter::MakeChannel(std::uint32_t mask) {
  Channel channel;
  channel.shift = std::countr_zero(mask);
  channel.max = mask >> channel.shift;
  if (channel.max <= 0xFF) {
    for (std::uint32_t v = 0; v <= channel.max; ++v) {
      channel.to8[v] = static_cast<std::uint8_t>((v * 255 + channel.max / 2) / channel.max);
    }
  }
  return channel;
}

std::uint8_t BgrConverter::Channel::Scale(std::uint32_t pixel) const {
  const std::uint32_t value = (pixel >> shift) & max;
  if (max <= 0xFF) return to8[value];
  // Wider channels keep their top 8 bits.
  return static_cast<std::uint8_t>(value >> (std::bit_width(max) - 8));
}

std::optional<BgrConverter> BgrConverter::For(const PixelLayout& layout) {
  const int bpp = layout.bitsPerPixel;
  if (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return std::nullopt;
  if (!ChannelFits(layout.redMask, bpp) || !ChannelFits(layout.greenMask, bpp) ||
      !ChannelFits(layout.blueMask, bpp)) {
    return std::nullopt;
  }
  return BgrConverter(layout);
}

BgrConverter::BgrConverter(const PixelLayout& layout)
    : layout_(layout),
      bytesPerPixel_(layout.bitsPerPixel / 8),
      red_(MakeChannel(layout.redMask)),
      green_(MakeChannel(layout.greenMask)),
      blue_(MakeChannel(layout.blueMask)) {
  bytesInPlace_ = layout.bitsPerPixel == 32 && !layout.bigEndian &&
                  layout.redMask == 0xFF0000 && layout.greenMask == 0xFF00 &&
                  layout.blueMask == 0xFF;
}

template <int kBytes, bool kBigEndian>
std::uint32_t BgrConverter::ReadPixel(const std::uint8_t* at) {
  std::uint32_t pixel = 0;
  for (int i = 0; i < kBytes; ++i) {
    pixel = pixel << 8 | at[kBigEndian ? i : kBytes - 1 - i];
  }
  return pixel;
}

template <int kBytes, bool kBigEndian>
void BgrConverter::ConvertPixels(const std::uint8_t* source, int width, std::uint8_t* bgr) const {
  for (int x = 0; x < width; ++x, source += kBytes, bgr += 3) {
    const std::uint32_t pixel = ReadPixel<kBytes, kBigEndian>(source);
    bgr[0] = blue_.Scale(pixel);
    bgr[1] = green_.Scale(pixel);
    bgr[2] = red_.Scale(pixel);
  }
}

void BgrConverter::ConvertRow(const std::uint8_t* source, int width, std::uint8_t* bgr) const {
  if (bytesInPlace_ && width > 0) {
    // Each pixel's four bytes are stored whole and the next pixel overwrites the fourth:
    // one load and one store a pixel instead of three of each.
    for (int x = 1; x < width; ++x, source += 4, bgr += 3) std::memcpy(bgr, source, 4);
    bgr[0] = source[0];
    bgr[1] = source[1];
    bgr[2] = source[2];
    return;
  }
  // One loop per pixel size and byte order, so that reading a pixel is a fixed sequence.
  switch (bytesPerPixel_ * 2 + (layout_.bigEndian ? 1 : 0)) {
    case 2: return ConvertPixels<1, false>(source, width, bgr);
    case 3: return ConvertPixels<1, true>(source, width, bgr);
    case 4: return ConvertPixels<2, false>(source, width, bgr);
    case 5: return ConvertPixels<2, true>(source, width, bgr);
    case 6: return ConvertPixels<3, false>(source, width, bgr);
    case 7: return ConvertPixels<3, true>(source, width, bgr);
    case 8: return ConvertPixels<4, false>(source, width, bgr);
    default: return ConvertPixels<4, true>(source, width, bgr);
  }
}

}  // namespace lanternix::platform
