// Winsock on loopback: a listening socket, a viewer connecting to it, bytes both ways, waits
// that time out, and Shutdown waking every thread that waits on a socket.
#include "platform/win32/winsock_network.h"

#include <gtest/gtest.h>
#include <winsock2.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>
#include <string>

namespace lanternix {
namespace {

using platform::WaitResult;

class WinsockNetworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(network_.Startup());
    listening_ = network_.CreateTcpSocket();
    ASSERT_NE(listening_, platform::kNoSocket);
    ASSERT_TRUE(network_.Bind(listening_, 0));
    ASSERT_TRUE(network_.Listen(listening_, 5));
    port_ = network_.LocalPort(listening_);
    ASSERT_NE(port_, 0);
  }
  void TearDown() override {
    if (viewer_ != INVALID_SOCKET) ::closesocket(viewer_);
    network_.Close(listening_);
    network_.Cleanup();
  }

  // A viewer's socket connected to the listening one, and the server's side of it.
  platform::SocketHandle Connect() {
    viewer_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port_);
    EXPECT_EQ(::connect(viewer_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const platform::AcceptResult accepted = network_.Accept(listening_);
    EXPECT_NE(accepted.socket, platform::kNoSocket);
    EXPECT_EQ(accepted.peer, "127.0.0.1");
    return accepted.socket;
  }

  platform::WinsockNetwork network_;
  platform::SocketHandle listening_ = platform::kNoSocket;
  std::uint16_t port_ = 0;
  SOCKET viewer_ = INVALID_SOCKET;
};

TEST_F(WinsockNetworkTest, CarriesBytesBothWaysAndSeesTheViewerLeave) {
  const platform::SocketHandle served = Connect();
  EXPECT_EQ(network_.WaitReadable(served, 50), WaitResult::kTimedOut);
  EXPECT_EQ(network_.WaitWritable(served, 1000), WaitResult::kReady);

  const std::string greeting = "RFB 003.008\n";
  EXPECT_EQ(network_.Send(served, greeting.data(), greeting.size()), 12);
  char got[32] = {};
  EXPECT_EQ(::recv(viewer_, got, sizeof got, 0), 12);
  EXPECT_EQ(std::string(got, 12), greeting);

  EXPECT_EQ(::send(viewer_, "\x01\x02\x03", 3, 0), 3);
  EXPECT_EQ(network_.WaitReadable(served, 5000), WaitResult::kReady);
  EXPECT_EQ(network_.WaitReadable(served, 0), WaitResult::kReady) << "a wait of no time still looks";
  std::uint8_t bytes[8] = {};
  EXPECT_EQ(network_.Receive(served, bytes, sizeof bytes), 3);
  EXPECT_EQ(bytes[2], 3);

  ::closesocket(viewer_);
  viewer_ = INVALID_SOCKET;
  EXPECT_EQ(network_.WaitReadable(served, 5000), WaitResult::kReady);
  EXPECT_EQ(network_.Receive(served, bytes, sizeof bytes), 0);
  network_.Close(served);
}

TEST_F(WinsockNetworkTest, ANonBlockingSocketAnswersAtOnce) {
  const platform::SocketHandle served = Connect();
  ASSERT_TRUE(network_.SetNonBlocking(served));
  std::uint8_t byte = 0;
  EXPECT_EQ(network_.Receive(served, &byte, 1), -1) << "nothing to read yet";
  network_.Close(served);
}

TEST_F(WinsockNetworkTest, ASecondProgramCannotTakeThePort) {
  const platform::SocketHandle second = network_.CreateTcpSocket();
  EXPECT_FALSE(network_.Bind(second, port_));
  network_.Close(second);
}

// What the server does to stop: Shutdown from another thread wakes a blocked accept, a
// blocked receive and a wait without end.
TEST_F(WinsockNetworkTest, ShutdownWakesEveryThreadThatWaitsOnTheSocket) {
  auto accepting = std::async(std::launch::async, [this] { return network_.Accept(listening_); });
  EXPECT_EQ(accepting.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  network_.Shutdown(listening_);
  ASSERT_EQ(accepting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const platform::AcceptResult accepted = accepting.get();
  EXPECT_EQ(accepted.socket, platform::kNoSocket);
  EXPECT_FALSE(accepted.transient);

  // A fresh listening socket for the viewer.
  network_.Close(listening_);
  SetUp();
  const platform::SocketHandle served = Connect();
  auto receiving = std::async(std::launch::async, [this, served] {
    std::uint8_t byte = 0;
    return network_.Receive(served, &byte, 1);
  });
  auto waiting = std::async(std::launch::async,
                            [this, served] { return network_.WaitReadable(served, -1); });
  EXPECT_EQ(receiving.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  network_.Shutdown(served);
  ASSERT_EQ(receiving.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(receiving.get(), 0);
  EXPECT_EQ(waiting.get(), WaitResult::kReady);
  network_.Close(served);
}

// A viewer that stops reading fills the connection until sends block; Shutdown ends a send
// blocked so at once, well before the send time-out (10 s) that bounds it otherwise.
TEST_F(WinsockNetworkTest, ShutdownWakesASendThatAStalledViewerBlocks) {
  const platform::SocketHandle served = Connect();
  std::atomic<long long> sent{0};
  auto sending = std::async(std::launch::async, [this, served, &sent] {
    const std::vector<char> chunk(64 * 1024, 'x');
    for (;;) {
      const int n = network_.Send(served, chunk.data(), chunk.size());
      if (n < 0) return;
      sent += n;
    }
  });
  // Until the connection is full: nothing more goes for a while.
  for (long long before = -1; before != sent.load();) {
    before = sent.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  EXPECT_GT(sent.load(), 0);
  network_.Shutdown(served);
  EXPECT_EQ(sending.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  sending.wait();
  network_.Close(served);
}

}  // namespace
}  // namespace lanternix
