#include "platform/virtual/virtual_device.h"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <bit>
#include <utility>

#include "platform/text.h"

namespace lanternix::platform {

// cairo's RGB16_565 pixels are native uint16 values; display memory must hold them least
// significant byte first.
static_assert(std::endian::native == std::endian::little,
              "the virtual device's display memory assumes a little-endian host");

namespace {

// Bounds on input recorded between two frames: input can keep arriving while no frame is
// read, and only the tail of the text line is visible anyway.
constexpr std::size_t kMaxTextLength = 256;
constexpr std::size_t kMaxPendingSegments = 4096;
// cairo's fixed-point coordinates wrap far beyond the screen; keep pointer positions near it.
constexpr int kCoordinateLimit = 4096;

struct Colour {
  double r;
  double g;
  double b;
};

constexpr Colour kBackground{0.106, 0.133, 0.161};
constexpr Colour kTitleBar{0.169, 0.373, 0.620};
constexpr Colour kTitleText{1.0, 1.0, 1.0};
constexpr Colour kSegmentLit{0.561, 0.890, 1.0};
constexpr Colour kSegmentUnlit{0.133, 0.169, 0.204};
constexpr Colour kFrame{0.353, 0.420, 0.482};
constexpr Colour kPaper{0.961, 0.969, 0.980};
constexpr Colour kInk{0.090, 0.196, 0.302};

// Seven-segment clock geometry, centred in the clock area.
constexpr int kDigitWidth = 26;
constexpr int kDigitHeight = 48;
constexpr int kSegmentThickness = 6;
constexpr int kColonWidth = 12;
constexpr int kClockGap = 4;
constexpr int kClockWidth = 6 * kDigitWidth + 2 * kColonWidth + 7 * kClockGap;
constexpr int kClockLeft = (VirtualDevice::kWidth - kClockWidth) / 2;
constexpr int kClockTop =
    VirtualDevice::kClockArea.y + (VirtualDevice::kClockArea.height - kDigitHeight) / 2;

// Segments a to g in bits 0 to 6, for the digits 0 to 9.
constexpr std::array<std::uint8_t, 10> kDigitSegments{0x3F, 0x06, 0x5B, 0x4F, 0x66,
                                                      0x6D, 0x7D, 0x07, 0x7F, 0x6F};

constexpr double kTextSize = 16.0;
constexpr int kTextPadding = 6;
constexpr int kCaretWidth = 2;
constexpr double kStrokeWidth = 3.0;

// Runs draw with a fresh cairo context on display memory. Each part of the screen gets its
// own context, so one that fails (text without fonts leaves its context in an error
// state, after which it draws nothing) cannot spoil the others.
template <typename Draw>
void Paint(std::uint8_t* memory, int stride, Draw draw) {
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      memory, CAIRO_FORMAT_RGB16_565, VirtualDevice::kWidth, VirtualDevice::kHeight, stride);
  cairo_t* cr = cairo_create(surface);
  draw(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
}

void SetColour(cairo_t* cr, Colour colour) {
  cairo_set_source_rgb(cr, colour.r, colour.g, colour.b);
}

void FillRect(cairo_t* cr, double x, double y, double width, double height, Colour colour) {
  SetColour(cr, colour);
  cairo_rectangle(cr, x, y, width, height);
  cairo_fill(cr);
}

void FillArea(cairo_t* cr, const VirtualDevice::Area& area, Colour colour) {
  FillRect(cr, area.x, area.y, area.width, area.height, colour);
}

// A one-pixel frame around paper.
void DrawFramedArea(cairo_t* cr, const VirtualDevice::Area& area) {
  FillArea(cr, area, kFrame);
  FillRect(cr, area.x + 1, area.y + 1, area.width - 2, area.height - 2, kPaper);
}

void DrawDigit(cairo_t* cr, int x, int y, int digit) {
  constexpr int w = kDigitWidth;
  constexpr int h = kDigitHeight;
  constexpr int t = kSegmentThickness;
  constexpr int half = h / 2;
  // {x, y, width, height} of segments a to g. The vertical bars fill the corners and the
  // horizontal ones stop a pixel short of them, so each bar reads on its own.
  constexpr std::array<std::array<int, 4>, 7> kSegments{{
      {t + 1, 0, w - 2 * t - 2, t},             // a: top
      {w - t, 1, t, half - 2},                  // b: upper right
      {w - t, half + 1, t, half - 2},           // c: lower right
      {t + 1, h - t, w - 2 * t - 2, t},         // d: bottom
      {0, half + 1, t, half - 2},               // e: lower left
      {0, 1, t, half - 2},                      // f: upper left
      {t + 1, half - t / 2, w - 2 * t - 2, t},  // g: middle
  }};

  const std::uint8_t lit = kDigitSegments[static_cast<std::size_t>(digit)];
  for (std::size_t i = 0; i < kSegments.size(); ++i) {
    const auto& s = kSegments[i];
    FillRect(cr, x + s[0], y + s[1], s[2], s[3], (lit >> i) & 1 ? kSegmentLit : kSegmentUnlit);
  }
}

void DrawColon(cairo_t* cr, int x, int y) {
  const int dotX = x + (kColonWidth - kSegmentThickness) / 2;
  for (int dotY : {kDigitHeight / 3, 2 * kDigitHeight / 3}) {
    FillRect(cr, dotX, y + dotY - kSegmentThickness / 2, kSegmentThickness, kSegmentThickness,
             kSegmentLit);
  }
}

// Two digits of a clock field, whatever the clock function returned.
std::pair<int, int> Digits(int value) {
  const int twoDigits = ((value % 100) + 100) % 100;
  return {twoDigits / 10, twoDigits % 10};
}

int SecondOfDay(const std::tm& time) {
  return time.tm_hour * 3600 + time.tm_min * 60 + time.tm_sec;
}

bool Printable(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return false;
  if (c >= 0xD800 && c < 0xE000) return false;
  return c <= 0x10FFFF;
}

void DrawTitleBar(cairo_t* cr) {
  const auto& bar = VirtualDevice::kTitleArea;
  FillArea(cr, bar, kTitleBar);
  // A battery, so the bar reads as a device's status bar.
  const int right = bar.x + bar.width - 10;
  FillRect(cr, right - 20, 8, 18, 10, kTitleText);
  FillRect(cr, right - 2, 11, 2, 4, kTitleText);
  FillRect(cr, right - 19, 9, 16, 8, kTitleBar);
  FillRect(cr, right - 18, 10, 11, 6, kTitleText);

  // Text last: without fonts the context stops drawing here.
  SetColour(cr, kTitleText);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 15.0);
  cairo_move_to(cr, bar.x + 10, bar.y + 18);
  cairo_show_text(cr, "Lanternix");
}

}  // namespace

std::tm VirtualDevice::LocalTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

VirtualDevice::VirtualDevice(Clock clock)
    : clock_(std::move(clock)),
      stride_(cairo_format_stride_for_width(CAIRO_FORMAT_RGB16_565, kWidth)),
      memory_(static_cast<std::size_t>(stride_) * kHeight) {
  // No reader exists yet, so the first frame is drawn without the lock.
  Paint(memory_.data(), stride_, [](cairo_t* cr) {
    FillRect(cr, 0, 0, kWidth, kHeight, kBackground);
    DrawFramedArea(cr, kPadArea);
  });
  Paint(memory_.data(), stride_, DrawTitleBar);
  DrawClock(clock_());
  DrawTextLine();
}

EscapeResult VirtualDevice::Describe(RawFrameBufferInfo& info) {
  info = RawFrameBufferInfo{};
  info.wFormat = kFormat565;
  info.wBPP = 16;
  info.pFramePointer = memory_.data();
  info.cxStride = 2;
  info.cyStride = stride_;
  info.cxPixels = kWidth;
  info.cyPixels = kHeight;
  return EscapeResult::kOk;
}

EscapeResult VirtualDevice::Refresh() {
  std::lock_guard lock(mutex_);
  BringUpToDate();
  return EscapeResult::kOk;
}

void VirtualDevice::ReadScreen(const ScreenReader& reader) {
  std::lock_guard lock(mutex_);
  BringUpToDate();
  reader(memory_.data(), stride_);
}

std::uint64_t VirtualDevice::Drawings() {
  std::lock_guard lock(mutex_);
  BringUpToDate();
  return drawings_;
}

void VirtualDevice::BringUpToDate() {
  const std::tm now = clock_();
  const bool clock = SecondOfDay(now) != shownSecondOfDay_;
  const bool drawing = clock || textChanged_ || !pendingSegments_.empty();
  if (clock) DrawClock(now);
  if (textChanged_) DrawTextLine();
  if (!pendingSegments_.empty()) DrawPendingSegments();
  if (drawing) ++drawings_;
}

void VirtualDevice::AppendChar(char32_t c) {
  if (!Printable(c)) return;
  std::lock_guard lock(mutex_);
  if (text_.size() == kMaxTextLength) text_.erase(0, 1);
  text_ += c;
  textChanged_ = true;
}

void VirtualDevice::Backspace() {
  std::lock_guard lock(mutex_);
  if (text_.empty()) return;
  text_.pop_back();
  textChanged_ = true;
}

void VirtualDevice::PointerAt(int x, int y, bool leftDown) {
  x = std::clamp(x, -kCoordinateLimit, kCoordinateLimit);
  y = std::clamp(y, -kCoordinateLimit, kCoordinateLimit);
  std::lock_guard lock(mutex_);
  if (leftDown && pendingSegments_.size() < kMaxPendingSegments) {
    // A press starts a stroke where it happens; a zero-length segment draws a dot.
    const int fromX = leftDown_ ? lastX_ : x;
    const int fromY = leftDown_ ? lastY_ : y;
    pendingSegments_.push_back({fromX, fromY, x, y});
  }
  leftDown_ = leftDown;
  lastX_ = x;
  lastY_ = y;
}

void VirtualDevice::DrawClock(const std::tm& time) {
  Paint(memory_.data(), stride_, [&time](cairo_t* cr) {
    FillArea(cr, kClockArea, kBackground);
    int x = kClockLeft;
    for (int field : {time.tm_hour, time.tm_min, time.tm_sec}) {
      if (x != kClockLeft) {
        DrawColon(cr, x, kClockTop);
        x += kColonWidth + kClockGap;
      }
      const auto [tens, units] = Digits(field);
      DrawDigit(cr, x, kClockTop, tens);
      x += kDigitWidth + kClockGap;
      DrawDigit(cr, x, kClockTop, units);
      x += kDigitWidth + kClockGap;
    }
  });
  shownSecondOfDay_ = SecondOfDay(time);
}

void VirtualDevice::DrawTextLine() {
  const std::string utf8 = Utf8FromWide(std::wstring(text_.begin(), text_.end()));
  Paint(memory_.data(), stride_, [&utf8](cairo_t* cr) {
    const Area& box = kTextArea;
    DrawFramedArea(cr, box);
    const double left = box.x + kTextPadding;
    const double right = box.x + box.width - kTextPadding - kCaretWidth;
    cairo_rectangle(cr, box.x + 1, box.y + 1, box.width - 2, box.height - 2);
    cairo_clip(cr);
    cairo_select_font_face(cr, "monospace", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, kTextSize);
    cairo_text_extents_t extents{};
    cairo_text_extents(cr, utf8.c_str(), &extents);
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) return;
    // A line longer than the box shows its end, where typing happens.
    const double textX = std::min(left, right - extents.x_advance);
    SetColour(cr, kInk);
    cairo_move_to(cr, textX, box.y + box.height / 2 + kTextSize * 0.35);
    cairo_show_text(cr, utf8.c_str());
    FillRect(cr, textX + extents.x_advance + 1, box.y + 5, kCaretWidth, box.height - 10, kInk);
  });
  textChanged_ = false;
}

void VirtualDevice::DrawPendingSegments() {
  Paint(memory_.data(), stride_, [this](cairo_t* cr) {
    const Area& pad = kPadArea;
    cairo_rectangle(cr, pad.x + 1, pad.y + 1, pad.width - 2, pad.height - 2);
    cairo_clip(cr);
    SetColour(cr, kInk);
    cairo_set_line_width(cr, kStrokeWidth);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    // One stroke per segment, so the pixels do not depend on how input was batched.
    for (const Segment& s : pendingSegments_) {
      cairo_move_to(cr, s.x0 + 0.5, s.y0 + 0.5);
      cairo_line_to(cr, s.x1 + 0.5, s.y1 + 0.5);
      cairo_stroke(cr);
    }
  });
  pendingSegments_.clear();
}

}  // namespace lanternix::platform
