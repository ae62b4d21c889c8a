#include "encoding/translate.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace lanternix::encoding {
namespace {

// Widening a source channel to 8 bits, narrowing it to the viewer's bits and moving it to
// its shift are all shifts, so each channel reduces to a mask of the source pixel and one
// net shift, the same for every pixel of the frame.
struct Channel {
  std::uint32_t mask = 0;
  int left = 0;
  int right = 0;
};

// sourceLow and sourceBits place the channel in the RGB565 pixel; max and shift are the
// viewer's.
Channel MakeChannel(int sourceLow, int sourceBits, std::uint16_t max, int shift, int pixelBits) {
  const int bits = std::min(ChannelBits(max), 8);
  const int net = bits - sourceBits + shift - sourceLow;
  // Bits that land at or past the pixel width are dropped; deciding that here keeps every
  // shift in the loop below the width of its lanes.
  if (bits == 0 || shift >= pixelBits || net >= pixelBits) return {};
  const int kept = std::min(bits, sourceBits);
  const std::uint32_t field = (1u << sourceBits) - 1;
  const std::uint32_t dropped = (1u << (sourceBits - kept)) - 1;
  return {(field & ~dropped) << sourceLow, std::max(net, 0), std::max(-net, 0)};
}

// One 16-byte register of pixels in the compilers' vector extensions. With a shift count
// that is the same for every lane, each step is one instruction for the whole register;
// left to itself, the auto-vectoriser widens 16-bit arithmetic to 32-bit lanes and packs
// back, at several times the cost.
template <typename Pixel>
struct Lanes;

template <>
struct Lanes<std::uint8_t> {
  using Lane = std::uint16_t;
  typedef std::uint16_t Source __attribute__((vector_size(16)));
  typedef std::uint16_t Work __attribute__((vector_size(16)));
  typedef std::uint8_t Out __attribute__((vector_size(8)));
};

template <>
struct Lanes<std::uint16_t> {
  using Lane = std::uint16_t;
  typedef std::uint16_t Source __attribute__((vector_size(16)));
  typedef std::uint16_t Work __attribute__((vector_size(16)));
  typedef std::uint16_t Out __attribute__((vector_size(16)));
};

// Eight pixels, as for the smaller sizes: their 32-bit lanes fill two registers, and the two
// halves' steps interleave (a fifth faster than four pixels at a time).
template <>
struct Lanes<std::uint32_t> {
  using Lane = std::uint32_t;
  typedef std::uint16_t Source __attribute__((vector_size(16)));
  typedef std::uint32_t Work __attribute__((vector_size(32)));
  typedef std::uint32_t Out __attribute__((vector_size(32)));
};

template <typename Pixel>
constexpr std::size_t kLanes = sizeof(typename Lanes<Pixel>::Source) / 2;

// Translates groups * kLanes<Pixel> pixels. Swap reverses the bytes of each output pixel.
template <typename Pixel, bool Swap>
void TranslateGroups(std::uint8_t* out, const std::uint8_t* frame, std::size_t groups,
                     const Channel (&channels)[3]) {
  using L = Lanes<Pixel>;
  using Work = typename L::Work;
  using Lane = typename L::Lane;
  const Work mask0 = Work{} + static_cast<Lane>(channels[0].mask);
  const Work mask1 = Work{} + static_cast<Lane>(channels[1].mask);
  const Work mask2 = Work{} + static_cast<Lane>(channels[2].mask);
  const int left0 = channels[0].left, left1 = channels[1].left, left2 = channels[2].left;
  const int right0 = channels[0].right, right1 = channels[1].right, right2 = channels[2].right;
  for (std::size_t g = 0; g < groups; ++g) {
    typename L::Source source;
    std::memcpy(&source, frame + g * sizeof source, sizeof source);
    if constexpr (std::endian::native == std::endian::big) source = (source << 8) | (source >> 8);
    const Work p = __builtin_convertvector(source, Work);
    Work v = (((p & mask0) << left0) >> right0) | (((p & mask1) << left1) >> right1) |
             (((p & mask2) << left2) >> right2);
    if constexpr (Swap && sizeof(Pixel) == 2) v = (v << 8) | (v >> 8);
    if constexpr (Swap && sizeof(Pixel) == 4) {
      v = (v << 16) | (v >> 16);
      v = ((v & 0x00FF00FFu) << 8) | ((v >> 8) & 0x00FF00FFu);
    }
    const typename L::Out pixels = __builtin_convertvector(v, typename L::Out);
    std::memcpy(out + g * sizeof pixels, &pixels, sizeof pixels);
  }
}

template <typename Pixel>
void Translate(std::uint8_t* out, const std::uint8_t* frame, std::size_t count,
               const TargetFormat& format) {
  constexpr int kBits = 8 * sizeof(Pixel);
  const Channel channels[3] = {
      MakeChannel(11, 5, format.redMax, format.redShift, kBits),
      MakeChannel(5, 6, format.greenMax, format.greenShift, kBits),
      MakeChannel(0, 5, format.blueMax, format.blueShift, kBits),
  };
  const bool wantBig = sizeof(Pixel) > 1 && format.bigEndian;
  const bool swap = wantBig != (std::endian::native == std::endian::big);
  auto run = [&](std::uint8_t* to, const std::uint8_t* from, std::size_t groups) {
    if (swap) {
      TranslateGroups<Pixel, true>(to, from, groups, channels);
    } else {
      TranslateGroups<Pixel, false>(to, from, groups, channels);
    }
  };

  constexpr std::size_t kGroup = kLanes<Pixel>;
  const std::size_t groups = count / kGroup;
  run(out, frame, groups);
  const std::size_t done = groups * kGroup;
  if (done == count) return;
  // The last partial group goes through a padded copy so that it shares the group code.
  std::uint8_t source[2 * kGroup] = {};
  std::uint8_t translated[sizeof(Pixel) * kGroup];
  std::memcpy(source, frame + 2 * done, 2 * (count - done));
  run(translated, source, 1);
  std::memcpy(out + sizeof(Pixel) * done, translated, sizeof(Pixel) * (count - done));
}

}  // namespace

int ChannelBits(std::uint16_t max) {
  int bits = 0;
  for (std::uint32_t v = std::uint32_t{max} + 1; v != 1; v >>= 1) ++bits;
  return bits;
}

bool TranslateFrame(std::uint8_t* out, const std::uint8_t* frame, std::size_t count,
                    const TargetFormat& format) {
  switch (format.bytesPerPixel) {
    case 1:
      Translate<std::uint8_t>(out, frame, count, format);
      break;
    case 2:
      Translate<std::uint16_t>(out, frame, count, format);
      break;
    case 4:
      Translate<std::uint32_t>(out, frame, count, format);
      break;
    default:
      break;
  }
  return true;
}

}  // namespace lanternix::encoding
