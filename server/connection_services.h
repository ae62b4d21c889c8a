#pragma once
#include <mutex>

#include "platform/file_system.h"
#include "platform/input_device.h"
#include "platform/network.h"
#include "platform/random_source.h"
#include "platform/trace_log.h"
#include "server/auth_backoff.h"

namespace lanternix::server {

// How long the network side waits for a viewer.
struct Timeouts {
  int handshakeMs = 10000;      // each handshake read a program answers
  int passwordMs = 60000;       // the password response: a person may be typing it
  int receiveWaitMs = 5000;     // the receive thread's wait for the next message
  int writableWaitMs = 5000;    // one wait for the socket to take an update chunk
  int updateStallMs = 60000;    // an update that cannot go out in this long closes the viewer
  int messageMs = 30000;        // the rest of a file-transfer message, once it has begun
};

// What a connection reaches outside itself; owned by the server, outlives every connection.
struct ConnectionServices {
  platform::Network& network;
  platform::TraceLog& trace;
  platform::RandomSource& random;
  Timeouts timeouts;
  platform::InputDevice& input;  // each connection opens its own session on it
  platform::FileSystem& files;    // the device's files, for file transfer
  // Held while a framebuffer source is made or reads the screen: the screen is shared by
  // every viewer, and a source's refresh may draw into it.
  std::mutex& capture;
  // Judges password responses per viewer address, across every connection.
  AuthBackoff& backoff;
};

}  // namespace lanternix::server
