#pragma once

namespace lanternix::server {

// Told when viewers come and go, so the shell can show whether anyone is connected.
class ServerEventSink {
 public:
  virtual ~ServerEventSink() = default;
  // After an addition to the connection list (accept thread), unless a removal has emptied
  // the list again by then: what the sink hears last always matches the list.
  virtual void OnConnectionAdded() = 0;
  // After a removal has left the list empty (update thread); not at Stop.
  virtual void OnAllConnectionsGone() = 0;
};

}  // namespace lanternix::server
