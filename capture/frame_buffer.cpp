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
  if (!UpdateFrame()) {
    readOwed_ = true;
    // The previous frame is sent again; with no previous frame there is nothing to send.
    frame = copy_.get();
    return copy_ != nullptr;
  }
  readOwed_ = false;
  const std::size_t rowBytes = static_cast<std::size_t>(width) * pixelPitch;
  const std::size_t sourceRowBytes = static_cast<std::size_t>(SourceRowBytes());
  bool changed = false;
  if (!copy_) {
    copy_.reset(new std::uint8_t[rowBytes * height]);
    changed = true;
  }
  // Padded rows are compared and packed row by row; packed rows as one block.
  if (sourceRowBytes == rowBytes) {
    const std::size_t size = rowBytes * height;
    if (changed || std::memcmp(copy_.get(), pixels_, size) != 0) {
      std::memcpy(copy_.get(), pixels_, size);
      changed = true;
    }
  } else {
    for (std::int32_t y = 0; y < height; ++y) {
      const std::uint8_t* source = pixels_ + sourceRowBytes * y;
      std::uint8_t* target = copy_.get() + rowBytes * y;
      if (changed || std::memcmp(target, source, rowBytes) != 0) {
        std::memcpy(target, source, rowBytes);
        changed = true;
      }
    }
  }
  ReleaseFrame();
  frame = copy_.get();
  return changed;
}

}  // namespace lanternix::capture
