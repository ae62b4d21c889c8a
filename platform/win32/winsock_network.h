#pragma once
// Winsock. A socket that Shutdown ends wakes every thread that waits on it: Winsock's own
// shutdown wakes no blocked accept, receive or send, so the system's sockets never block
// here. Blocking calls are made of non-blocking ones and waits, which are select() in short
// slices that look whether the socket was ended meanwhile; SetNonBlocking only says that the
// caller wants no such waits.
#include <mutex>
#include <set>

#include "platform/network.h"

namespace lanternix::platform {

class WinsockNetwork : public Network {
 public:
  // Version 1.1, the sockets the device program asks for; false when Winsock cannot start.
  bool Startup() override;
  bool Cleanup() override;
  SocketHandle CreateTcpSocket() override;
  std::optional<std::string> HostName() override;
  std::optional<std::vector<std::array<std::uint8_t, 4>>> HostAddresses() override;
  // Exclusive: a second program cannot bind the same port while this one holds it.
  bool Bind(SocketHandle socket, std::uint16_t port) override;
  bool Listen(SocketHandle socket, int backlog) override;
  AcceptResult Accept(SocketHandle listening) override;
  std::uint16_t LocalPort(SocketHandle socket) override;
  int Send(SocketHandle socket, const void* data, std::size_t length) override;
  int Receive(SocketHandle socket, void* buffer, std::size_t length) override;
  WaitResult WaitReadable(SocketHandle socket, int timeoutMs) override;
  WaitResult WaitWritable(SocketHandle socket, int timeoutMs) override;
  bool SetNonBlocking(SocketHandle socket) override;
  void Shutdown(SocketHandle socket) override;
  void Close(SocketHandle socket) override;

 private:
  enum class Direction { kRead, kWrite };
  // kReady also when the socket was ended: the next call on it reports that.
  WaitResult Wait(SocketHandle socket, Direction direction, int timeoutMs);
  bool Ended(SocketHandle socket);
  bool NonBlocking(SocketHandle socket);

  std::mutex mutex_;
  std::set<SocketHandle> ended_;
  std::set<SocketHandle> nonBlocking_;  // those whose caller asked for no waits
};

}  // namespace lanternix::platform
