#pragma once
// A display driver whose screen the test paints. Paint requests are queued and land in
// display memory at the next Refresh, which runs on the reader's thread, as on the virtual
// device: drawing and reading never overlap.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/raw_frame_buffer_driver.h"

namespace lanternix::testing {

class FakeDisplay : public platform::RawFrameBufferDriver {
 public:
  FakeDisplay(int width, int height, int rowPadding = 0);

  platform::EscapeResult Describe(platform::RawFrameBufferInfo& info) override;
  platform::EscapeResult Refresh() override;

  // Queues a whole new screen (width * height RGB565 values, top row first).
  void Paint(const std::vector<std::uint16_t>& screen);
  void SetDescribeResult(platform::EscapeResult result) { describeResult_ = result; }
  void SetRefreshResult(platform::EscapeResult result) { refreshResult_ = result; }
  void SetFormat(std::uint16_t format) { format_ = format; }
  // Describe reports this geometry (pixels across and down, bytes from row to row) in place
  // of the display's own, still pointing at the display's memory: a driver may report sizes
  // no memory could hold.
  void SetReportedGeometry(std::int32_t width, std::int32_t height, std::int32_t stride) {
    reportedWidth_ = width;
    reportedHeight_ = height;
    reportedStride_ = stride;
  }

  int width() const { return width_; }
  // How many times the screen was refreshed for a read.
  int refreshes() const { return refreshes_.load(); }
  int height() const { return height_; }

 private:
  const int width_, height_, rowBytes_;
  std::vector<std::uint8_t> memory_;
  std::mutex mutex_;
  std::vector<std::uint16_t> pending_;
  bool hasPending_ = false;
  std::atomic<platform::EscapeResult> describeResult_{platform::EscapeResult::kOk};
  std::atomic<platform::EscapeResult> refreshResult_{platform::EscapeResult::kOk};
  std::atomic<std::uint16_t> format_{platform::kFormat565};
  std::atomic<std::int32_t> reportedWidth_, reportedHeight_, reportedStride_;
  std::atomic<int> refreshes_{0};
};

// A desktop-like test screen: bands of colour with a few edges, different for each seed.
std::vector<std::uint16_t> TestScreen(int width, int height, int seed);

// Every RGB565 value at least once (from 65536 pixels on), neighbours far apart: any smoothing
// or colour reduction on the way shows, and Hextile has to fall back to raw tiles.
std::vector<std::uint16_t> AllValuesScreen(int width, int height);

}  // namespace lanternix::testing
