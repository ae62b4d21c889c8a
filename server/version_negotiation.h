#pragma once
#include "platform/network.h"
#include "platform/trace_log.h"

namespace lanternix::server {

enum class Protocol { k3_3, k3_4 };

inline constexpr char kServerVersion[] = "RFB 003.006\n";

// Sends the server's version and reads the viewer's answer (up to 12 bytes, across segments,
// within timeoutMs). Only the last digit of the minor version counts: '4' is 3.4, anything
// else, a short answer or none, is 3.3.
Protocol NegotiateVersion(platform::Network& network, platform::SocketHandle socket,
                          platform::TraceLog& trace, int timeoutMs);

}  // namespace lanternix::server
