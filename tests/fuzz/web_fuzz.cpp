// The web port's reader of browsers' bytes: each input is one browser's connection, sent to a
// real web port on loopback and ended, over a noVNC folder beside a file that a way out of it
// would reach. Whatever the bytes, the answer is nothing or begins as HTTP, never holds the
// secret file, and the connection ends; a viewer that an upgrade brings is greeted by a
// stand-in server and closed after the input.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "web/web_front.h"

using namespace lanternix;
namespace fs = std::filesystem;

namespace {

// Longer than the port's own time for a request (10 s), so that what stops here is a
// connection the port would never end, not a delay on a loaded machine.
constexpr int kAnswerMs = 15000;
constexpr int kHeadMs = 200;

std::mutex viewersMutex;
std::vector<int> viewers;  // the server's ends of admitted browsers, closed after each input

std::uint16_t StartFront() {
  static std::string folder = [] {
    char pattern[] = "/tmp/web_fuzz.XXXXXX";
    const fs::path root = ::mkdtemp(pattern);
    fs::create_directories(root / "novnc/app");
    std::ofstream(root / "novnc/vnc_lite.html") << "<html></html>";
    std::ofstream(root / "novnc/app/ui.js") << "export {};";
    std::ofstream(root / "secret") << "SECRET";
    fs::create_symlink(root / "secret", root / "novnc/out");
    return (root / "novnc").string();
  }();
  static web::WebFront front(web::WebSettings{0, folder, {}, {}},
                             [](platform::SocketHandle socket, const std::string&) {
                               const char version[] = "RFB 003.006\n";
                               [[maybe_unused]] ssize_t sent =
                                   ::send(static_cast<int>(socket), version, 12, MSG_NOSIGNAL);
                               std::lock_guard lock(viewersMutex);
                               viewers.push_back(static_cast<int>(socket));
                             });
  static const std::uint16_t port = front.Start();
  if (port == 0) std::abort();
  return port;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::uint16_t port = StartFront();
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::abort();
  // As a browser sends: the first request's head, then, once answered (or after a moment),
  // the rest, which after an upgrade is frames. The port may close before everything is
  // sent: what it read decides.
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t head = input.find("\r\n\r\n");
  const std::size_t first = head == std::string::npos ? size : head + 4;
  std::size_t sent = 0;
  auto sendUpTo = [&](std::size_t end) {
    while (sent < end) {
      const ssize_t n = ::send(fd, input.data() + sent, end - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  };
  sendUpTo(first);
  if (first < size) {
    pollfd pfd{fd, POLLIN, 0};
    ::poll(&pfd, 1, kHeadMs);
    sendUpTo(size);
  }
  ::shutdown(fd, SHUT_WR);
  std::string answer;
  for (;;) {
    pollfd pfd{fd, POLLIN, 0};
    // A connection that does not end once its browser has is a fault.
    if (::poll(&pfd, 1, kAnswerMs) <= 0) std::abort();
    char chunk[65536];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    if (answer.size() < 1 << 20) answer.append(chunk, static_cast<std::size_t>(n));
  }
  // Closed with a reset: tens of thousands of loopback connections a minute from one address
  // reuse 4-tuples, and an old TIME_WAIT entry for the same tuple delayed a connection.
  const linger abrupt{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abrupt, sizeof abrupt);
  ::close(fd);
  if (!answer.empty() && answer.rfind("HTTP/1.1 ", 0) != 0) std::abort();
  if (answer.find("SECRET") != std::string::npos) std::abort();
  std::lock_guard lock(viewersMutex);
  for (int viewer : viewers) ::close(viewer);
  viewers.clear();
  return 0;
}
