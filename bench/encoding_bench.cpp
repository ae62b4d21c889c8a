// Translation and Hextile over whole screens, next to a memcpy of the same number of bytes:
// every benchmark here counts width x height x bytes-per-pixel bytes, so bytes_per_second
// reads directly against the BM_Memcpy line of the same size.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "encoding/hextile.h"
#include "encoding/translate.h"
#include "support/synthetic_frames.h"

namespace lanternix::bench {
namespace {

// The kinds of screen content, each of which gives Hextile different work.
enum class Content { kDesktop, kSolid, kText, kPhoto };

const std::vector<std::uint16_t>& Source(Content content, int width, int height) {
  // Frames are built once for each content and size and kept for the whole run, so building them
  // stays outside every timed loop. The returned references stay valid because std::map entries do
  // not move.
  static std::map<std::tuple<Content, int, int>, std::vector<std::uint16_t>> cache;
  auto& frame = cache[{content, width, height}];
  // An empty frame means this key was only just made by operator[].
  if (frame.empty()) {
    switch (content) {
      case Content::kDesktop:
        frame = MakeDesktopFrame(width, height);
        break;
      case Content::kSolid:
        frame = MakeSolidFrame(width, height);
        break;
      case Content::kText:
        frame = MakeTextFrame(width, height);
        break;
      case Content::kPhoto:
        frame = MakePhotoFrame(width, height);
        break;
    }
  }
  return frame;
}

// The usual viewer format at each pixel size: BGR233, RGB565, xRGB888.
encoding::TargetFormat FormatFor(int bytesPerPixel) {
  switch (bytesPerPixel) {
    case 1:
      return {1, false, 7, 7, 3, 0, 3, 6};
    case 4:
      return {4, false, 255, 255, 255, 16, 8, 0};
    // Any size other than 1 or 4 gets RGB565.
    default:
      return {2, false, 31, 63, 31, 11, 5, 0};
  }
}

// Translates once, ahead of time, so the Hextile timings leave translation out.
std::vector<std::uint8_t> Translated(Content content, int bpp, int width, int height) {
  const std::vector<std::uint16_t>& source = Source(content, width, height);
  // One output element per byte: source pixels times target bytes per pixel.
  std::vector<std::uint8_t> out(source.size() * bpp);
  encoding::TranslateFrame(out.data(), reinterpret_cast<const std::uint8_t*>(source.data()),
                           source.size(), FormatFor(bpp));
  return out;
}

void SetBytes(benchmark::State& state, int bpp, int width, int height) {
  // Counts pixels times target bytes: 240 x 320 at 4 bytes is 307200 per iteration.
  state.SetBytesProcessed(state.iterations() * std::int64_t{width} * height * bpp);
}

void BM_Memcpy(benchmark::State& state) {
  const int bpp = state.range(0), width = state.range(1), height = state.range(2);
  const std::size_t bytes = std::size_t(width) * height * bpp;
  // The fill value does not matter, since only the copy is timed.
  std::vector<std::uint8_t> from(bytes, 0x5A), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  SetBytes(state, bpp, width, height);
}

void BM_Translate(benchmark::State& state) {
  const int bpp = state.range(0), width = state.range(1), height = state.range(2);
  const std::vector<std::uint16_t>& source = Source(Content::kDesktop, width, height);
  const encoding::TargetFormat format = FormatFor(bpp);
  std::vector<std::uint8_t> out(source.size() * bpp);
  for (auto _ : state) {
    // Source pixels are RGB565 bytes; the count passed is in pixels, not bytes.
    encoding::TranslateFrame(out.data(), reinterpret_cast<const std::uint8_t*>(source.data()),
                             source.size(), format);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  SetBytes(state, bpp, width, height);
}

void BM_Hextile(benchmark::State& state, Content content) {
  const int bpp = state.range(0), width = state.range(1), height = state.range(2);
  const std::vector<std::uint8_t> translated = Translated(content, bpp, width, height);
  // Chooses the Hextile instance by pixel width, and any size other than 1 or 2 uses 32-bit
  // pixels.
  auto encode = bpp == 1   ? encoding::EncodeHextile<std::uint8_t>
                : bpp == 2 ? encoding::EncodeHextile<std::uint16_t>
                           : encoding::EncodeHextile<std::uint32_t>;
  std::int32_t length = 0;
  for (auto _ : state) {
    // A fresh output each iteration, so the encoder's allocation is inside the timing.
    std::unique_ptr<std::uint8_t[]> out;
    length = encode(translated.data(), out, width, height);
    benchmark::DoNotOptimize(out.get());
  }
  SetBytes(state, bpp, width, height);
  // The encoded length of the last iteration, to show how much each kind of content compresses.
  state.counters["payload"] = length;
}

void Screens(benchmark::internal::Benchmark* b) {
  b->ArgNames({"bpp", "w", "h"});
  // Six runs per benchmark: three pixel sizes on each of two screens.
  for (const auto& [w, h] : {std::pair{240, 320}, std::pair{1920, 1080}}) {
    for (int bpp : {1, 2, 4}) b->Args({bpp, w, h});
  }
}

BENCHMARK(BM_Memcpy)->Apply(Screens);
BENCHMARK(BM_Translate)->Apply(Screens);
BENCHMARK_CAPTURE(BM_Hextile, desktop, Content::kDesktop)->Apply(Screens);
BENCHMARK_CAPTURE(BM_Hextile, solid, Content::kSolid)->Apply(Screens);
BENCHMARK_CAPTURE(BM_Hextile, text, Content::kText)->Apply(Screens);
BENCHMARK_CAPTURE(BM_Hextile, photo, Content::kPhoto)->Apply(Screens);

}  // namespace
}  // namespace lanternix::bench
