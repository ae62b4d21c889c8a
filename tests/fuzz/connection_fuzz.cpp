// Feeds arbitrary viewer bytes to a 3.3 or a 3.4 connection: the handshake, every client
// message (file transfer included) and, between messages, the update the server would push
// with whatever pixel format arrived. The first two bytes choose the settings, the connection
// and the screen size; the rest is the viewer.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "capture/raw_frame_buffer.h"
#include "fakes/fake_display.h"
#include "fuzz/counting_random.h"
#include "fuzz/scripted_network.h"
#include "platform/linux/rooted_file_system.h"
#include "platform/null/no_input.h"
#include "platform/trace_log.h"
#include "server/vnc_v3_3.h"
#include "server/vnc_v3_6.h"

using namespace lanternix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t settingsByte = data[0];
  const int width = 1 + data[1] % 40;
  const int height = 1 + (data[1] / 40) % 40;
  fuzz::ScriptedNetwork network(data + 2, size - 2);
  fuzz::CountingRandom random;
  platform::TraceLog trace("/dev/null");
  testing::FakeDisplay display(width, height);
  auto source = std::make_unique<capture::RawFrameBuffer>(display, trace);
  if (!source->Init(nullptr)) return 0;

  server::ConnectionSettings settings;
  settings.security = (settingsByte & 1) ? server::kSecurityVncAuth : server::kSecurityNone;
  settings.encoding = (settingsByte & 2) ? encoding::kEncodingHextile : encoding::kEncodingRaw;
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
  // The receive loop runs on this thread, and the sender's work is done before each message
  // is read, so the whole run is on one thread and repeatable.
  network.beforeRead = [&connection] {
    connection->ApplyPendingPixelFormat();
    connection->SendUpdate();
  };
  if (connection->Start(1)) connection->ReceiveMessages();
  return 0;
}
