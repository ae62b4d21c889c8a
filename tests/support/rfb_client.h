#pragma once
// A scripted RFB viewer over a real loopback socket, for driving the server byte by byte.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lanternix::testing {

using Bytes = std::vector<std::uint8_t>;

struct ServerInit {
  int width = 0;
  int height = 0;
  Bytes pixelFormat;  // 16 bytes as on the wire
  std::string name;
};

struct Update {
  int x = 0, y = 0, width = 0, height = 0;
  std::int32_t encoding = 0;
  Bytes pixels;  // decoded, bytesPerPixel each, in the stream's byte order
};

// The wire form of a pixel format (maxima big-endian).
Bytes PixelFormatBytes(int bitsPerPixel, int depth, bool bigEndian, int redMax, int greenMax,
                       int blueMax, int redShift, int greenShift, int blueShift);
// The server's own format, RGB565 least significant byte first.
inline const Bytes kRgb565 = PixelFormatBytes(16, 16, false, 31, 63, 31, 11, 5, 0);

// A viewer's KeyEvent and PointerEvent messages.
Bytes KeyMessage(std::uint32_t keysym, bool down);
Bytes PointerMessage(std::uint8_t mask, std::uint16_t x, std::uint16_t y);

struct TypedKey {
  std::uint32_t keysym;
  bool down;
};
// What a viewer sends for text on a US keyboard: Shift_L around the characters that need it.
std::vector<TypedKey> TypedKeys(std::string_view text);

// The viewer's answer to a VNC-authentication challenge for the password.
Bytes PasswordResponse(const Bytes& challenge, std::string_view password);

// A TCP connection to the loopback port from the given local address; its descriptor, or -1.
int ConnectLoopback(std::uint16_t port, const char* from = "127.0.0.1");

class RfbClient {
 public:
  RfbClient() = default;
  ~RfbClient();
  RfbClient(const RfbClient&) = delete;
  RfbClient& operator=(const RfbClient&) = delete;

  // From the given local address (the loopback range has many).
  bool Connect(std::uint16_t port, const char* from = "127.0.0.1");
  // Speaks over a stream that is already connected (a tunnel's end); takes it.
  void Adopt(int fd);
  void Disconnect();
  // Closes with a reset (SO_LINGER 0) instead of an orderly end.
  void Reset();

  bool Send(const Bytes& bytes);
  bool Send(std::string_view text);
  // Exactly n bytes within the time, or nothing.
  std::optional<Bytes> Read(std::size_t n, int timeoutMs = 5000);
  // True when the server closes the stream within the time (pending bytes are skipped).
  bool WaitForClose(int timeoutMs = 5000);
  // True when no byte arrives within the time.
  bool QuietFor(int timeoutMs);

  // Version exchange answering with the given 12 bytes, security None, ClientInit.
  std::optional<ServerInit> HandshakeNone(std::string_view version = "RFB 003.003\n");
  // Version exchange answering with the given 12 bytes, security type 2 answered with the
  // password's response, ClientInit.
  std::optional<ServerInit> HandshakePassword(std::string_view password,
                                              std::string_view version = "RFB 003.003\n");
  std::optional<ServerInit> ReadServerInit();
  // Version exchange answering with the given 12 bytes, then security type 2 and its
  // challenge; nothing when the server offers something else.
  std::optional<Bytes> ReadChallenge(std::string_view version = "RFB 003.003\n");
  // The 4-byte security result, 0 for success.
  std::optional<std::uint32_t> ReadSecurityResult(int timeoutMs = 5000);
  // Ends the viewer's sending side; what the server sends can still be read.
  bool ShutdownSend();
  // Version exchange as 3.3, then the reason of a connection failure (security type 0).
  std::optional<std::string> ReadRefusal();
  bool SetPixelFormat(const Bytes& format);
  // One FramebufferUpdate with one rectangle, Raw or Hextile, decoded.
  std::optional<Update> ReadUpdate(int bytesPerPixel, int timeoutMs = 5000);
  // The same, once its type byte (0) has been read.
  std::optional<Update> ReadUpdateAfterType(int bytesPerPixel, int timeoutMs = 5000);

 private:
  int fd_ = -1;
};

}  // namespace lanternix::testing
