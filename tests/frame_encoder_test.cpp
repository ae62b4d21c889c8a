// Tests for encoding/frame_encoder.h: a frame translated and encoded band by band, with
// buffers kept from one frame to the next, is the frame translated whole and then encoded.
#include "encoding/frame_encoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "encoding/hextile.h"
#include "support/rgb565.h"
#include "support/synthetic_frames.h"

namespace lanternix::encoding {
namespace {

std::vector<std::uint8_t> TranslatedWhole(const std::vector<std::uint8_t>& frame,
                                          const TargetFormat& format) {
  const std::size_t pixels = frame.size() / 2;
  std::vector<std::uint8_t> out(pixels * format.bytesPerPixel);
  TranslateFrame(out.data(), frame.data(), pixels, format);
  return out;
}

std::vector<std::uint8_t> HextileWhole(const std::vector<std::uint8_t>& translated,
                                       int bytesPerPixel, int width, int height) {
  std::unique_ptr<std::uint8_t[]> out;
  std::int32_t length = 0;
  switch (bytesPerPixel) {
    case 1:
      length = EncodeHextile<std::uint8_t>(translated.data(), out, width, height);
      break;
    case 2:
      length = EncodeHextile<std::uint16_t>(translated.data(), out, width, height);
      break;
    default:
      length = EncodeHextile<std::uint32_t>(translated.data(), out, width, height);
      break;
  }
  return std::vector<std::uint8_t>(out.get(), out.get() + length);
}

TargetFormat Format(int bytesPerPixel, bool bigEndian) {
  TargetFormat format;
  format.bytesPerPixel = bytesPerPixel;
  format.bigEndian = bigEndian;
  if (bytesPerPixel == 1) {
    format.redMax = 7, format.greenMax = 7, format.blueMax = 3;
    format.redShift = 5, format.greenShift = 2, format.blueShift = 0;
  } else if (bytesPerPixel == 4) {
    format.redMax = format.greenMax = format.blueMax = 255;
    format.redShift = 16, format.greenShift = 8, format.blueShift = 0;
  }
  return format;
}

// One encoder for every case, so that its buffers are reused, grown and shrunk into; the
// sizes include bands cut short at the bottom and tiles cut short at the right.
TEST(FrameEncoderTest, GivesTheBytesOfTheFrameTranslatedWholeThenEncoded) {
  const struct {
    int width, height;
    std::vector<std::uint16_t> (*make)(int, int);
  } frames[] = {{240, 320, bench::MakeDesktopFrame}, {50, 33, bench::MakeTextFrame},
                {1, 1, bench::MakePhotoFrame},       {17, 47, bench::MakePhotoFrame},
                {640, 16, bench::MakeDesktopFrame},  {33, 15, bench::MakeTextFrame}};
  FrameEncoder encoder;
  for (const std::uint8_t encoding : {kEncodingHextile, kEncodingRaw}) {
    for (const auto& f : frames) {
      const std::vector<std::uint8_t> frame = testing::Rgb565Bytes(f.make(f.width, f.height));
      for (const int bytesPerPixel : {4, 1, 2}) {
        for (const bool bigEndian : {false, true}) {
          SCOPED_TRACE(std::to_string(encoding) + " " + std::to_string(f.width) + "x" +
                       std::to_string(f.height) + " at " + std::to_string(bytesPerPixel) +
                       (bigEndian ? " big-endian" : ""));
          const TargetFormat format = Format(bytesPerPixel, bigEndian);
          const std::vector<std::uint8_t> translated = TranslatedWhole(frame, format);
          const std::vector<std::uint8_t> expected =
              encoding == kEncodingRaw
                  ? translated
                  : HextileWhole(translated, bytesPerPixel, f.width, f.height);
          const std::uint8_t* data = nullptr;
          std::int32_t size = 0;
          ASSERT_EQ(encoder.Encode(encoding, frame.data(), format, f.width, f.height, data, size),
                    FrameEncoder::Result::kEncoded);
          ASSERT_NE(data, nullptr);
          EXPECT_EQ(std::vector<std::uint8_t>(data, data + size), expected);
        }
      }
    }
  }
}

// The largest screen there can be: its payload could pass a 32-bit length, so nothing is
// allocated or read (the frame here is far too small to be read whole).
TEST(FrameEncoderTest, RefusesAFrameWhosePayloadCouldPassA32BitLength) {
  const std::vector<std::uint8_t> frame(16, 0);
  FrameEncoder encoder;
  for (const std::uint8_t encoding : {kEncodingRaw, kEncodingHextile}) {
    const std::uint8_t* data = nullptr;
    std::int32_t size = 0;
    EXPECT_EQ(encoder.Encode(encoding, frame.data(), Format(4, false), 65535, 65535, data, size),
              FrameEncoder::Result::kNoMemory);
    EXPECT_EQ(data, nullptr);
  }
}

TEST(FrameEncoderTest, NothingToSendWithoutAnEncoder) {
  const struct {
    std::uint8_t encoding;
    int bytesPerPixel;
  } cases[] = {{kEncodingHextile, 3}, {kEncodingHextile, 0}, {kEncodingHextile, 8},
               {kEncodingRaw, 3},     {1, 2},                {7, 2},
               {16, 4},               {255, 1}};
  const std::vector<std::uint8_t> frame(16 * 16 * 2, 0x5A);
  FrameEncoder encoder;
  for (const auto& c : cases) {
    TargetFormat format;
    format.bytesPerPixel = c.bytesPerPixel;
    const std::uint8_t* data = frame.data();  // a payload left over from an earlier frame
    std::int32_t size = 7;
    EXPECT_EQ(encoder.Encode(c.encoding, frame.data(), format, 16, 16, data, size),
              FrameEncoder::Result::kNoEncoder)
        << int(c.encoding) << " at " << c.bytesPerPixel;
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0);
  }
}

}  // namespace
}  // namespace lanternix::encoding
