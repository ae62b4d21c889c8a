// Feeds arbitrary viewer bytes to a 3.3 or a 3.4 connection: the handshake, every client
// message (file transfer included) and, between messages, the update the server would push
// with whatever pixel format arrived. The first two bytes choose the settings, the connection
// and the screen size; the rest is the viewer.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "capture/raw_frame_buffer.h"
#include "fakes/fake_display.h"
#include "platform/host/no_input.h"
#include "platform/host/rooted_file_system.h"
#include "platform/random_source.h"
#include "platform/trace_log.h"
#include "server/vnc_v3_3.h"
#include "server/vnc_v3_6.h"

namespace {

using namespace lanternix;

// Serves the input as the viewer's stream and swallows what the server sends. Before each
// message the receive thread waits here; that is where the update thread's work is done,
// so the whole run is on one thread and repeatable.
class ScriptedNetwork : public platform::Network {
 public:
  ScriptedNetwork(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::function<void()> beforeMessage;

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
  int Send(platform::SocketHandle, const void*, std::size_t length) override {
    return static_cast<int>(length);
  }
  int Receive(platform::SocketHandle, void* buffer, std::size_t length) override {
    const std::size_t n = std::min(length, size_ - position_);
    std::memcpy(buffer, data_ + position_, n);
    position_ += n;
    return static_cast<int>(n);
  }
  platform::WaitResult WaitReadable(platform::SocketHandle, int) override {
    if (beforeMessage) beforeMessage();
    return platform::WaitResult::kReady;
  }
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

class CountingRandom : public platform::RandomSource {
 public:
  bool Fill(std::uint8_t* buffer, std::size_t length) override {
    for (std::size_t i = 0; i < length; ++i) buffer[i] = static_cast<std::uint8_t>(i * 37);
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t settingsByte = data[0];
  const int width = 1 + data[1] % 40;
  const int height = 1 + (data[1] / 40) % 40;
  ScriptedNetwork network(data + 2, size - 2);
  CountingRandom random;
  platform::TraceLog trace("/dev/null");
  testing::FakeDisplay display(width, height);
  auto source = std::make_unique<capture::RawFrameBuffer>(display, trace);
  if (!source->Init(nullptr)) return 0;

  server::ConnectionSettings settings;
  settings.security = (settingsByte & 1) ? server::kSecurityVncAuth : server::kSecurityNone;
  settings.encoding = (settingsByte & 2) ? server::kEncodingHextile : server::kEncodingRaw;
  settings.password = "vespers";
  settings.desktopName = "fuzz";
  platform::NoInput input;
  // Uploads land in a folder of the fuzzer's own.
  static platform::RootedFileSystem files(std::filesystem::temp_directory_path() /
                                          ("lanternix-fuzz-" + std::to_string(::getpid())));
  std::mutex capture;
  server::AuthBackoff backoff;
  server::ConnectionServices services{network, trace, random, server::Timeouts{}, input, files,
                                      capture, backoff};
  std::unique_ptr<server::ClientConnection> connection;
  if (settingsByte & 4) {
    connection = std::make_unique<server::VNCv3_6>(settings, std::move(source), services);
  } else {
    connection = std::make_unique<server::VNCv3_3>(settings, std::move(source), services);
  }
  network.beforeMessage = [&connection] {
    connection->ApplyPendingPixelFormat();
    connection->SendUpdate();
  };
  if (connection->Start(1)) {
    while (connection->IsConnected()) std::this_thread::yield();
  }
  return 0;
}
