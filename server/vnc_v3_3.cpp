#include "server/vnc_v3_3.h"

#include <chrono>

#include "server/socket_io.h"
#include "server/wire_bytes.h"

namespace lanternix::server {

VNCv3_3::VNCv3_3(const ConnectionSettings& settings,
                 std::unique_ptr<capture::FrameBuffer> frameBuffer,
                 const ConnectionServices& services, std::shared_ptr<ScreenShare> share)
    : ClientConnection(settings, std::move(frameBuffer), services, std::move(share)) {
  connected_.store(true);
}

bool VNCv3_3::Start(platform::SocketHandle socket) {
  socket_ = socket;
  if (!RunHandshake()) {
    Close();
    return false;
  }
  // Nothing goes out before the viewer's first SetPixelFormat has been applied.
  updatesAllowed_.store(false);
  return true;
}

bool VNCv3_3::HandleMessage(std::uint8_t& type) {
  if (DispatchClientMessage(type)) return true;
  if (type != kFileTransferMessageType || !IsConnected()) return false;
  FileTransferMessage dropped;
  ReadFileTransfer(dropped);
  return true;
}

bool VNCv3_3::SendUpdateHeader() {
  const auto header = UpdateHeader();
  return SendAll(services_.network, socket_, header.data(), header.size());
}

int VNCv3_3::SendUpdate() {
  if (!updatesAllowed_.load()) return 0;
  capture::SharedScreen::FramePtr frame;
  const bool changed = CaptureFrame(frame);
  if (!frame) return 0;
  if (!changed && updateCount_ >= kUnconditionalUpdates) return 0;
  if (!IsConnected()) {
    Close();
    return 0;
  }
  if (!SendUpdateHeader()) {
    Close();
    services_.trace.Write(L"#1: Error sending fb update header");
    return 0;
  }

  const encoding::SharedEncoder::EncodedPtr update = EncodeUpdate(*frame);
  frame.reset();  // the screen's next read may reuse its memory
  if (!update) return 0;
  const std::int32_t size = update->size;
  services_.trace.Writef("#40 FBUpdate: package size:%d\n", size);
  if (!SendPayload(update->data, size)) return 0;
  ++updateCount_;
  return size;
}

bool VNCv3_3::SendPayload(const std::uint8_t* data, std::int32_t size) {
  const auto stallLimit = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(services_.timeouts.updateStallMs);
  std::int32_t sent = 0;
  while (sent < size) {
    switch (services_.network.WaitWritable(socket_, services_.timeouts.writableWaitMs)) {
      case platform::WaitResult::kFailed:
        Close();
        services_.trace.Write(L"#4: Send error transmitting update image data\n");
        return false;
      case platform::WaitResult::kTimedOut:
        services_.trace.Write(L"#41: time limit expired\n");
        if (std::chrono::steady_clock::now() >= stallLimit) {
          // A viewer that takes nothing for this long would hold every other viewer's updates.
          services_.trace.Write(L"#VNC Viewer stopped taking updates\n");
          Close();
          return false;
        }
        continue;
      case platform::WaitResult::kReady:
        break;
    }
    const std::int32_t chunk = std::min<std::int32_t>(kChunkSize, size - sent);
    // Each chunk but the last may wait in the system for the next, so that the stream does
    // not carry a packet for every 1500 bytes; the last pushes them all out.
    platform::Network& network = services_.network;
    const int n = sent + chunk < size
                      ? network.SendPart(socket_, data + sent, static_cast<std::size_t>(chunk))
                      : network.Send(socket_, data + sent, static_cast<std::size_t>(chunk));
    if (n <= 0) {
      services_.trace.Write(L"#2: Send error while sending update image data\n");
      Close();
      return false;
    }
    sent += n;
  }
  return true;
}

}  // namespace lanternix::server
