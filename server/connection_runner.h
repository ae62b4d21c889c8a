#pragma once
// Runs one viewer's connection and owns the threads that run it: the receive thread, which
// reads and handles the viewer's messages, and the sender thread, which sends an update each
// time the update thread asks for one. The runner ends both before any part of the
// connection is destroyed, so no connection class has to remember to.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/network.h"
#include "platform/trace_log.h"
#include "server/client_connection.h"

namespace lanternix::server {

class ConnectionRunner {
 public:
  ConnectionRunner(std::unique_ptr<ClientConnection> connection, platform::TraceLog& trace);
  // Closes the connection, joins its threads, then destroys the connection.
  ~ConnectionRunner();
  ConnectionRunner(const ConnectionRunner&) = delete;
  ConnectionRunner& operator=(const ConnectionRunner&) = delete;

  // Runs the connection's handshake on the calling thread, then starts the receive thread.
  // False, with the connection closed, when either fails.
  bool Start(platform::SocketHandle socket);
  // Update thread: has the sender thread take over a pending pixel format and send one
  // update. Never waits: while the sender is still writing its last update, the viewer is
  // passed over, so a viewer that reads slowly or not at all gets fewer updates itself and
  // delays nobody.
  void RequestUpdate();
  bool IsConnected() { return connection_->IsConnected(); }
  // Safe from any thread; the viewer sees its end of the stream close.
  void Close() { connection_->Close(); }

 private:
  void SenderThread();

  const std::unique_ptr<ClientConnection> connection_;
  platform::TraceLog& trace_;
  std::thread receiveThread_;

  std::mutex senderMutex_;
  std::condition_variable senderWake_;
  bool updateRequested_ = false;
  bool senderBusy_ = false;
  bool senderEnding_ = false;
  std::thread senderThread_;
};

}  // namespace lanternix::server
