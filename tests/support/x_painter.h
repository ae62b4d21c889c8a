#pragma once
// An X client that draws on a display in the ways applications do, for tests that watch the
// screen change: on the root window, in a window of its own (mapped or not), in a pixmap.
#include <cstdint>
#include <string>

struct _XDisplay;  // Xlib's Display

namespace lanternix::testing {

class XPainter {
 public:
  // The windows are 16 x 16 and white; the shown one starts at (windowX, windowY), the
  // hidden one is never mapped.
  XPainter(const std::string& display, int windowX, int windowY);
  ~XPainter();
  XPainter(const XPainter&) = delete;
  XPainter& operator=(const XPainter&) = delete;

  bool ready() const { return display_ != nullptr; }

  enum class Target { kRoot, kShownWindow, kHiddenWindow, kPixmap };
  // A 20 x 20 square of colour rgb (0xRRGGBB) at (x, y) of target; on the root window it
  // covers the windows there too.
  void Fill(Target target, std::uint32_t rgb, int x, int y);
  void MapWindow();
  void MoveWindow(int x, int y);
  void UnmapWindow();
  void WarpPointer(int x, int y);
  // Copies the top band of the root window, width x height, dy pixels down.
  void ScrollRoot(int width, int height, int dy);
  // A new background for the root window, painted at once.
  void SetRootBackground(std::uint32_t rgb);
  // Returns once the X server has done everything asked so far.
  void Sync();

 private:
  unsigned long Colour(std::uint32_t rgb);

  ::_XDisplay* display_ = nullptr;
  unsigned long root_ = 0;
  unsigned long shown_ = 0;
  unsigned long hidden_ = 0;
  unsigned long pixmap_ = 0;
  void* gc_ = nullptr;
};

}  // namespace lanternix::testing
