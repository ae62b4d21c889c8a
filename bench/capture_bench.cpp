// Change detection: what one GetFrame costs when the screen is unchanged (a full compare)
// and when its last pixel changed (a full compare and a full copy), next to memcmp and
// memcpy of the same size. Then a full-screen capture and compare through each source:
// DirectDraw and GDI on an Xvfb screen started here, GDI on the virtual device.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "capture/dev_cpy_frame_buffer.h"
#include "capture/direct_draw_frame_buffer.h"
#include "capture/raw_frame_buffer.h"
#include "platform/gdi/host_gdi.h"
#include "platform/raw_frame_buffer_driver.h"
#include "platform/trace_log.h"
#include "platform/virtual/virtual_device.h"
#include "platform/virtual/virtual_screen_capture.h"
#include "platform/x11/x_direct_draw_loader.h"
#include "platform/x11/x_library.h"
#include "platform/x11/x_screen_capture.h"
#include "support/synthetic_frames.h"
#include "support/xvfb_server.h"

namespace lanternix::bench {
namespace {

// A raw frame buffer driver over an in-memory RGB565 desktop frame, so RawFrameBuffer can be timed
// with no device behind it.
class MemoryDisplay : public platform::RawFrameBufferDriver {
 public:
  MemoryDisplay(int width, int height)
      : width_(width), height_(height), pixels_(MakeDesktopFrame(width, height)) {}
  platform::EscapeResult Describe(platform::RawFrameBufferInfo& info) override {
    // Reports format 565 at 16 bits, 2 bytes per pixel and a stride of width times 2, so a screen
    // 240 wide has rows of 480 bytes.
    info = {platform::kFormat565, 16, reinterpret_cast<std::uint8_t*>(pixels_.data()), 2,
            width_ * 2, width_, height_};
    return platform::EscapeResult::kOk;
  }
  // Does nothing, so the pixels change only through ToggleLastPixel.
  platform::EscapeResult Refresh() override { return platform::EscapeResult::kOk; }
  // Flips the lowest bit of the last pixel, so a compare has to run to the very end before it
  // finds the difference.
  void ToggleLastPixel() { pixels_.back() ^= 1; }
  std::size_t Bytes() const { return pixels_.size() * 2; }

 private:
  int width_, height_;
  std::vector<std::uint16_t> pixels_;
};

void GetFrame(benchmark::State& state, bool changing) {
  // The benchmark's two arguments are the width and height given in Screens.
  MemoryDisplay display(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  // Trace output goes to /dev/null so that writing the log costs nothing in the timings.
  platform::TraceLog trace("/dev/null");
  capture::RawFrameBuffer source(display, trace);
  source.Init(nullptr);
  const std::uint8_t* frame = nullptr;
  // This first call fills the source's copy of the frame, so the loop times only the later calls.
  source.GetFrame(frame);
  for (auto _ : state) {
    // When changing, each iteration differs from the last, so every GetFrame both compares and
    // copies.
    if (changing) display.ToggleLastPixel();
    benchmark::DoNotOptimize(source.GetFrame(frame));
  }
  // Counts frame bytes: a 240 x 320 screen is 153600 bytes per iteration.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * display.Bytes()));
}

void BM_GetFrameUnchanged(benchmark::State& state) { GetFrame(state, false); }
void BM_GetFrameChanged(benchmark::State& state) { GetFrame(state, true); }

void BM_Memcmp(benchmark::State& state) {
  // The same byte count as one RGB565 frame, so these lines read directly against GetFrame.
  const std::size_t size = static_cast<std::size_t>(state.range(0) * state.range(1) * 2);
  // Both buffers are equal, so memcmp reads them whole.
  std::vector<std::uint8_t> a(size, 7), b(size, 7);
  for (auto _ : state) benchmark::DoNotOptimize(std::memcmp(a.data(), b.data(), size));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void BM_Memcpy(benchmark::State& state) {
  const std::size_t size = static_cast<std::size_t>(state.range(0) * state.range(1) * 2);
  std::vector<std::uint8_t> a(size, 7), b(size);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), size);
    // Keeps the compiler from dropping the copy, since b is never read.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// The virtual device's screen size and a full-HD desktop.
void Screens(benchmark::internal::Benchmark* b) { b->Args({240, 320})->Args({1920, 1080}); }

BENCHMARK(BM_GetFrameUnchanged)->Apply(Screens);
BENCHMARK(BM_Memcmp)->Apply(Screens);
BENCHMARK(BM_GetFrameChanged)->Apply(Screens);
BENCHMARK(BM_Memcpy)->Apply(Screens);

// One Xvfb of 1920 x 1080 per depth for the whole run, stopped when the program ends.
const testing::XvfbServer& XScreen(int depth) {
  // A static map keeps each server running for the whole benchmark run, so only the first
  // benchmark at a depth pays for its start.
  static std::map<int, std::unique_ptr<testing::XvfbServer>> screens;
  auto& screen = screens[depth];
  if (!screen) screen = std::make_unique<testing::XvfbServer>(1920, 1080, depth);
  return *screen;
}

// GetFrame of an unchanging screen: a capture of the whole screen and a full compare.
void Capture(benchmark::State& state, capture::FrameBuffer& source) {
  // A source that cannot serve the screen skips the benchmark instead of timing nothing.
  if (!source.Init(nullptr)) {
    state.SkipWithError("the source does not serve this screen");
    return;
  }
  const std::uint8_t* frame = nullptr;
  source.GetFrame(frame);
  for (auto _ : state) benchmark::DoNotOptimize(source.GetFrame(frame));
  // Counts 2 bytes per pixel at every depth, so the 24-bit and 16-bit runs compare by pixel count.
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * source.width * source.height * 2));
}

void BM_CaptureDirectDrawX(benchmark::State& state) {
  const testing::XvfbServer& screen = XScreen(static_cast<int>(state.range(0)));
  if (!screen.Running()) {
    state.SkipWithError(screen.Problem().c_str());
    return;
  }
  platform::XDirectDrawLoader loader(screen.Display());
  platform::TraceLog trace("/dev/null");
  capture::DirectDrawFrameBuffer source(loader, trace);
  Capture(state, source);
}

void BM_CaptureGdiX(benchmark::State& state) {
  const testing::XvfbServer& screen = XScreen(static_cast<int>(state.range(0)));
  if (!screen.Running()) {
    state.SkipWithError(screen.Problem().c_str());
    return;
  }
  // The factory holds the loaded library and the display name, and opens an X capture each time it
  // is called.
  platform::HostGdi gdi([library = platform::XLibrary::Load(), name = screen.Display()] {
    return platform::XScreenCapture::Open(library, name);
  });
  platform::TraceLog trace("/dev/null");
  capture::DevCpyFrameBuffer source(gdi, trace);
  Capture(state, source);
}

void BM_CaptureGdiVirtualDevice(benchmark::State& state) {
  platform::VirtualDevice device;
  platform::HostGdi gdi(
      [&device] { return std::make_unique<platform::VirtualScreenCapture>(device); });
  platform::TraceLog trace("/dev/null");
  capture::DevCpyFrameBuffer source(gdi, trace);
  Capture(state, source);
}

// The argument is the X screen's depth: DirectDraw serves 16 only.
BENCHMARK(BM_CaptureDirectDrawX)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureGdiX)->Arg(16)->Arg(24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureGdiVirtualDevice)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lanternix::bench
