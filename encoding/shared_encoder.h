#pragma once
// Encodes each frame once per pixel format and encoding, for every viewer that needs those
// bytes: the first viewer to ask encodes, the others that ask for the same frame, format and
// encoding wait for it and get the same payload. Encoders are kept and reused, so that
// encoding writes into memory written before.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "encoding/frame_encoder.h"
#include "encoding/translate.h"

namespace lanternix::encoding {

class SharedEncoder {
 public:
  // One frame's payload in one format and encoding; it never changes once handed out.
  struct Encoded {
    FrameEncoder::Result result = FrameEncoder::Result::kNoMemory;
    const std::uint8_t* data = nullptr;  // when result is kEncoded
    std::int32_t size = 0;
  };
  using EncodedPtr = std::shared_ptr<const Encoded>;

  // The payload of frame (width x height RGB565, numbered generation: the same number is
  // always the same frame) in target and encoding; it stays valid while held.
  EncodedPtr Encode(std::uint64_t generation, const std::uint8_t* frame, std::uint8_t encoding,
                    const TargetFormat& target, int width, int height);

 private:
  struct Key {
    std::uint64_t generation = 0;
    std::uint8_t encoding = 0;
    TargetFormat target;
    int width = 0;
    int height = 0;
  };
  struct Entry {
    std::mutex mutex;  // held while the payload is made
    bool done = false;
    Encoded encoded;
    std::unique_ptr<FrameEncoder> encoder;
  };
  // Encoders nobody holds any more, kept for the next frames. An entry gives its encoder
  // back here when its last holder lets it go.
  struct Spares {
    std::mutex mutex;
    std::vector<std::unique_ptr<FrameEncoder>> encoders;
  };
  std::shared_ptr<Entry> NewEntry();

  std::mutex mutex_;
  // The newest payload of each format and encoding asked for, the most recently asked last.
  std::vector<std::pair<Key, std::shared_ptr<Entry>>> cache_;
  const std::shared_ptr<Spares> spares_ = std::make_shared<Spares>();
};

}  // namespace lanternix::encoding
