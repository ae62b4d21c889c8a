#pragma once
// A browser's side of the web port, written out byte by byte so that tests can also send what
// no browser would: a WebSocket client over a real loopback socket, and a tunnel that lets the
// scripted RFB viewer speak through it as a browser's viewer does.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "support/rfb_client.h"

namespace lanternix::testing {

// One frame as a client sends it: FIN set, masked unless told otherwise.
std::string WebSocketFrame(std::uint8_t opcode, std::string_view payload, bool masked = true);
// A frame header that announces length payload bytes (none follow).
std::string WebSocketHeader(std::uint8_t opcode, std::uint64_t length, bool masked = true);
// The upgrade request a browser sends for the path, offering the protocols (none when empty).
std::string UpgradeRequest(std::string_view protocols = "binary",
                           std::string_view path = "/websockify");

struct WebSocketMessage {
  std::uint8_t opcode = 0;
  std::string payload;
};

class WebSocketClient {
 public:
  WebSocketClient() = default;
  ~WebSocketClient();
  WebSocketClient(const WebSocketClient&) = delete;
  WebSocketClient& operator=(const WebSocketClient&) = delete;

  // From the given local address (the loopback range has many).
  bool Connect(std::uint16_t port, const char* from = "127.0.0.1");
  bool Send(std::string_view bytes);
  // Sends the upgrade request; the head of the answer ("HTTP/1.1 101 ...\r\n...\r\n\r\n"), or
  // empty when none comes in time.
  std::string Upgrade(std::string_view protocols = "binary",
                      std::string_view path = "/websockify");
  // An HTTP answer on a connection kept open: its head and a body of its Content-Length, or
  // empty when it does not come whole in time.
  std::string ReadAnswer(int timeoutMs = 5000);
  // What a request gets: everything up to the end of the stream, within the time.
  std::string ReadToEnd(int timeoutMs = 5000);
  // The next frame within the time.
  std::optional<WebSocketMessage> ReadFrame(int timeoutMs = 5000);
  // True when the server ends the WebSocket within the time: a close frame or the stream's
  // end; frames before it are skipped.
  bool WaitForClose(int timeoutMs = 5000);
  // The socket, for a tunnel's pump; -1 before Connect.
  int fd() const { return fd_; }
  // A frame already received whole, taken off the buffer; nothing when none is.
  std::optional<WebSocketMessage> TakeFrame();
  // Reads what is there into the buffer; false at the stream's end or on a failure.
  bool Fill();

 private:
  int fd_ = -1;
  std::string buffered_;
};

// An RFB stream through the web port: the viewer given to Open speaks as on the VNC port,
// each of its writes a masked binary frame, each binary frame's payload its to read.
class WebSocketTunnel {
 public:
  WebSocketTunnel() = default;
  ~WebSocketTunnel();
  WebSocketTunnel(const WebSocketTunnel&) = delete;
  WebSocketTunnel& operator=(const WebSocketTunnel&) = delete;

  // Upgrades to a WebSocket and hands viewer its end; false when the upgrade is refused.
  bool Open(std::uint16_t port, RfbClient& viewer, const char* from = "127.0.0.1");

 private:
  void Pump(int local);

  WebSocketClient socket_;
  int stop_[2] = {-1, -1};
  std::thread pump_;
};

}  // namespace lanternix::testing
