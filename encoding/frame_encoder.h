#pragma once
// Translates and encodes the frames of one viewer's updates, keeping the buffers from one
// update to the next, so that an update allocates nothing and writes into memory it has
// written before. A Hextile frame is translated one band of tile rows at a time, and each
// band is encoded while it is still in the cache.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "encoding/translate.h"

namespace lanternix::encoding {

// The encodings a frame can be sent in.
inline constexpr std::uint8_t kEncodingRaw = 0;
inline constexpr std::uint8_t kEncodingHextile = 5;

class FrameEncoder {
 public:
  enum class Result {
    kEncoded,
    kNoMemory,  // also for a frame whose payload could be longer than a 32-bit count
    kNoEncoder,  // an unknown encoding, or Hextile at a pixel size it has no encoder for
  };

  // Translates the width x height RGB565 frame into target and encodes it as one rectangle
  // in encoding. On kEncoded, data and size give the payload, valid until the next call: for
  // Raw the translated frame itself, for Hextile the translated frame's tiles.
  Result Encode(std::uint8_t encoding, const std::uint8_t* frame, const TargetFormat& target,
                int width, int height, const std::uint8_t*& data, std::int32_t& size);

 private:
  // Grows to the largest size asked of it, and keeps it.
  class Buffer {
   public:
    // size bytes, or null when they cannot be had.
    std::uint8_t* Reserve(std::size_t size);

   private:
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t size_ = 0;
  };

  Buffer translated_;  // the whole frame for Raw, one band of tile rows for Hextile
  Buffer encoded_;
};

}  // namespace lanternix::encoding
