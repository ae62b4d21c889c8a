// A connection's threads belong to its runner: destroying the runner ends them before any
// part of the connection, its most derived class first, is destroyed.
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "platform/linux/os_random.h"
#include "platform/linux/posix_network.h"
#include "platform/linux/rooted_file_system.h"
#include "platform/null/no_input.h"
#include "platform/trace_log.h"
#include "server/auth_backoff.h"
#include "server/connection_runner.h"

namespace lanternix::server {
namespace {

using namespace std::chrono_literals;

// A connection whose receive and sender work each stay inside its own members until the
// connection is closed, and then a little longer: a thread still there when the class is
// destroyed would be seen by the count (and by the sanitizers).
class LingeringConnection final : public ClientConnection {
 public:
  LingeringConnection(const ConnectionServices& services, std::atomic<int>& insideAtDestruction)
      : ClientConnection(ConnectionSettings{}, nullptr, services),
        insideAtDestruction_(insideAtDestruction) {}
  ~LingeringConnection() override { insideAtDestruction_ = inside_.load(); }

  bool Start(platform::SocketHandle socket) override {
    socket_ = socket;
    connected_.store(true);
    return true;
  }
  bool Close() override { return CloseSocket(); }
  bool IsConnected() override { return connected_.load(); }
  int SendUpdate() override {
    Linger([this] {
      while (IsConnected()) std::this_thread::sleep_for(1ms);
    });
    return 0;
  }
  // Waits for a two-byte message of which the viewer sends only the first.
  bool HandleMessage(std::uint8_t& type) override {
    Linger([this, &type] {
      std::uint8_t message[2];
      ReceiveExact(message, sizeof message);
      type = message[0];
    });
    return true;
  }
  int Inside() const { return inside_.load(); }

 private:
  template <typename Work>
  void Linger(Work work) {
    ++inside_;
    work();
    std::this_thread::sleep_for(50ms);
    --inside_;
  }

  std::atomic<int> inside_{0};
  std::atomic<int>& insideAtDestruction_;
};

TEST(ConnectionRunner, EndsItsThreadsBeforeAnyPartOfTheConnectionIsDestroyed) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  platform::PosixNetwork network;
  platform::TraceLog trace("/dev/null");
  platform::OsRandom random;
  platform::NoInput input;
  platform::RootedFileSystem files(::testing::TempDir());
  std::mutex capture;
  AuthBackoff backoff;
  const ConnectionServices services{network, trace, random, Timeouts{}, input, files, capture,
                                    backoff};
  std::atomic<int> insideAtDestruction{-1};
  {
    auto owned = std::make_unique<LingeringConnection>(services, insideAtDestruction);
    LingeringConnection& connection = *owned;
    ConnectionRunner runner(std::move(owned), trace);
    ASSERT_TRUE(runner.Start(pair[0]));
    // The viewer sends a message's first byte, so the receive thread is inside a handler.
    const std::uint8_t type = 0;
    ASSERT_EQ(::write(pair[1], &type, 1), 1);
    runner.RequestUpdate();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (connection.Inside() < 2 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(connection.Inside(), 2) << "both threads are at work when the runner goes";
  }
  EXPECT_EQ(insideAtDestruction.load(), 0);
  ::close(pair[1]);
}

}  // namespace
}  // namespace lanternix::server
