/*
 * Implements the Network interface for Linux over IPv4 TCP sockets, with each SocketHandle used
 * directly as a file descriptor. Send, SendPart and Receive restart after EINTR and cap the length
 * at INT_MAX so the byte count fits their int result. Accept sorts failures into those the caller
 * may try again and the rest. It sets no-delay and a send timeout on each new connection and
 * returns the peer's address as text. WaitReadable and WaitWritable poll one socket with a
 * timeout.
 */
#include "platform/linux/posix_network.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace lanternix::platform {

namespace {

// A viewer that stops reading makes a blocking send give up after this long instead of
// holding the update thread for ever.
constexpr int kSendTimeoutSeconds = 10;

// The handle's value is taken as the descriptor itself, so a handle must hold a descriptor from
// this class.
int Fd(SocketHandle socket) { return static_cast<int>(socket); }

// A negative timeoutMs waits without limit, as poll does; after EINTR the full timeout starts
// again.
WaitResult Wait(SocketHandle socket, short events, int timeoutMs) {
  pollfd pfd{Fd(socket), events, 0};
  for (;;) {
    int n = ::poll(&pfd, 1, timeoutMs);
    if (n > 0) {
      // An error or hang-up is "ready": the next receive or send reports it.
      return (pfd.revents & POLLNVAL) != 0 ? WaitResult::kFailed : WaitResult::kReady;
    }
    if (n == 0) return WaitResult::kTimedOut;
    if (errno != EINTR) return WaitResult::kFailed;
  }
}

int SendWithFlags(int fd, const void* data, std::size_t length, int flags) {
  // A larger buffer is sent as a partial send of at most INT_MAX bytes, which the int result can
  // report.
  if (length > INT_MAX) length = INT_MAX;
  for (;;) {
    ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL | flags);
    if (n >= 0) return static_cast<int>(n);
    if (errno != EINTR) return -1;
  }
}

}  // namespace

SocketHandle PosixNetwork::CreateTcpSocket() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  return fd < 0 ? kNoSocket : fd;
}

std::optional<std::string> PosixNetwork::HostName() {
  char name[256] = {};
  // Passing one byte less than the buffer keeps the zeroed last byte as a terminator, even when a
  // long name is cut off without one.
  if (::gethostname(name, sizeof name - 1) != 0) return std::nullopt;
  return std::string(name);
}

std::optional<std::vector<std::array<std::uint8_t, 4>>> PosixNetwork::HostAddresses() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return std::nullopt;
  std::vector<std::array<std::uint8_t, 4>> addresses;
  for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // Interfaces with no address, or with a non-IPv4 address, are skipped.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    std::array<std::uint8_t, 4> bytes;
    std::uint32_t host = ntohl(in->sin_addr.s_addr);
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(host >> (24 - 8 * i));
    addresses.push_back(bytes);
  }
  ::freeifaddrs(list);
  // Having no IPv4 address is reported the same way as a failed getifaddrs.
  if (addresses.empty()) return std::nullopt;
  return addresses;
}

bool PosixNetwork::Bind(SocketHandle socket, std::uint16_t port) {
  // SO_REUSEADDR lets the port be bound again while old connections on it linger; its result is
  // not checked.
  int on = 1;
  ::setsockopt(Fd(socket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The socket listens on every local interface.
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(port);
  return ::bind(Fd(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

bool PosixNetwork::Listen(SocketHandle socket, int backlog) {
  return ::listen(Fd(socket), backlog) == 0;
}

AcceptResult PosixNetwork::Accept(SocketHandle listening) {
  sockaddr_storage address{};
  socklen_t addressLength = sizeof address;
  int fd = ::accept4(Fd(listening), reinterpret_cast<sockaddr*>(&address), &addressLength,
                     SOCK_CLOEXEC);
  if (fd < 0) {
    // The second value is true for these transient or per-connection errors and for running out of
    // resources. It is false for any other error and on success.
    switch (errno) {
      case EINTR:
      case ECONNABORTED:
      case EPROTO:
      case EAGAIN:
      case ENETDOWN:
      case ENOPROTOOPT:
      case EHOSTDOWN:
      case ENONET:
      case EHOSTUNREACH:
      case EOPNOTSUPP:
      case ENETUNREACH:
        return {kNoSocket, true, {}};
      case EMFILE:
      case ENFILE:
      case ENOBUFS:
      case ENOMEM:
        // Out of resources for a moment: pause so the loop does not spin.
        ::usleep(100 * 1000);
        return {kNoSocket, true, {}};
      default:
        return {kNoSocket, false, {}};
    }
  }
  // TCP_NODELAY sends small writes at once, without waiting to merge them; neither option's result
  // is checked.
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  timeval timeout{kSendTimeoutSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  // The peer text stays empty for any family other than IPv4 or IPv6; INET6_ADDRSTRLEN is large
  // enough for both.
  char peer[INET6_ADDRSTRLEN] = "";
  if (address.ss_family == AF_INET) {
    ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&address)->sin_addr, peer, sizeof peer);
  } else if (address.ss_family == AF_INET6) {
    ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&address)->sin6_addr, peer, sizeof peer);
  }
  return {fd, false, peer};
}

// After a bind to port 0, this gives the port the kernel chose; 0 means getsockname failed.
std::uint16_t PosixNetwork::LocalPort(SocketHandle socket) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(Fd(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(address.sin_port);
}

int PosixNetwork::Send(SocketHandle socket, const void* data, std::size_t length) {
  return SendWithFlags(Fd(socket), data, length, 0);
}

int PosixNetwork::SendPart(SocketHandle socket, const void* data, std::size_t length) {
  // MSG_MORE lets the kernel hold this data to merge with what follows; a later Send without the
  // flag lets it go out.
  return SendWithFlags(Fd(socket), data, length, MSG_MORE);
}

// Returns 0 when the peer has closed the connection and -1 on an error other than EINTR.
int PosixNetwork::Receive(SocketHandle socket, void* buffer, std::size_t length) {
  if (length > INT_MAX) length = INT_MAX;
  for (;;) {
    ssize_t n = ::recv(Fd(socket), buffer, length, 0);
    if (n >= 0) return static_cast<int>(n);
    if (errno != EINTR) return -1;
  }
}

WaitResult PosixNetwork::WaitReadable(SocketHandle socket, int timeoutMs) {
  return Wait(socket, POLLIN, timeoutMs);
}

WaitResult PosixNetwork::WaitWritable(SocketHandle socket, int timeoutMs) {
  return Wait(socket, POLLOUT, timeoutMs);
}

bool PosixNetwork::SetNonBlocking(SocketHandle socket) {
  // The existing status flags are read first so that setting O_NONBLOCK keeps them.
  int flags = ::fcntl(Fd(socket), F_GETFL, 0);
  return flags >= 0 && ::fcntl(Fd(socket), F_SETFL, flags | O_NONBLOCK) == 0;
}

// Unlike Close, this ends both directions but leaves the descriptor open and its handle valid.
void PosixNetwork::Shutdown(SocketHandle socket) { ::shutdown(Fd(socket), SHUT_RDWR); }

void PosixNetwork::Close(SocketHandle socket) { ::close(Fd(socket)); }

}  // namespace lanternix::platform
