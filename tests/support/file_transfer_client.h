#pragma once
// A scripted viewer of the file-transfer family (protocol 3.4) over a real loopback socket:
// it sends file-transfer messages and reads the server's replies, parsing the framebuffer
// updates that come between them strictly and setting them aside.
#include <cstdint>
#include <optional>
#include <string>

#include "support/rfb_client.h"

namespace lanternix::testing {

struct Packet {
  std::uint8_t contentType = 0;
  std::uint16_t parameter = 0;
  std::uint32_t size = 0;
  Bytes payload;
};

// A viewer's file-transfer message; after goes behind the payload (an offer's 4 bytes).
Bytes FileTransferMessage(std::uint8_t contentType, std::uint16_t parameter, std::uint32_t size,
                          const Bytes& payload, const Bytes& after = {});
Bytes Text(const std::string& text);

class FileTransferClient {
 public:
  // Connects, answers the version with 3.4, runs the handshake (with the password when one
  // is given) and sets the RGB565 pixel format.
  bool Open(std::uint16_t port, const std::string& password = {}, const char* from = "127.0.0.1");

  bool Send(const Bytes& bytes) { return client_.Send(bytes); }
  // The next file-transfer message from the server; updates before it are read whole.
  std::optional<Packet> ReadPacket(int timeoutMs = 5000);
  // Exactly n raw bytes (the size that follows a file header).
  std::optional<Bytes> ReadRaw(std::size_t n) { return client_.Read(n); }
  // True when no file-transfer message, only updates or nothing, arrives within the time.
  bool NoPacketFor(int timeoutMs);

  RfbClient& client() { return client_; }
  int updatesSeen() const { return updatesSeen_; }

 private:
  RfbClient client_;
  int updatesSeen_ = 0;
};

}  // namespace lanternix::testing
