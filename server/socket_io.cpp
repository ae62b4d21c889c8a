/*
 * Moves whole buffers over a platform socket. Sends repeat until every byte is out or a send
 * fails. Receives repeat until the buffer is full, the peer stops, a deadline passes, or a marker
 * byte arrives.
 */
#include "server/socket_io.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace lanternix::server {

bool SendAll(platform::Network& network, platform::SocketHandle socket, const void* data,
             std::size_t length) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::size_t sent = 0;
  while (sent < length) {
    int n = network.Send(socket, bytes + sent, length - sent);
    // An error or a zero-byte send ends the loop as a failure. The count already sent is not
    // reported.
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

std::size_t ReceiveWithin(platform::Network& network, platform::SocketHandle socket, void* buffer,
                          std::size_t length, int timeoutMs, int stopAt, bool* timedOut) {
  using Clock = std::chrono::steady_clock;
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  // There is one deadline for the whole read. Each wait gets only the time left, so many small
  // segments cannot stretch it.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::size_t received = 0;
  if (timedOut != nullptr) *timedOut = false;
  while (received < length) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    const platform::WaitResult wait =
        left <= 0 ? platform::WaitResult::kTimedOut
                  : network.WaitReadable(socket, static_cast<int>(left));
    if (wait != platform::WaitResult::kReady) {
      // Only a real time-out sets timedOut. Any other wait result leaves it false.
      if (timedOut != nullptr) *timedOut = wait == platform::WaitResult::kTimedOut;
      break;
    }
    int n = network.Receive(socket, bytes + received, length - received);
    if (n <= 0) break;
    std::uint8_t* first = bytes + received;
    received += static_cast<std::size_t>(n);
    // Only the newly arrived bytes are searched for the marker. For example, a newline in the
    // second segment of a 12-byte read stops the loop there, and that segment's later bytes are
    // kept.
    if (stopAt >= 0 && std::find(first, bytes + received, stopAt) != bytes + received) break;
  }
  return received;
}

}  // namespace lanternix::server
