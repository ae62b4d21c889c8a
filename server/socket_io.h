#pragma once
// Socket reads and writes completed across TCP segments.
#include <cstddef>

#include "platform/network.h"

namespace lanternix::server {

// Sends every byte; false when the socket failed or took nothing.
bool SendAll(platform::Network& network, platform::SocketHandle socket, const void* data,
             std::size_t length);

// Receives up to length bytes within timeoutMs, stopping early once the byte stopAt has
// arrived (when it is not -1) or the peer closed. Returns the count received; timedOut, when
// given, says whether the time ran out first.
std::size_t ReceiveWithin(platform::Network& network, platform::SocketHandle socket, void* buffer,
                          std::size_t length, int timeoutMs, int stopAt = -1,
                          bool* timedOut = nullptr);

}  // namespace lanternix::server
