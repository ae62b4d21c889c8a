#pragma once
// Stream sockets as the server needs them. Handles are opaque numbers so that the
// interface fits both BSD sockets and Winsock; no errno or descriptor semantics leak out.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lanternix::platform {

using SocketHandle = std::int64_t;
inline constexpr SocketHandle kNoSocket = -1;

enum class WaitResult { kReady, kTimedOut, kFailed };

struct AcceptResult {
  SocketHandle socket = kNoSocket;
  // True when the failure concerned one would-be viewer only (it reset before we
  // accepted it, a signal, descriptors short for a moment): the caller may accept again.
  bool transient = false;
  // The viewer's address as text ("127.0.0.2"); empty when it is not known.
  std::string peer;
};

class Network {
 public:
  virtual ~Network() = default;

  // Library start-up and clean-up (WSAStartup / WSACleanup on Windows); false on failure.
  virtual bool Startup() = 0;
  virtual bool Cleanup() = 0;

  // A TCP stream socket, or kNoSocket.
  virtual SocketHandle CreateTcpSocket() = 0;
  // This machine's host name, or nothing when it cannot be had.
  virtual std::optional<std::string> HostName() = 0;
  // The IPv4 addresses of this machine's interfaces, or nothing when the lookup failed.
  virtual std::optional<std::vector<std::array<std::uint8_t, 4>>> HostAddresses() = 0;
  // Binds to every interface on the port, allowing quick rebinding after a restart.
  virtual bool Bind(SocketHandle socket, std::uint16_t port) = 0;
  virtual bool Listen(SocketHandle socket, int backlog) = 0;
  // Blocks until a viewer connects or the listening socket is shut down.
  // An accepted socket has TCP_NODELAY set and bounded blocking sends.
  virtual AcceptResult Accept(SocketHandle listening) = 0;
  // The port a bound socket listens on (useful when bound to port 0).
  virtual std::uint16_t LocalPort(SocketHandle socket) = 0;

  // One send: returns the bytes taken (possibly fewer than length) or -1 on failure.
  // A peer that has gone never raises a signal.
  virtual int Send(SocketHandle socket, const void* data, std::size_t length) = 0;
  // As Send, for a part of the stream that more follows at once: the system may hold it
  // back and send it with what follows, instead of a packet of its own. The next Send
  // pushes out everything held.
  virtual int SendPart(SocketHandle socket, const void* data, std::size_t length) {
    return Send(socket, data, length);
  }
  // One receive: bytes received, 0 when the peer closed the stream, -1 on failure.
  virtual int Receive(SocketHandle socket, void* buffer, std::size_t length) = 0;
  virtual WaitResult WaitReadable(SocketHandle socket, int timeoutMs) = 0;
  virtual WaitResult WaitWritable(SocketHandle socket, int timeoutMs) = 0;

  virtual bool SetNonBlocking(SocketHandle socket) = 0;
  // Ends both directions; wakes any thread blocked on the socket (accept included).
  virtual void Shutdown(SocketHandle socket) = 0;
  virtual void Close(SocketHandle socket) = 0;
};

}  // namespace lanternix::platform
