#pragma once
// The shell's ear on the server: viewers coming and going switch the status icon.
#include <functional>

#include "server/server_event_sink.h"

namespace lanternix::app {

class NotifyIconSink : public server::ServerEventSink {
 public:
  // setIcon is called on the server's threads with the picture the icon should now show; it
  // must carry the change over to the GUI thread.
  explicit NotifyIconSink(std::function<void(int imageId)> setIcon) : setIcon_(std::move(setIcon)) {}

  void OnConnectionAdded() override;
  void OnAllConnectionsGone() override;

 private:
  std::function<void(int)> setIcon_;
};

}  // namespace lanternix::app
