#pragma once
// Where a message reader takes its bytes from: the viewer's socket within a deadline, or, in
// tests and fuzzing, bytes in memory. A reader is fed the same way by both.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace lanternix::server {

// Fills buffer with up to length bytes and returns how many arrived; fewer than length means
// the stream ended, failed or ran out of time, and nothing more is asked of it.
using ByteSource = std::function<int(void* buffer, std::size_t length)>;

// Takes bytes from the front of bytes, which keeps what is left.
ByteSource SpanSource(std::span<const std::uint8_t>& bytes);

}  // namespace lanternix::server
