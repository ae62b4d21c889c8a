#include "encoding/shared_encoder.h"

#include <algorithm>

namespace lanternix::encoding {
namespace {

// Payloads kept for formats asked for lately; viewers in more formats than this at once
// encode some frames more than once.
constexpr std::size_t kMaxCached = 8;
// Idle encoders kept, each holding the memory of a whole frame's payload.
constexpr std::size_t kMaxSpares = 4;

}  // namespace

SharedEncoder::EncodedPtr SharedEncoder::Encode(std::uint64_t generation,
                                                const std::uint8_t* frame,
                                                std::uint8_t encoding,
                                                const TargetFormat& target, int width,
                                                int height) {
  const Key key{generation, encoding, target, width, height};
  const auto sameFormat = [&key](const std::pair<Key, std::shared_ptr<Entry>>& cached) {
    const Key& k = cached.first;
    return k.encoding == key.encoding && k.target == key.target && k.width == key.width &&
           k.height == key.height;
  };
  std::shared_ptr<Entry> entry;
  {
    std::lock_guard lock(mutex_);
    auto cached = std::find_if(cache_.begin(), cache_.end(), sameFormat);
    if (cached != cache_.end() && cached->first.generation == generation) {
      entry = cached->second;
      std::rotate(cached, cached + 1, cache_.end());
    } else if (cached != cache_.end() && cached->first.generation > generation) {
      entry = NewEntry();  // a frame older than the cached one: encoded for this viewer alone
    } else {
      // The payload this one supersedes goes first: when nobody is sending it any more, its
      // encoder, and its memory, serve the new one.
      if (cached != cache_.end()) {
        cache_.erase(cached);
      } else if (cache_.size() == kMaxCached) {
        cache_.erase(cache_.begin());
      }
      entry = NewEntry();
      cache_.emplace_back(key, entry);
    }
  }
  {
    std::lock_guard lock(entry->mutex);
    if (!entry->done) {
      Encoded& encoded = entry->encoded;
      encoded.result = entry->encoder->Encode(encoding, frame, target, width, height,
                                              encoded.data, encoded.size);
      entry->done = true;
    }
  }
  return EncodedPtr(entry, &entry->encoded);
}

std::shared_ptr<SharedEncoder::Entry> SharedEncoder::NewEntry() {
  std::unique_ptr<FrameEncoder> encoder;
  {
    std::lock_guard lock(spares_->mutex);
    if (!spares_->encoders.empty()) {
      encoder = std::move(spares_->encoders.back());
      spares_->encoders.pop_back();
    }
  }
  if (!encoder) encoder = std::make_unique<FrameEncoder>();
  auto* entry = new Entry;
  entry->encoder = std::move(encoder);
  return std::shared_ptr<Entry>(entry, [spares = spares_](Entry* gone) {
    {
      std::lock_guard lock(spares->mutex);
      if (spares->encoders.size() < kMaxSpares) {
        spares->encoders.push_back(std::move(gone->encoder));
      }
    }
    delete gone;
  });
}

}  // namespace lanternix::encoding
