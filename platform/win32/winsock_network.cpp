#include "platform/win32/winsock_network.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <thread>

namespace lanternix::platform {

namespace {

// A viewer that stops reading makes a blocking send give up after this long instead of
// holding the update thread for ever.
constexpr int kSendTimeoutMs = 10 * 1000;
// How soon a wait sees that its socket was ended.
constexpr int kSliceMs = 50;

SOCKET Sock(SocketHandle socket) { return static_cast<SOCKET>(socket); }

}  // namespace

bool WinsockNetwork::Startup() {
  WSADATA data{};
  return ::WSAStartup(MAKEWORD(1, 1), &data) == 0;
}

bool WinsockNetwork::Cleanup() { return ::WSACleanup() == 0; }

SocketHandle WinsockNetwork::CreateTcpSocket() {
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return kNoSocket;
  // Not inherited by programs this one starts; never blocking in the system (see the header).
  ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  u_long on = 1;
  if (::ioctlsocket(s, FIONBIO, &on) != 0) {
    ::closesocket(s);
    return kNoSocket;
  }
  return static_cast<SocketHandle>(s);
}

std::optional<std::string> WinsockNetwork::HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return std::nullopt;
  return std::string(name);
}

std::optional<std::vector<std::array<std::uint8_t, 4>>> WinsockNetwork::HostAddresses() {
  const std::optional<std::string> name = HostName();
  if (!name) return std::nullopt;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* list = nullptr;
  if (::getaddrinfo(name->c_str(), nullptr, &hints, &list) != 0) return std::nullopt;
  std::vector<std::array<std::uint8_t, 4>> addresses;
  for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
    const auto* b = reinterpret_cast<const std::uint8_t*>(&in->sin_addr);
    const std::array<std::uint8_t, 4> bytes{b[0], b[1], b[2], b[3]};
    bool seen = false;
    for (const auto& known : addresses) seen = seen || known == bytes;
    if (!seen) addresses.push_back(bytes);
  }
  ::freeaddrinfo(list);
  if (addresses.empty()) return std::nullopt;
  return addresses;
}

bool WinsockNetwork::Bind(SocketHandle socket, std::uint16_t port) {
  // Windows rebinds at once after a restart without SO_REUSEADDR, which there would let a
  // second program take the port over; exclusive use refuses it.
  BOOL on = TRUE;
  if (::setsockopt(Sock(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                   sizeof on) != 0) {
    return false;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(port);
  return ::bind(Sock(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

bool WinsockNetwork::Listen(SocketHandle socket, int backlog) {
  return ::listen(Sock(socket), backlog) == 0;
}

AcceptResult WinsockNetwork::Accept(SocketHandle listening) {
  if (Wait(listening, Direction::kRead, -1) != WaitResult::kReady || Ended(listening)) {
    return {kNoSocket, false, {}};
  }
  sockaddr_storage address{};
  int addressLength = sizeof address;
  const SOCKET s = ::accept(Sock(listening), reinterpret_cast<sockaddr*>(&address), &addressLength);
  if (s == INVALID_SOCKET) {
    switch (::WSAGetLastError()) {
      case WSAECONNRESET:
      case WSAEINTR:
      case WSAEWOULDBLOCK:
      case WSAENETDOWN:
      case WSAEINPROGRESS:
        return {kNoSocket, true, {}};
      case WSAEMFILE:
      case WSAENOBUFS:
        // Out of resources for a moment: pause so the loop does not spin.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return {kNoSocket, true, {}};
      default:
        return {kNoSocket, false, {}};
    }
  }
  ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  u_long nonBlocking = 1;
  ::ioctlsocket(s, FIONBIO, &nonBlocking);
  BOOL on = TRUE;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  char peer[INET6_ADDRSTRLEN] = "";
  if (address.ss_family == AF_INET) {
    ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&address)->sin_addr, peer, sizeof peer);
  } else if (address.ss_family == AF_INET6) {
    ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&address)->sin6_addr, peer, sizeof peer);
  }
  return {static_cast<SocketHandle>(s), false, peer};
}

std::uint16_t WinsockNetwork::LocalPort(SocketHandle socket) {
  sockaddr_in address{};
  int length = sizeof address;
  if (::getsockname(Sock(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(address.sin_port);
}

int WinsockNetwork::Send(SocketHandle socket, const void* data, std::size_t length) {
  if (length > INT_MAX) length = INT_MAX;
  for (;;) {
    if (Ended(socket)) return -1;
    const int n = ::send(Sock(socket), static_cast<const char*>(data), static_cast<int>(length), 0);
    if (n != SOCKET_ERROR) return n;
    if (::WSAGetLastError() != WSAEWOULDBLOCK || NonBlocking(socket)) return -1;
    // A viewer that stops reading makes a send give up after a while.
    if (Wait(socket, Direction::kWrite, kSendTimeoutMs) != WaitResult::kReady) return -1;
  }
}

int WinsockNetwork::Receive(SocketHandle socket, void* buffer, std::size_t length) {
  if (length > INT_MAX) length = INT_MAX;
  for (;;) {
    // As a socket shut down on the other side: the stream has ended.
    if (Ended(socket)) return 0;
    const int n = ::recv(Sock(socket), static_cast<char*>(buffer), static_cast<int>(length), 0);
    if (n != SOCKET_ERROR) return n;
    if (::WSAGetLastError() != WSAEWOULDBLOCK || NonBlocking(socket)) return -1;
    if (Wait(socket, Direction::kRead, -1) != WaitResult::kReady) return -1;
  }
}

WaitResult WinsockNetwork::WaitReadable(SocketHandle socket, int timeoutMs) {
  return Wait(socket, Direction::kRead, timeoutMs);
}

WaitResult WinsockNetwork::WaitWritable(SocketHandle socket, int timeoutMs) {
  return Wait(socket, Direction::kWrite, timeoutMs);
}

bool WinsockNetwork::SetNonBlocking(SocketHandle socket) {
  std::lock_guard lock(mutex_);
  nonBlocking_.insert(socket);
  return true;
}

void WinsockNetwork::Shutdown(SocketHandle socket) {
  {
    std::lock_guard lock(mutex_);
    ended_.insert(socket);
  }
  ::shutdown(Sock(socket), SD_BOTH);
}

void WinsockNetwork::Close(SocketHandle socket) {
  {
    // The number may name another socket once this one is closed.
    std::lock_guard lock(mutex_);
    ended_.erase(socket);
    nonBlocking_.erase(socket);
  }
  ::closesocket(Sock(socket));
}

WaitResult WinsockNetwork::Wait(SocketHandle socket, Direction direction, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (Ended(socket)) return WaitResult::kReady;
    int slice = kSliceMs;
    // The last slice looks once more even when no time is left (a wait of 0 ms polls).
    bool last = false;
    if (timeoutMs >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now()).count();
      if (left <= slice) {
        slice = static_cast<int>(std::max<decltype(left)>(left, 0));
        last = true;
      }
    }
    fd_set set;
    FD_ZERO(&set);
    FD_SET(Sock(socket), &set);
    fd_set failed = set;
    timeval time{0, slice * 1000};
    const int n = direction == Direction::kRead ? ::select(0, &set, nullptr, &failed, &time)
                                                : ::select(0, nullptr, &set, &failed, &time);
    // An error on the socket is "ready": the next receive or send reports it.
    if (n > 0) return WaitResult::kReady;
    if (n == SOCKET_ERROR && ::WSAGetLastError() != WSAEINTR) return WaitResult::kFailed;
    if (last && n == 0) return WaitResult::kTimedOut;
  }
}

bool WinsockNetwork::Ended(SocketHandle socket) {
  std::lock_guard lock(mutex_);
  return ended_.contains(socket);
}

bool WinsockNetwork::NonBlocking(SocketHandle socket) {
  std::lock_guard lock(mutex_);
  return nonBlocking_.contains(socket);
}

}  // namespace lanternix::platform
