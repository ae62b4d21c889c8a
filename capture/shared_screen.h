#pragma once
// The screen as every viewer of one kind of source sees it: one read and one comparison per
// update interval, however many viewers ask. Each viewer still reads through its own source
// (whichever asks first in an interval reads for all), and still has its own idea of what
// changed: a frame counts as changed for a viewer when it differs from the last one that
// viewer was handed.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "capture/frame_buffer.h"
#include "platform/screen_changes.h"

namespace lanternix::capture {

class SharedScreen {
 public:
  // One packed frame; it never changes once handed out. A new frame gets a new generation.
  struct Frame {
    std::uint64_t generation = 0;
    std::unique_ptr<std::uint8_t[]> pixels;
  };
  using FramePtr = std::shared_ptr<const Frame>;

  // What one viewer has been handed; starts as nothing.
  struct Reader {
    std::uint64_t lastRead = 0;
    std::uint64_t lastGeneration = 0;
  };

  // watch may be null (every read is compared). capture is held while a source reads, as
  // sources of other kinds read the same screen. A read is shared with the viewers that ask
  // within maxAge of it and have not been handed it yet; a viewer that asks again reads anew.
  SharedScreen(std::unique_ptr<platform::ScreenChangeWatch> watch, std::mutex& capture,
               std::chrono::milliseconds maxAge)
      : watch_(std::move(watch)), capture_(capture), maxAge_(maxAge) {}

  // The screen for reader, read with source unless a fresh enough read can be shared; source
  // must be of the kind and size this screen was made for. True when the frame is new to
  // the reader, or the read failed and the last frame is handed out again. frame is null
  // while the screen has never been read.
  bool Read(FrameBuffer& source, Reader& reader, FramePtr& frame);

 private:
  using Clock = std::chrono::steady_clock;
  // Reads the screen into latest_ (or finds it unchanged); under mutex_.
  void ReadScreen(FrameBuffer& source);
  // Pixel buffers of frames nobody holds any more, kept for the next reads. A frame gives its
  // buffer back here when its last holder lets it go, on whichever thread that is.
  struct Spares {
    std::mutex mutex;
    std::vector<std::unique_ptr<std::uint8_t[]>> buffers;
  };
  // A frame to read into, on a spare buffer when there is one; null when memory is short.
  std::shared_ptr<Frame> NewFrame(std::size_t bytes);

  const std::unique_ptr<platform::ScreenChangeWatch> watch_;
  std::mutex& capture_;
  const std::chrono::milliseconds maxAge_;

  std::mutex mutex_;  // one read at a time; the rest below
  std::shared_ptr<Frame> latest_;
  std::uint64_t reads_ = 0;  // the number of the latest read
  Clock::time_point readAt_;
  bool readFailed_ = false;  // the latest read failed: its frame is the one before
  bool readOwed_ = false;    // a change the watch reported is still to be read
  std::uint64_t generations_ = 0;
  const std::shared_ptr<Spares> spares_ = std::make_shared<Spares>();
};

}  // namespace lanternix::capture
