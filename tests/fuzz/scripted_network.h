#pragma once
// A network whose one socket reads the fuzzer's input as the viewer's stream and swallows
// what the server sends. Every wait is ready at once, so a run never waits on the clock.
#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/network.h"

namespace lanternix::fuzz {

class ScriptedNetwork : public platform::Network {
 public:
  ScriptedNetwork(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  // Runs before each wait for the viewer's bytes.
  std::function<void()> beforeRead;
  // Sees each chunk the server sends.
  std::function<void(const std::uint8_t*, std::size_t)> onSend;

  // How many of the input's bytes the server has read.
  std::size_t position() const { return position_; }
  // The viewer sends nothing more: every later read finds the stream closed.
  void EndInput() { size_ = position_; }

  bool Startup() override { return true; }
  bool Cleanup() override { return true; }
  platform::SocketHandle CreateTcpSocket() override { return 1; }
  std::optional<std::string> HostName() override { return "fuzz"; }
  std::optional<std::vector<std::array<std::uint8_t, 4>>> HostAddresses() override {
    return std::nullopt;
  }
  bool Bind(platform::SocketHandle, std::uint16_t) override { return true; }
  bool Listen(platform::SocketHandle, int) override { return true; }
  platform::AcceptResult Accept(platform::SocketHandle) override { return {}; }
  std::uint16_t LocalPort(platform::SocketHandle) override { return 0; }
  int Send(platform::SocketHandle, const void* data, std::size_t length) override;
  int Receive(platform::SocketHandle, void* buffer, std::size_t length) override;
  platform::WaitResult WaitReadable(platform::SocketHandle, int) override;
  platform::WaitResult WaitWritable(platform::SocketHandle, int) override {
    return platform::WaitResult::kReady;
  }
  bool SetNonBlocking(platform::SocketHandle) override { return true; }
  void Shutdown(platform::SocketHandle) override {}
  void Close(platform::SocketHandle) override {}

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

}  // namespace lanternix::fuzz
