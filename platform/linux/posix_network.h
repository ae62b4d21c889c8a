/*
 * Declares the Linux Network implementation. Handles are plain descriptors; Send, SendPart and
 * Receive return a byte count or -1, and the waits report ready, timed out or failed. Accept adds
 * a retry flag and the peer's address.
 */
#pragma once
#include "platform/network.h"

namespace lanternix::platform {

// BSD sockets. Every send passes MSG_NOSIGNAL, so a vanished viewer never raises SIGPIPE.
class PosixNetwork : public Network {
 public:
  // Sockets need no process-wide setup or teardown here, so both return true.
  bool Startup() override { return true; }
  bool Cleanup() override { return true; }
  SocketHandle CreateTcpSocket() override;
  std::optional<std::string> HostName() override;
  std::optional<std::vector<std::array<std::uint8_t, 4>>> HostAddresses() override;
  bool Bind(SocketHandle socket, std::uint16_t port) override;
  bool Listen(SocketHandle socket, int backlog) override;
  AcceptResult Accept(SocketHandle listening) override;
  std::uint16_t LocalPort(SocketHandle socket) override;
  int Send(SocketHandle socket, const void* data, std::size_t length) override;
  // With MSG_MORE.
  int SendPart(SocketHandle socket, const void* data, std::size_t length) override;
  int Receive(SocketHandle socket, void* buffer, std::size_t length) override;
  WaitResult WaitReadable(SocketHandle socket, int timeoutMs) override;
  WaitResult WaitWritable(SocketHandle socket, int timeoutMs) override;
  bool SetNonBlocking(SocketHandle socket) override;
  void Shutdown(SocketHandle socket) override;
  void Close(SocketHandle socket) override;
};

}  // namespace lanternix::platform
