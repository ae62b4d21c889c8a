#pragma once
#include <mutex>

#include "server/client_connection.h"
#include "server/file_transfer_session.h"

namespace lanternix::server {

// The connection for viewers that answer with protocol 3.4: the same handshake as 3.3, each
// update handed to the socket whole, and file transfer (message type 7). Updates (update
// thread) and file-transfer packets (receive thread) share the socket; one of them writes at
// a time, and an update is skipped, not waited for, while a packet is being written.
class VNCv3_6 final : public ClientConnection, private FileTransferWriter {
 public:
  VNCv3_6(const ConnectionSettings& settings, std::unique_ptr<capture::FrameBuffer> frameBuffer,
          const ConnectionServices& services, std::shared_ptr<ScreenShare> share = nullptr);

  bool Start(platform::SocketHandle socket) override;
  bool Close() override { return CloseSocket(); }
  int SendUpdate() override;
  bool IsConnected() override { return connected_.load(); }
  // Messages 0 to 6, and 7 through FileTransfer; any other type is consumed and refused.
  bool HandleMessage(std::uint8_t& type) override;
  // Reads one file-transfer message and runs its handler.
  void FileTransfer();

 private:
  bool SendPacket(std::uint8_t contentType, std::uint16_t parameter, std::uint32_t size,
                  std::span<const std::uint8_t> payload,
                  std::span<const std::uint8_t> after) override;
  void AllowUpdates() override { updatesAllowed_.store(true); }

  // Held by whichever writes to the socket: an update or a file-transfer packet.
  std::mutex writeMutex_;
  std::int32_t updateCount_ = 0;
  FileTransferSession transfer_;
};

}  // namespace lanternix::server
