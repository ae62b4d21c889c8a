#pragma once
// What the viewers of one screen share: its reads (one per pass of the update thread) and its
// encodings (one per frame, pixel format and encoding). Viewers share when their sources are
// of the same kind and size; a source of another kind or size gets a share of its own.
#include <chrono>
#include <memory>
#include <mutex>
#include <typeindex>
#include <vector>

#include "capture/frame_buffer.h"
#include "capture/shared_screen.h"
#include "encoding/shared_encoder.h"
#include "platform/screen_changes.h"

namespace lanternix::server {

struct ScreenShare {
  ScreenShare(std::unique_ptr<platform::ScreenChangeWatch> watch, std::mutex& capture,
              std::chrono::milliseconds maxAge)
      : screen(std::move(watch), capture, maxAge) {}

  capture::SharedScreen screen;
  encoding::SharedEncoder encoder;
};

class ScreenShares {
 public:
  // changes may be null (every read is compared); capture is held while a source reads; a
  // read is shared for up to maxAge.
  ScreenShares(platform::ScreenChanges* changes, std::mutex& capture,
               std::chrono::milliseconds maxAge)
      : changes_(changes), capture_(capture), maxAge_(maxAge) {}

  // The share for viewers of source, made when none of its kind and size is held.
  std::shared_ptr<ScreenShare> For(const capture::FrameBuffer& source);

 private:
  struct Kind {
    std::type_index type;
    std::int32_t width, height, pixelPitch;
    bool operator==(const Kind&) const = default;
  };

  platform::ScreenChanges* const changes_;
  std::mutex& capture_;
  const std::chrono::milliseconds maxAge_;
  std::mutex mutex_;
  // Shares go when their last viewer does.
  std::vector<std::pair<Kind, std::weak_ptr<ScreenShare>>> shares_;
};

}  // namespace lanternix::server
