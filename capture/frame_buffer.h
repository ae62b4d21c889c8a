#pragma once
// A source of screen frames: width x height RGB565 pixels, least significant byte first,
// top row first, rows packed; with whole-frame change detection.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/screen_changes.h"

namespace lanternix::capture {

using WindowHandle = void*;

class FrameBuffer {
 public:
  virtual ~FrameBuffer() = default;

  // Prepares the source; true when it can deliver frames. Called once, before any frame.
  virtual bool Init(WindowHandle window) = 0;

  // Brings the frame up to date and hands it out in frame (valid until the next call or the
  // source's destruction). True when it changed since the previous call. When there has
  // never been a frame, frame is set to null and false is returned: there is nothing to send.
  bool GetFrame(const std::uint8_t*& frame);

  enum class ReadResult { kFailed, kUnchanged, kChanged };
  // Reads the screen once, packed, and compares it with previous (a packed frame, or null
  // when there is none): on kChanged target holds the screen, else target is left as it was.
  // target may be previous. GetFrame is this with the source's own copy, after its watch.
  ReadResult ReadInto(const std::uint8_t* previous, std::uint8_t* target);
  // Bytes of one packed frame.
  std::size_t FrameBytes() const {
    return static_cast<std::size_t>(width) * pixelPitch * height;
  }

  // From now on, a frame is read and compared only when watch says the screen may have
  // changed since the previous one; otherwise GetFrame hands out the previous frame as
  // unchanged at once.
  void WatchChanges(std::unique_ptr<platform::ScreenChangeWatch> watch) {
    watch_ = std::move(watch);
  }

  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t pixelPitch = 0;
  std::int32_t rowPitch = 0;  // as reported; packed copies are made row by row from it
  std::int32_t bitsPerPixel = 0;

 protected:
  // Makes pixels show the current screen; false when it could not.
  virtual bool UpdateFrame() = 0;
  // Runs after a successful UpdateFrame once pixels has been read: a source whose memory is
  // readable only while locked unlocks it here.
  virtual void ReleaseFrame() {}

  // Bytes from one row of pixels to the next in display memory: rowPitch when the display
  // pads its rows, else width * pixelPitch.
  std::int32_t SourceRowBytes() const;

  WindowHandle window_ = nullptr;
  const std::uint8_t* pixels_ = nullptr;

 private:
  std::unique_ptr<std::uint8_t[]> copy_;
  bool hasFrame_ = false;  // copy_ holds a frame that was read whole
  std::unique_ptr<platform::ScreenChangeWatch> watch_;
  // A read that the watch asked for failed: the change it reported is still to be read.
  bool readOwed_ = false;
};

}  // namespace lanternix::capture
