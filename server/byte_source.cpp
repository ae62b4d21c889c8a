/*
 * Adapts an in-memory span to ByteSource by copying from its front and shrinking it.
 */
#include "server/byte_source.h"

#include <algorithm>
#include <climits>

namespace lanternix::server {

ByteSource SpanSource(std::span<const std::uint8_t>& bytes) {
  // Captures the caller's span by reference: it must outlive the source, and the caller sees what
  // is left.
  return [&bytes](void* buffer, std::size_t length) {
    const std::size_t n = std::min({length, bytes.size(), std::size_t{INT_MAX}});
    std::copy_n(bytes.begin(), n, static_cast<std::uint8_t*>(buffer));
    bytes = bytes.subspan(n);
    return static_cast<int>(n);
  };
}

}  // namespace lanternix::server
