// The handshake of an accepted viewer, as the server runs it: the version answer, security
// (None or VNC authentication, chosen by the first byte), the password response and
// ClientInit; the rest of the input is the viewer. The first byte also chooses whether the
// viewer's address has failed often enough to be blocked. Beyond running clean, the server
// must never answer security result 0 (success) to anything but the exact right 16-byte
// response to its challenge, nor to any response at all from a blocked address.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>

#include "capture/raw_frame_buffer.h"
#include "fakes/fake_display.h"
#include "fuzz/counting_random.h"
#include "fuzz/scripted_network.h"
#include "platform/linux/rooted_file_system.h"
#include "platform/null/no_input.h"
#include "platform/trace_log.h"
#include "server/version_negotiation.h"
#include "server/vnc_v3_3.h"
#include "server/vnc_v3_6.h"

using namespace lanternix;

namespace {

constexpr char kPassword[] = "vespers";
constexpr char kPeer[] = "192.0.2.1";
// DES-ECB of CountingRandom's challenge (00 25 4a 6f ...) under the key of "vespers", worked
// out with another DES implementation than the server's.
constexpr std::uint8_t kRightResponse[16] = {0x2e, 0x66, 0x20, 0xf6, 0x58, 0x66, 0xb8, 0x3a,
                                             0xe2, 0x3d, 0x76, 0x1d, 0x27, 0xd3, 0x97, 0xb1};

// Follows the server's side of the handshake: version (12 bytes), security type (4), the
// challenge (16), then the security result (4). Remembers which input bytes were read between
// the challenge and the result: they are the viewer's response.
class SecurityWatch {
 public:
  SecurityWatch(const std::uint8_t* viewer, fuzz::ScriptedNetwork& network, bool blocked)
      : viewer_(viewer), network_(network), blocked_(blocked) {}

  void Sent(const std::uint8_t* data, std::size_t length) {
    if (sent_ == 16 && length == 16) responseStart_ = network_.position();
    if (sent_ == 32 && length == 4 && responseStart_ != kNone) Judge(data);
    sent_ += length;
  }

 private:
  static constexpr std::size_t kNone = ~std::size_t{0};

  void Judge(const std::uint8_t* result) {
    const bool success = std::memcmp(result, "\0\0\0\0", 4) == 0;
    const std::size_t length = network_.position() - responseStart_;
    const bool right = length == sizeof kRightResponse &&
                       std::memcmp(viewer_ + responseStart_, kRightResponse, length) == 0;
    if (success && (blocked_ || !right)) std::abort();
  }

  const std::uint8_t* viewer_;
  fuzz::ScriptedNetwork& network_;
  const bool blocked_;
  std::size_t sent_ = 0;
  std::size_t responseStart_ = kNone;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool vncAuth = data[0] & 1;
  const bool blocked = data[0] & 2;
  fuzz::ScriptedNetwork network(data + 1, size - 1);
  SecurityWatch watch(data + 1, network, blocked);
  network.onSend = [&watch](const std::uint8_t* bytes, std::size_t length) {
    watch.Sent(bytes, length);
  };
  fuzz::CountingRandom random;
  platform::TraceLog trace("/dev/null");
  testing::FakeDisplay display(8, 8);
  auto source = std::make_unique<capture::RawFrameBuffer>(display, trace);
  if (!source->Init(nullptr)) return 0;

  const server::ConnectionSettings settings{
      encoding::kEncodingRaw, vncAuth ? server::kSecurityVncAuth : server::kSecurityNone,
      kPassword, "fuzz", kPeer};
  platform::NoInput input;
  // Nothing here transfers files; the folder is never made.
  static platform::RootedFileSystem files(std::filesystem::temp_directory_path() /
                                          "lanternix-handshake-fuzz-unused");
  std::mutex capture;
  // A fresh back-off on a still clock: every input is judged alike, whatever came before.
  const auto start = std::chrono::steady_clock::now();
  server::AuthBackoff backoff([start] { return start; });
  if (blocked) {
    for (int i = 0; i < server::AuthBackoff::kFailuresBeforeBlock; ++i) {
      backoff.RecordFailure(kPeer);
    }
  }
  const server::ConnectionServices services{network, trace,  random,  server::Timeouts{},
                                            input,   files,  capture, backoff};

  const server::Protocol protocol = server::NegotiateVersion(network, 1, trace, 1000);
  std::unique_ptr<server::ClientConnection> connection;
  if (protocol == server::Protocol::k3_4) {
    connection = std::make_unique<server::VNCv3_6>(settings, std::move(source), services);
  } else {
    connection = std::make_unique<server::VNCv3_3>(settings, std::move(source), services);
  }
  // Messages after the handshake are another target's: the viewer leaves once it is read.
  connection->SetReadsDoneCallback([&network] { network.EndInput(); });
  connection->Start(1);
  return 0;
}
