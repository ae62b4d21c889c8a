#pragma once
// Pictures that viewer programs save or show, read back and compared with the screen served.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lanternix::testing {

struct Image {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;  // three bytes a pixel, top row first

  const std::uint8_t* at(int x, int y) const {
    return &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
  }
};

// A binary PPM (P6) with 8-bit samples, as ImageMagick writes it.
std::optional<Image> ReadPpm(const std::string& path);

// The screen as a full-colour viewer shows it: each RGB565 channel in the top bits of a byte,
// green cut to greenBits when the viewer asked for fewer than six.
Image Widened(const std::vector<std::uint16_t>& screen, int width, int height, int greenBits = 6);

Image Crop(const Image& image, int left, int top, int width, int height);

// Large flat blocks of clearly different colours, two across and three down, so that lossy
// pictures stay close and a swapped, mirrored or shifted picture shows. The top left block's
// colour appears nowhere else.
std::vector<std::uint16_t> BlockScreen(int width, int height);

struct Comparison {
  double meanDifference = 0;  // per channel, over the whole picture
  int largestDifference = 0;  // per channel
  long differingPixels = 0;
};

// Compares expected with the part of actual whose top left corner is at (left, top).
Comparison Compare(const Image& actual, int left, int top, const Image& expected);

struct Located {
  int left = 0, top = 0;
};

// The top left corner of the expected picture in a screenshot: the first pixel of the colour
// of the picture's top left pixel, which must therefore appear nowhere before it.
std::optional<Located> Locate(const Image& shot, const Image& expected);

}  // namespace lanternix::testing
