#pragma once
// A small device screen that exists only in memory: 240 x 320 RGB565 showing a clock, the
// line of text typed into it and a pad that the pointer draws on. It answers the
// raw-framebuffer escape with its own display memory, so a viewer sees its input come back.
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/raw_frame_buffer_driver.h"

namespace lanternix::platform {

class VirtualDevice : public RawFrameBufferDriver {
 public:
  struct Area {
    int x;
    int y;
    int width;
    int height;
    bool Contains(int px, int py) const {
      return px >= x && px < x + width && py >= y && py < y + height;
    }
  };

  static constexpr int kWidth = 240;
  static constexpr int kHeight = 320;
  static constexpr Area kTitleArea{0, 0, kWidth, 26};
  static constexpr Area kClockArea{0, 30, kWidth, 70};
  static constexpr Area kTextArea{8, 108, kWidth - 16, 28};
  static constexpr Area kPadArea{8, 146, kWidth - 16, 166};

  // The time the clock shows; by default the local time of day.
  using Clock = std::function<std::tm()>;
  static std::tm LocalTime();

  // Draws the first frame.
  explicit VirtualDevice(Clock clock = LocalTime);
  VirtualDevice(const VirtualDevice&) = delete;
  VirtualDevice& operator=(const VirtualDevice&) = delete;

  // Reports the display memory (RGB565, least significant byte first, packed rows); it
  // draws nothing, so display memory is the same before and after.
  EscapeResult Describe(RawFrameBufferInfo& info) override;
  // Brings display memory up to date: the clock when its second moved on, and whatever
  // input arrived since the last call. Memory stays untouched when nothing changed.
  EscapeResult Refresh() override;

  // Brings display memory up to date as Refresh does and hands it to reader (RGB565 rows of
  // rowBytes bytes, top row first) while no drawing can happen.
  using ScreenReader = std::function<void(const std::uint8_t* memory, int rowBytes)>;
  void ReadScreen(const ScreenReader& reader);
  // Brings display memory up to date as Refresh does and tells how many times it has been
  // drawn into since the first frame: while the count stands still, so do the pixels.
  std::uint64_t Drawings();

  // Input may come from any thread; it is only recorded here and shows after the next
  // Refresh. Control characters and values that are not Unicode scalar values are ignored.
  void AppendChar(char32_t c);
  // Removes the last character of the text line, if any.
  void Backspace();
  // Screen coordinates. While the left button stays down, a stroke joins successive
  // positions; pressing it leaves a dot. Only the pad shows strokes.
  void PointerAt(int x, int y, bool leftDown);

 private:
  struct Segment {
    int x0;
    int y0;
    int x1;
    int y1;
  };

  void DrawClock(const std::tm& time);
  void DrawTextLine();
  void DrawPendingSegments();
  // Draws what changed since the last frame; the caller holds mutex_.
  void BringUpToDate();

  const Clock clock_;
  const int stride_;
  std::vector<std::uint8_t> memory_;

  std::mutex mutex_;  // guards everything below and all drawing into memory_
  std::u32string text_;
  bool textChanged_ = false;
  std::vector<Segment> pendingSegments_;
  bool leftDown_ = false;
  int lastX_ = 0;
  int lastY_ = 0;
  int shownSecondOfDay_ = -1;
  std::uint64_t drawings_ = 0;
};

}  // namespace lanternix::platform
