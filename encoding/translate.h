#pragma once
// Translation of a captured RGB565 frame into a viewer's true-colour pixel format.
#include <cstddef>
#include <cstdint>

namespace lanternix::encoding {

// The channel description of the viewer's format that translation needs.
struct TargetFormat {
  int bytesPerPixel = 2;  // 1, 2 or 4; any other size writes nothing
  bool bigEndian = false;  // byte order of 2- and 4-byte pixels
  std::uint16_t redMax = 31, greenMax = 31, blueMax = 31;
  std::uint8_t redShift = 11, greenShift = 6, blueShift = 0;

  bool operator==(const TargetFormat&) const = default;
};

// Integral part of log2(max + 1): 31 -> 5, 63 -> 6, 5 -> 2, 0 -> 0.
int ChannelBits(std::uint16_t max);

// Translates count RGB565 pixels (least significant byte first) from frame into out,
// which holds count * bytesPerPixel bytes. Always true.
bool TranslateFrame(std::uint8_t* out, const std::uint8_t* frame, std::size_t count,
                    const TargetFormat& format);

}  // namespace lanternix::encoding
