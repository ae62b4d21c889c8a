#include "capture/frame_buffer.h"

#include <cstring>

namespace lanternix::capture {

std::int32_t FrameBuffer::SourceRowBytes() const {
  const std::int32_t packed = width * pixelPitch;
  return rowPitch > packed ? rowPitch : packed;
}

bool FrameBuffer::GetFrame(const std::uint8_t*& frame) {
  // The watch is asked before every read, so that it hears of each one.
  const bool mayHaveChanged = !watch_ || watch_->MayHaveChanged();
  if (!mayHaveChanged && copy_ && !readOwed_) {
    frame = copy_.get();
    return false;
  }
  if (!copy_) copy_.reset(new std::uint8_t[FrameBytes()]);
  // Before the first frame, the copy holds nothing to compare with.
  const ReadResult result = ReadInto(hasFrame_ ? copy_.get() : nullptr, copy_.get());
  readOwed_ = result == ReadResult::kFailed;
  if (result == ReadResult::kChanged) hasFrame_ = true;
  // After a failed read the previous frame is sent again; with no previous frame there is
  // nothing to send.
  frame = hasFrame_ ? copy_.get() : nullptr;
  return hasFrame_ && result != ReadResult::kUnchanged;
}

FrameBuffer::ReadResult FrameBuffer::ReadInto(const std::uint8_t* previous,
                                              std::uint8_t* target) {
  if (!UpdateFrame()) return ReadResult::kFailed;
  const std::size_t rowBytes = static_cast<std::size_t>(width) * pixelPitch;
  const std::size_t sourceRowBytes = static_cast<std::size_t>(SourceRowBytes());
  bool changed = previous == nullptr;
  // Padded rows are compared and packed row by row; packed rows as one block.
  if (sourceRowBytes == rowBytes) {
    const std::size_t size = rowBytes * height;
    if (changed || std::memcmp(previous, pixels_, size) != 0) {
      std::memcpy(target, pixels_, size);
      changed = true;
    }
  } else {
    for (std::int32_t y = 0; y < height; ++y) {
      const std::uint8_t* source = pixels_ + sourceRowBytes * y;
      if (!changed && std::memcmp(previous + rowBytes * y, source, rowBytes) == 0) continue;
      // The rows before the first that differs are in previous, not necessarily in target.
      const std::int32_t first = changed || previous == target ? y : 0;
      changed = true;
      for (std::int32_t row = first; row < height; ++row) {
        std::memcpy(target + rowBytes * row, pixels_ + sourceRowBytes * row, rowBytes);
      }
      break;
    }
  }
  ReleaseFrame();
  return changed ? ReadResult::kChanged : ReadResult::kUnchanged;
}

}  // namespace lanternix::capture
