#include "encoding/hextile.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace lanternix::encoding {
namespace {

constexpr int kTileSize = kHextileTileSize;
constexpr int kMaxTilePixels = kTileSize * kTileSize;

enum Subencoding : std::uint8_t {
  kRaw = 1,
  kBackgroundSpecified = 2,
  kForegroundSpecified = 4,
  kAnySubrects = 8,
  kSubrectsColoured = 16,
};

constexpr int kMaxColouredSubrects = 127;
constexpr int kMaxTwoColourSubrects = 254;

// The most bytes one tile of tw x th pixels can write, counting a subrectangle attempt that
// is abandoned for raw pixels. A tile cannot have more subrectangles than pixels: each one
// starts at a pixel no earlier one covers.
std::size_t TileCapacity(std::size_t bytesPerPixel, int tw, int th) {
  const std::size_t pixels = static_cast<std::size_t>(tw) * th;
  const std::size_t raw = 1 + pixels * bytesPerPixel;
  const std::size_t coloured = std::min<std::size_t>(pixels, kMaxColouredSubrects);
  const std::size_t twoColour = std::min<std::size_t>(pixels, kMaxTwoColourSubrects);
  const std::size_t subrects =
      std::max(coloured * (bytesPerPixel + 2), twoColour * 2 + bytesPerPixel);
  return std::max(raw, 1 + bytesPerPixel + 1 + subrects);
}

template <typename Pixel>
void WritePixel(std::uint8_t* out, Pixel value) {
  std::memcpy(out, &value, sizeof(Pixel));
}

// Packs th rows of tw pixels, rowBytes apart in the frame, row after row into tile.
template <typename Pixel>
void CopyTile(Pixel* tile, const std::uint8_t* source, std::size_t rowBytes, int tw, int th) {
  // A full row has a size the compiler knows, so it copies it inline instead of calling.
  if (tw == kTileSize) {
    for (int k = 0; k < th; ++k) {
      std::memcpy(tile + k * kTileSize, source + k * rowBytes, kTileSize * sizeof(Pixel));
    }
    return;
  }
  for (int k = 0; k < th; ++k) std::memcpy(tile + k * tw, source + k * rowBytes, tw * sizeof(Pixel));
}

// Bit x of a row stands for column x of the tile.
using RowBits = std::uint32_t;

template <typename Pixel>
struct Classification {
  bool solid = true;
  bool twoColour = true;
  Pixel background{};
  Pixel foreground{};
};

template <typename Pixel>
Classification<Pixel> ClassifyTile(const Pixel* tile, int n) {
  Classification<Pixel> result;
  const Pixel one = tile[0];
  // Most tiles of a screen are one colour: a whole tile is checked without a branch per
  // pixel, which the compiler turns into a few vector instructions.
  if (n == kMaxTilePixels) {
    Pixel differ = 0;
    for (int k = 0; k < kMaxTilePixels; ++k) differ |= tile[k] ^ one;
    if (differ == 0) {
      result.background = one;
      return result;
    }
  }
  int i = 1;
  while (i < n && tile[i] == one) ++i;
  if (i == n) {
    result.background = one;
    return result;
  }
  result.solid = false;
  const Pixel two = tile[i];
  // Sixteen pixels at a time without a branch per pixel: which colour a pixel has follows
  // the picture, and a mispredicted branch costs more than the comparisons.
  int countOne = i;
  int stop = n;
  for (int start = i; start < n; start += kTileSize) {
    const int length = std::min(kTileSize, n - start);
    RowBits other = 0;
    int ones = 0;
    for (int k = 0; k < length; ++k) {
      const Pixel p = tile[start + k];
      ones += p == one;
      other |= static_cast<RowBits>((p != one) & (p != two)) << k;
    }
    if (other != 0) {
      stop = start + std::countr_zero(other);
      for (int k = start; k < stop; ++k) countOne += tile[k] == one;
      break;
    }
    countOne += ones;
  }
  result.twoColour = stop == n;
  const int countTwo = stop - countOne;
  // A tie goes to the colour met second.
  const bool oneWins = countOne > countTwo;
  result.background = oneWins ? one : two;
  result.foreground = oneWins ? two : one;
  return result;
}

// A pixel whose left and upper neighbours (where it has them) differ from it can only be
// covered by a subrectangle with its top-left corner there: the tile needs at least as
// many subrectangles as it has such pixels outside the background. Counts them until the
// count passes limit, which settles the question.
template <typename Pixel>
int CountCorners(const Pixel* tile, int tw, int th, Pixel background, int limit) {
  int corners = 0;
  for (int y = 0; y < th && corners <= limit; ++y) {
    for (int x = 0; x < tw; ++x) {
      const int i = y * tw + x;
      const Pixel p = tile[i];
      corners += (p != background) & (x == 0 || tile[i - 1] != p) & (y == 0 || tile[i - tw] != p);
    }
  }
  return corners;
}

// Writes the count byte and the subrectangles at out; returns the bytes written, or 0 when
// the tile needs more subrectangles than its kind allows.
template <typename Pixel>
std::size_t EncodeSubrects(const Pixel* tile, std::uint8_t* out, int tw, int th, Pixel background,
                           bool twoColour) {
  const int limit = twoColour ? kMaxTwoColourSubrects : kMaxColouredSubrects;
  // A photo-like tile would otherwise be searched up to the limit only to go raw. Two
  // colours cannot reach their limit: the foreground is at most half of 256 pixels.
  if (!twoColour && CountCorners(tile, tw, th, background, limit) > limit) return 0;

  // Pixels not in the background, and those of them that may still start a subrectangle
  // (not covered by one already written). As row bits, the search jumps straight from one
  // start to the next.
  RowBits foreground[kTileSize];
  RowBits pending[kTileSize];
  for (int y = 0; y < th; ++y) {
    const Pixel* row = tile + y * tw;
    RowBits bits = 0;
    for (int x = 0; x < tw; ++x) bits |= RowBits{row[x] != background} << x;
    foreground[y] = pending[y] = bits;
  }
  std::size_t pos = 1;
  int count = 0;
  for (int y = 0; y < th; ++y) {
    const Pixel* row = tile + y * tw;
    while (pending[y] != 0) {
      const int x = std::countr_zero(pending[y]);
      const Pixel c = row[x];
      int w = 1;
      int h = 1;
      if (twoColour) {
        // Every pixel that is not background has colour c, so the row bits answer.
        w = std::countr_one(foreground[y] >> x);
        const RowBits run = ((RowBits{1} << w) - 1) << x;
        while (y + h < th && (foreground[y + h] & run) == run) ++h;
      } else {
        while (x + w < tw && row[x + w] == c) ++w;
        for (; y + h < th; ++h) {
          const Pixel* below = row + h * tw + x;
          if (!std::all_of(below, below + w, [c](Pixel p) { return p == c; })) break;
        }
      }
      if (++count > limit) return 0;
      if (!twoColour) {
        WritePixel(out + pos, c);
        pos += sizeof(Pixel);
      }
      out[pos++] = static_cast<std::uint8_t>(x * 16 + y);
      out[pos++] = static_cast<std::uint8_t>((w - 1) * 16 + (h - 1));
      const RowBits covered = ((RowBits{1} << w) - 1) << x;
      for (int k = 0; k < h; ++k) pending[y + k] &= ~covered;
    }
  }
  out[0] = static_cast<std::uint8_t>(count);
  return pos;
}

}  // namespace

std::size_t HextileCapacity(int bytesPerPixel, int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  const std::size_t bpp = static_cast<std::size_t>(bytesPerPixel);
  const std::size_t fullColumns = width / kTileSize;
  const std::size_t fullRows = height / kTileSize;
  const int lastWidth = width % kTileSize;
  const int lastHeight = height % kTileSize;
  std::size_t total = fullColumns * fullRows * TileCapacity(bpp, kTileSize, kTileSize);
  if (lastWidth != 0) total += fullRows * TileCapacity(bpp, lastWidth, kTileSize);
  if (lastHeight != 0) total += fullColumns * TileCapacity(bpp, kTileSize, lastHeight);
  if (lastWidth != 0 && lastHeight != 0) total += TileCapacity(bpp, lastWidth, lastHeight);
  return total;
}

template <typename Pixel>
void HextileBands<Pixel>::Encode(const std::uint8_t* band, int rows) {
  const int th = std::min(kTileSize, rows);
  const std::size_t rowBytes = static_cast<std::size_t>(width_) * sizeof(Pixel);
  Pixel tile[kMaxTilePixels];
  for (int tx = 0; tx < width_; tx += kTileSize) {
    const int tw = std::min(kTileSize, width_ - tx);
    CopyTile(tile, band + tx * sizeof(Pixel), rowBytes, tw, th);

    const std::size_t start = pos_;
    std::uint8_t subencoding = 0;
    ++pos_;
    const Classification<Pixel> tileClass = ClassifyTile(tile, tw * th);
    if (!backgroundValid_ || tileClass.background != lastBackground_) {
      subencoding |= kBackgroundSpecified;
      WritePixel(out_ + pos_, tileClass.background);
      pos_ += sizeof(Pixel);
      lastBackground_ = tileClass.background;
      backgroundValid_ = true;
    }
    if (!tileClass.solid) {
      subencoding |= kAnySubrects;
      if (tileClass.twoColour) {
        if (!foregroundValid_ || tileClass.foreground != lastForeground_) {
          subencoding |= kForegroundSpecified;
          WritePixel(out_ + pos_, tileClass.foreground);
          pos_ += sizeof(Pixel);
          lastForeground_ = tileClass.foreground;
          foregroundValid_ = true;
        }
      } else {
        subencoding |= kSubrectsColoured;
        foregroundValid_ = false;
      }
      const std::size_t written =
          EncodeSubrects(tile, out_ + pos_, tw, th, lastBackground_, tileClass.twoColour);
      if (written == 0) {
        // The viewer takes nothing from a raw tile, so the next tile must say both again.
        backgroundValid_ = false;
        foregroundValid_ = false;
        pos_ = start;
        subencoding = kRaw;
        std::memcpy(out_ + pos_ + 1, tile, tw * th * sizeof(Pixel));
        pos_ += 1 + tw * th * sizeof(Pixel);
      } else {
        pos_ += written;
      }
    }
    out_[start] = subencoding;
  }
}

template <typename Pixel>
std::int32_t EncodeHextile(const std::uint8_t* translated, std::unique_ptr<std::uint8_t[]>& out,
                           int width, int height) {
  out = std::make_unique_for_overwrite<std::uint8_t[]>(
      HextileCapacity(sizeof(Pixel), width, height));
  HextileBands<Pixel> bands(out.get(), width);
  const std::size_t rowBytes = static_cast<std::size_t>(width) * sizeof(Pixel);
  for (int ty = 0; ty < height; ty += kTileSize) {
    bands.Encode(translated + ty * rowBytes, height - ty);
  }
  return static_cast<std::int32_t>(bands.size());
}

template class HextileBands<std::uint8_t>;
template class HextileBands<std::uint16_t>;
template class HextileBands<std::uint32_t>;
template std::int32_t EncodeHextile<std::uint8_t>(const std::uint8_t*,
                                                  std::unique_ptr<std::uint8_t[]>&, int, int);
template std::int32_t EncodeHextile<std::uint16_t>(const std::uint8_t*,
                                                   std::unique_ptr<std::uint8_t[]>&, int, int);
template std::int32_t EncodeHextile<std::uint32_t>(const std::uint8_t*,
                                                   std::unique_ptr<std::uint8_t[]>&, int, int);

}  // namespace lanternix::encoding
