#pragma once
#include "server/client_connection.h"

namespace lanternix::server {

// The connection for every viewer that does not answer with protocol 3.4: the RFB 3.3
// handshake (the server chooses the security type) and updates sent in 1500-byte chunks.
class VNCv3_3 final : public ClientConnection {
 public:
  static constexpr std::size_t kChunkSize = 1500;

  VNCv3_3(const ConnectionSettings& settings, std::unique_ptr<capture::FrameBuffer> frameBuffer,
          const ConnectionServices& services, std::shared_ptr<ScreenShare> share = nullptr);

  bool Start(platform::SocketHandle socket) override;
  bool Close() override { return CloseSocket(); }
  int SendUpdate() override;
  bool IsConnected() override { return connected_.load(); }
  // Messages 0 to 6, and a file-transfer message read whole and dropped: viewers of the
  // file-transfer family that answer 3.6 send them all the same, and their bytes must not be
  // taken for other messages.
  bool HandleMessage(std::uint8_t& type) override;

 private:
  bool SendUpdateHeader();
  // Sends the payload chunk by chunk, each after the socket has become writable.
  bool SendPayload(const std::uint8_t* data, std::int32_t size);

  std::int32_t updateCount_ = 0;
};

}  // namespace lanternix::server
