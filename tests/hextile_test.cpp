// Tests for encoding/hextile.h: exact bytes for the tile cases that matter, the bytes of a
// plainly written encoder for whole frames, and a viewer-side decoder that must get every
// frame back.
#include "encoding/hextile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "encoding/translate.h"
#include "support/synthetic_frames.h"

namespace lanternix::encoding {
namespace {

template <typename Pixel>
struct Frame {
  Frame(int w, int h, Pixel fill) : width(w), height(h), pixels(std::size_t(w) * h, fill) {}
  Pixel& At(int x, int y) { return pixels[std::size_t(y) * width + x]; }
  Pixel At(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
  const std::uint8_t* Bytes() const { return reinterpret_cast<const std::uint8_t*>(pixels.data()); }

  int width;
  int height;
  std::vector<Pixel> pixels;
};

template <typename Pixel>
std::vector<std::uint8_t> Encode(const Frame<Pixel>& frame) {
  std::unique_ptr<std::uint8_t[]> out;
  const std::int32_t length = EncodeHextile<Pixel>(frame.Bytes(), out, frame.width, frame.height);
  EXPECT_LE(std::size_t(length), HextileCapacity(sizeof(Pixel), frame.width, frame.height));
  return {out.get(), out.get() + length};
}

// The expected payload, built the way the tile layout reads.
template <typename Pixel>
struct Payload {
  Payload& Byte(std::uint8_t b) {
    bytes.push_back(b);
    return *this;
  }
  Payload& Px(Pixel p) {
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&p);
    bytes.insert(bytes.end(), raw, raw + sizeof(Pixel));
    return *this;
  }
  Payload& Subrect(int x, int y, int w, int h) {
    return Byte(std::uint8_t(x * 16 + y)).Byte(std::uint8_t((w - 1) * 16 + (h - 1)));
  }

  std::vector<std::uint8_t> bytes;
};

// Reads a payload front to back; every read fails once the payload has ended.
class Reader {
 public:
  explicit Reader(const std::vector<std::uint8_t>& data) : data_(data) {}

  bool Byte(int& out) {
    if (pos_ + 1 > data_.size()) return false;
    out = data_[pos_++];
    return true;
  }
  template <typename Pixel>
  bool Px(Pixel& out) {
    if (pos_ + sizeof(Pixel) > data_.size()) return false;
    std::memcpy(&out, &data_[pos_], sizeof(Pixel));
    pos_ += sizeof(Pixel);
    return true;
  }
  bool AtEnd() const { return pos_ == data_.size(); }

 private:
  const std::vector<std::uint8_t>& data_;
  std::size_t pos_ = 0;
};

// Decodes a payload as a viewer does, and refuses what a viewer could not make sense of: a
// background or foreground never sent (or sent before a raw tile), a subrectangle outside
// its tile, a payload that ends early or goes on after the last tile.
template <typename Pixel>
std::optional<std::vector<Pixel>> Decode(const std::vector<std::uint8_t>& data, int width,
                                         int height) {
  std::vector<Pixel> frame(std::size_t(width) * height);
  Reader in(data);
  Pixel background{}, foreground{};
  bool haveBackground = false, haveForeground = false;
  for (int ty = 0; ty < height; ty += 16) {
    for (int tx = 0; tx < width; tx += 16) {
      const int tw = std::min(16, width - tx), th = std::min(16, height - ty);
      auto fill = [&](int x, int y, int w, int h, Pixel v) {
        for (int row = y; row < y + h; ++row) {
          for (int col = x; col < x + w; ++col) frame[std::size_t(ty + row) * width + tx + col] = v;
        }
      };
      int sub = 0;
      if (!in.Byte(sub)) return std::nullopt;
      if (sub & 1) {
        if (sub != 1) return std::nullopt;
        for (int row = 0; row < th; ++row) {
          for (int col = 0; col < tw; ++col) {
            Pixel v;
            if (!in.Px(v)) return std::nullopt;
            fill(col, row, 1, 1, v);
          }
        }
        haveBackground = haveForeground = false;
        continue;
      }
      if (sub & 2) {
        if (!in.Px(background)) return std::nullopt;
        haveBackground = true;
      }
      if (!haveBackground) return std::nullopt;
      fill(0, 0, tw, th, background);
      if (sub & 4) {
        if (!in.Px(foreground)) return std::nullopt;
        haveForeground = true;
      }
      if (!(sub & 8)) continue;
      const bool coloured = sub & 16;
      if (coloured) haveForeground = false;
      int count = 0;
      if (!in.Byte(count)) return std::nullopt;
      for (int i = 0; i < count; ++i) {
        Pixel colour = foreground;
        if (coloured ? !in.Px(colour) : !haveForeground) return std::nullopt;
        int position = 0, size = 0;
        if (!in.Byte(position) || !in.Byte(size)) return std::nullopt;
        const int x = position >> 4, y = position & 15, w = (size >> 4) + 1, h = (size & 15) + 1;
        if (x + w > tw || y + h > th) return std::nullopt;
        fill(x, y, w, h, colour);
      }
    }
  }
  if (!in.AtEnd()) return std::nullopt;
  return frame;
}

// The encoder written as plainly as possible: a pixel at a time, with a mask of covered
// pixels. Whatever shortcuts the real one takes, its bytes must be these.
template <typename Pixel>
std::vector<std::uint8_t> PlainEncode(const Frame<Pixel>& frame) {
  Payload<Pixel> out;
  bool haveBackground = false, haveForeground = false;
  Pixel background{}, foreground{};
  for (int ty = 0; ty < frame.height; ty += 16) {
    for (int tx = 0; tx < frame.width; tx += 16) {
      const int tw = std::min(16, frame.width - tx), th = std::min(16, frame.height - ty);
      std::vector<Pixel> tile;
      for (int y = 0; y < th; ++y) {
        for (int x = 0; x < tw; ++x) tile.push_back(frame.At(tx + x, ty + y));
      }
      const Pixel one = tile[0];
      Pixel two{};
      int countOne = 0, countTwo = 0;
      bool solid = true, twoColour = true;
      for (Pixel p : tile) {
        if (p == one) {
          ++countOne;
        } else if (solid) {
          solid = false;
          two = p;
          ++countTwo;
        } else if (p == two) {
          ++countTwo;
        } else {
          twoColour = false;
          break;
        }
      }
      const Pixel tileBackground = countOne > countTwo ? one : two;
      const Pixel tileForeground = countOne > countTwo ? two : one;

      const std::size_t start = out.bytes.size();
      std::uint8_t sub = 0;
      out.Byte(0);
      if (!haveBackground || tileBackground != background) {
        sub |= 2;
        out.Px(tileBackground);
        background = tileBackground;
        haveBackground = true;
      }
      if (!solid) {
        sub |= 8;
        if (!twoColour) {
          sub |= 16;
          haveForeground = false;
        } else if (!haveForeground || tileForeground != foreground) {
          sub |= 4;
          out.Px(tileForeground);
          foreground = tileForeground;
          haveForeground = true;
        }
        std::vector<bool> covered(tile.size());
        Payload<Pixel> rects;
        int count = 0;
        for (int y = 0; y < th; ++y) {
          for (int x = 0; x < tw; ++x) {
            const Pixel c = tile[y * tw + x];
            if (c == background || covered[y * tw + x]) continue;
            int w = 1, h = 1;
            while (x + w < tw && tile[y * tw + x + w] == c) ++w;
            for (bool same = true; same && y + h < th; h += same) {
              for (int k = 0; k < w; ++k) same = same && tile[(y + h) * tw + x + k] == c;
            }
            ++count;
            if (!twoColour) rects.Px(c);
            rects.Subrect(x, y, w, h);
            for (int k = 0; k < w * h; ++k) covered[(y + k / w) * tw + x + k % w] = true;
          }
        }
        if (count > (twoColour ? 254 : 127)) {
          out.bytes.resize(start);
          out.Byte(1);
          for (Pixel p : tile) out.Px(p);
          haveBackground = haveForeground = false;
          continue;
        }
        out.Byte(std::uint8_t(count));
        out.bytes.insert(out.bytes.end(), rects.bytes.begin(), rects.bytes.end());
      }
      out.bytes[start] = sub;
    }
  }
  return out.bytes;
}

// Distinct colours whose bytes all differ, so a value written in the wrong byte order or
// cut short shows.
template <typename Pixel>
Pixel Colour(int k) {
  static constexpr std::uint32_t kColours[] = {0x1A2B3C4D, 0x5E6F7081, 0x92A3B4C5, 0xD6E7F809};
  return static_cast<Pixel>(kColours[k]);
}

template <typename Pixel>
class HextileTest : public testing::Test {};

using PixelTypes = testing::Types<std::uint8_t, std::uint16_t, std::uint32_t>;
TYPED_TEST_SUITE(HextileTest, PixelTypes);

TYPED_TEST(HextileTest, SolidFrameSendsBackgroundOnce) {
  const TypeParam a = Colour<TypeParam>(0);
  const std::vector<std::uint8_t> encoded = Encode(Frame<TypeParam>(240, 320, a));
  Payload<TypeParam> expected;
  expected.Byte(0x02).Px(a);
  for (int tile = 1; tile < 300; ++tile) expected.Byte(0x00);
  EXPECT_EQ(encoded, expected.bytes);
  EXPECT_EQ(encoded.size(), 300 + sizeof(TypeParam));
}

TYPED_TEST(HextileTest, ForegroundIsCarriedToTheNextTwoColourTile) {
  const TypeParam a = Colour<TypeParam>(0), f = Colour<TypeParam>(1);
  Frame<TypeParam> frame(48, 16, a);
  frame.At(16 + 3, 5) = f;
  frame.At(32 + 3, 5) = f;
  Payload<TypeParam> expected;
  expected.Byte(0x02).Px(a);
  expected.Byte(0x0C).Px(f).Byte(1).Subrect(3, 5, 1, 1);
  expected.Byte(0x08).Byte(1).Subrect(3, 5, 1, 1);
  EXPECT_EQ(Encode(frame), expected.bytes);
}

TYPED_TEST(HextileTest, TieMakesTheColourMetSecondTheBackground) {
  const TypeParam a = Colour<TypeParam>(0), b = Colour<TypeParam>(1);
  Frame<TypeParam> frame(16, 16, b);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 16; ++x) frame.At(x, y) = a;
  }
  Payload<TypeParam> expected;
  expected.Byte(0x0E).Px(b).Px(a).Byte(1).Subrect(0, 0, 16, 8);
  EXPECT_EQ(Encode(frame), expected.bytes);
}

TYPED_TEST(HextileTest, CheckerboardIs128TwoColourSubrects) {
  const TypeParam a = Colour<TypeParam>(0), b = Colour<TypeParam>(1);
  Frame<TypeParam> frame(16, 16, b);
  Payload<TypeParam> expected;
  expected.Byte(0x0E).Px(b).Px(a).Byte(128);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      if ((x + y) % 2 == 0) {
        frame.At(x, y) = a;
        expected.Subrect(x, y, 1, 1);
      }
    }
  }
  EXPECT_EQ(Encode(frame), expected.bytes);
}

// A checkerboard of a and b whose last pixel is a third colour, with some b pixels turned
// into a: every non-background pixel is a 1 x 1 subrectangle of its own.
TYPED_TEST(HextileTest, ColouredTileOverTheSubrectLimitGoesRawAndResetsBackground) {
  const TypeParam a = Colour<TypeParam>(0), b = Colour<TypeParam>(1), c = Colour<TypeParam>(2);
  const struct {
    int bRemoved;
    bool raw;
  } cases[] = {{0, true}, {1, true}, {2, false}};
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.bRemoved);
    Frame<TypeParam> frame(48, 16, a);
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) frame.At(16 + x, y) = (x + y) % 2 ? b : a;
    }
    frame.At(16 + 15, 15) = c;
    for (int k = 0; k < tc.bRemoved; ++k) frame.At(16 + 14 - 2 * k, 15) = a;

    Payload<TypeParam> expected;
    expected.Byte(0x02).Px(a);
    if (tc.raw) {
      expected.Byte(0x01);
      for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) expected.Px(frame.At(16 + x, y));
      }
      expected.Byte(0x02).Px(a);
    } else {
      expected.Byte(0x18).Byte(127);
      for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
          if (frame.At(16 + x, y) != a) expected.Px(frame.At(16 + x, y)).Subrect(x, y, 1, 1);
        }
      }
      expected.Byte(0x00);
    }
    EXPECT_EQ(Encode(frame), expected.bytes);
  }
}

TYPED_TEST(HextileTest, ForegroundIsResentAfterAColouredTile) {
  const TypeParam a = Colour<TypeParam>(0), f = Colour<TypeParam>(1), g = Colour<TypeParam>(2);
  Frame<TypeParam> frame(48, 16, a);
  frame.At(0, 0) = f;
  frame.At(16, 5) = f;
  frame.At(17, 5) = g;
  frame.At(32, 0) = f;
  Payload<TypeParam> expected;
  expected.Byte(0x0E).Px(a).Px(f).Byte(1).Subrect(0, 0, 1, 1);
  expected.Byte(0x18).Byte(2).Px(f).Subrect(0, 5, 1, 1).Px(g).Subrect(1, 5, 1, 1);
  expected.Byte(0x0C).Px(f).Byte(1).Subrect(0, 0, 1, 1);
  EXPECT_EQ(Encode(frame), expected.bytes);
}

// Subrectangles follow colours only, so they may overlap ones already sent, and grow down
// only while the whole width below matches.
TYPED_TEST(HextileTest, SubrectsGrowRightThenDown) {
  const TypeParam a = Colour<TypeParam>(0), f = Colour<TypeParam>(1);
  Frame<TypeParam> frame(16, 16, a);
  for (int x = 2; x < 6; ++x) frame.At(x, 1) = f;  // a 4-wide bar over a 2-wide stem
  for (int y = 1; y < 4; ++y) {
    frame.At(4, y) = f;
    frame.At(5, y) = f;
  }
  Payload<TypeParam> expected;
  expected.Byte(0x0E).Px(a).Px(f).Byte(2).Subrect(2, 1, 4, 1).Subrect(4, 2, 2, 2);
  EXPECT_EQ(Encode(frame), expected.bytes);

  frame.At(4, 0) = f;  // the stem now starts above the bar, which overlaps it
  Payload<TypeParam> overlapped;
  overlapped.Byte(0x0E).Px(a).Px(f).Byte(3);
  overlapped.Subrect(4, 0, 1, 4).Subrect(2, 1, 4, 1).Subrect(5, 2, 1, 2);
  EXPECT_EQ(Encode(frame), overlapped.bytes);
}

// More than 127 pixels outside the background, in areas of one colour that need few
// subrectangles between them: the lower half of the tile in halves, columns or rows.
TYPED_TEST(HextileTest, ColouredAreasNeedOneSubrectEach) {
  const TypeParam a = Colour<TypeParam>(0), f = Colour<TypeParam>(1), g = Colour<TypeParam>(2);
  const struct {
    int w, h;
  } areas[] = {{8, 8}, {1, 8}, {16, 1}};
  for (const auto& area : areas) {
    SCOPED_TRACE(testing::Message() << area.w << "x" << area.h);
    Frame<TypeParam> frame(16, 16, a);
    Payload<TypeParam> expected;
    expected.Byte(0x1A).Px(a).Byte(std::uint8_t(128 / (area.w * area.h)));
    for (int y = 8; y < 16; y += area.h) {
      for (int x = 0; x < 16; x += area.w) {
        const TypeParam colour = (x / area.w + y / area.h) % 2 ? g : f;
        for (int k = 0; k < area.w * area.h; ++k) frame.At(x + k % area.w, y + k / area.w) = colour;
        expected.Px(colour).Subrect(x, y, area.w, area.h);
      }
    }
    EXPECT_EQ(Encode(frame), expected.bytes);
  }
}

// One pixel at the bottom-right corner of every tile: each subrectangle's position byte then
// spells out its tile's size.
TYPED_TEST(HextileTest, EdgeTilesTakeTheRemainder) {
  const TypeParam a = Colour<TypeParam>(0), f = Colour<TypeParam>(1);
  Frame<TypeParam> frame(250, 330, a);
  for (int y = 0; y < 330; ++y) {
    for (int x = 0; x < 250; ++x) {
      if ((x % 16 == 15 || x == 249) && (y % 16 == 15 || y == 329)) frame.At(x, y) = f;
    }
  }
  Payload<TypeParam> expected;
  for (int row = 0; row < 21; ++row) {
    for (int column = 0; column < 16; ++column) {
      const int tw = column == 15 ? 10 : 16, th = row == 20 ? 10 : 16;
      if (row == 0 && column == 0) {
        expected.Byte(0x0E).Px(a).Px(f);
      } else {
        expected.Byte(0x08);
      }
      expected.Byte(1).Subrect(tw - 1, th - 1, 1, 1);
    }
  }
  EXPECT_EQ(Encode(frame), expected.bytes);
}

// 2 x 2 blocks of a colour with the top-right pixel in the background, the colours
// alternating from block to block: every block needs two subrectangles, so a full tile is
// searched until its 128th and then sent raw. At one byte per pixel the 127 subrectangles
// written by then are more than the raw tile, and edge tiles that keep their
// subrectangles are larger than raw too. Under AddressSanitizer this shows the buffer
// holds all of it.
TYPED_TEST(HextileTest, AbandonedSubrectsFitTheBuffer) {
  const TypeParam background = Colour<TypeParam>(0);
  const int sizes[][2] = {{16, 16}, {16, 9}, {9, 16}, {16, 2}, {2, 16}, {7, 5}, {1, 1}};
  for (const auto& [w, h] : sizes) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    Frame<TypeParam> frame(w, h, background);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const bool inBlock = x % 2 == 0 || y % 2 == 1;
        if (inBlock) frame.At(x, y) = Colour<TypeParam>(1 + (x / 2 + y / 2) % 2);
      }
    }
    const std::vector<std::uint8_t> encoded = Encode(frame);
    if (w == 16 && h == 16) {
      EXPECT_EQ(encoded[0], 0x01);
    }
    const auto decoded = Decode<TypeParam>(encoded, w, h);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, frame.pixels);
  }
  EXPECT_GE(HextileCapacity(sizeof(TypeParam), 16, 16),
            1 + sizeof(TypeParam) + 1 + 127 * (sizeof(TypeParam) + 2));
}

// Blocky random colours (solid, two-colour and coloured tiles, some over the subrectangle
// limit), noise (raw tiles next to the rest) and a translated desktop, at sizes with and
// without edge tiles: the bytes are the plain encoder's, and a viewer gets the frame back.
TYPED_TEST(HextileTest, MatchesThePlainEncoderAndDecodesBack) {
  const int sizes[][2] = {{250, 330}, {17, 1}, {1, 17}, {16, 16}, {1, 1}, {33, 47}};
  std::mt19937 random(5);
  auto blocky = [&](Frame<TypeParam>& frame, int colours) {
    for (int y = 0; y < frame.height; ++y) {
      for (int x = 0; x < frame.width; ++x) {
        const unsigned roll = random() % 8;
        if (x > 0 && roll < 4) {
          frame.At(x, y) = frame.At(x - 1, y);
        } else if (y > 0 && roll < 6) {
          frame.At(x, y) = frame.At(x, y - 1);
        } else {
          frame.At(x, y) = Colour<TypeParam>(random() % colours);
        }
      }
    }
  };
  TargetFormat format;
  format.bytesPerPixel = sizeof(TypeParam);
  if (sizeof(TypeParam) == 1) format = {1, false, 7, 7, 3, 0, 3, 6};
  if (sizeof(TypeParam) == 4) format = {4, true, 255, 255, 255, 16, 8, 0};

  for (const auto& [w, h] : sizes) {
    std::vector<Frame<TypeParam>> frames(5, Frame<TypeParam>(w, h, 0));
    blocky(frames[0], 2);
    blocky(frames[1], 3);
    blocky(frames[2], 4);
    for (TypeParam& p : frames[3].pixels) p = static_cast<TypeParam>(random());
    const std::vector<std::uint16_t> desktop = bench::MakeDesktopFrame(w, h);
    TranslateFrame(reinterpret_cast<std::uint8_t*>(frames[4].pixels.data()),
                   reinterpret_cast<const std::uint8_t*>(desktop.data()), desktop.size(), format);
    for (std::size_t k = 0; k < frames.size(); ++k) {
      SCOPED_TRACE(testing::Message() << w << "x" << h << " frame " << k);
      const std::vector<std::uint8_t> encoded = Encode(frames[k]);
      EXPECT_EQ(encoded, PlainEncode(frames[k]));
      const auto decoded = Decode<TypeParam>(encoded, w, h);
      ASSERT_TRUE(decoded.has_value());
      EXPECT_EQ(*decoded, frames[k].pixels);
    }
  }
}

TEST(HextileCapacityTest, EmptyFrameNeedsNothing) {
  for (const auto& [w, h] : {std::pair{0, 0}, std::pair{0, 16}, std::pair{16, 0}}) {
    EXPECT_EQ(HextileCapacity(2, w, h), 0u);
    std::unique_ptr<std::uint8_t[]> out;
    EXPECT_EQ(EncodeHextile<std::uint16_t>(nullptr, out, w, h), 0);
  }
}

}  // namespace
}  // namespace lanternix::encoding
