#include "capture/shared_screen.h"

#include <algorithm>
#include <new>

namespace lanternix::capture {
namespace {

// Buffers kept for reuse: one to read into, one for a frame readers still encode.
constexpr std::size_t kMaxSpares = 2;

}  // namespace

bool SharedScreen::Read(FrameBuffer& source, Reader& reader, FramePtr& frame) {
  std::lock_guard lock(mutex_);
  // A new reader's lastRead of 0 matches the count before the first read.
  const bool shareable = reader.lastRead != reads_ && Clock::now() - readAt_ < maxAge_;
  if (!shareable) ReadScreen(source);
  reader.lastRead = reads_;
  frame = latest_;
  if (!frame) return false;
  const bool changed = frame->generation != reader.lastGeneration || readFailed_;
  reader.lastGeneration = frame->generation;
  return changed;
}

void SharedScreen::ReadScreen(FrameBuffer& source) {
  ++reads_;
  readAt_ = Clock::now();
  // The watch is asked before every read, so that it hears of each one.
  const bool mayHaveChanged = !watch_ || watch_->MayHaveChanged();
  if (!mayHaveChanged && latest_ && !readOwed_) {
    readFailed_ = false;
    return;
  }
  std::shared_ptr<Frame> target = NewFrame(source.FrameBytes());
  FrameBuffer::ReadResult result = FrameBuffer::ReadResult::kFailed;
  if (target) {
    std::lock_guard lock(capture_);
    result = source.ReadInto(latest_ ? latest_->pixels.get() : nullptr, target->pixels.get());
  }
  readFailed_ = result == FrameBuffer::ReadResult::kFailed;
  readOwed_ = readFailed_;
  if (result == FrameBuffer::ReadResult::kChanged) {
    target->generation = ++generations_;
    latest_ = std::move(target);
  }
}

std::shared_ptr<SharedScreen::Frame> SharedScreen::NewFrame(std::size_t bytes) {
  std::unique_ptr<std::uint8_t[]> pixels;
  {
    std::lock_guard lock(spares_->mutex);
    if (!spares_->buffers.empty()) {
      pixels = std::move(spares_->buffers.back());
      spares_->buffers.pop_back();
    }
  }
  if (!pixels) pixels.reset(new (std::nothrow) std::uint8_t[std::max<std::size_t>(bytes, 1)]);
  if (!pixels) return nullptr;
  // Every source of this screen has the same size, so any spare buffer fits.
  return std::shared_ptr<Frame>(new Frame{0, std::move(pixels)},
                                [spares = spares_](Frame* frame) {
                                  {
                                    std::lock_guard lock(spares->mutex);
                                    if (spares->buffers.size() < kMaxSpares) {
                                      spares->buffers.push_back(std::move(frame->pixels));
                                    }
                                  }
                                  delete frame;
                                });
}

}  // namespace lanternix::capture
