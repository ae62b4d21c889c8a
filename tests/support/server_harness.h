#pragma once
// A real server on a free loopback port, serving a FakeDisplay, with its trace switched on
// into a temporary file.
#include <atomic>
#include <chrono>
#include <string>

#include "fakes/fake_direct_draw.h"
#include "fakes/fake_display.h"
#include "fakes/fake_gdi.h"
#include "fakes/recorders.h"
#include "fakes/recording_input.h"
#include "fakes/recording_network.h"
#include "platform/linux/os_random.h"
#include "platform/linux/rooted_file_system.h"
#include "platform/trace_log.h"
#include "server/file_transfer_dialect.h"
#include "server/rfb_server.h"

namespace lanternix::testing {

// Short waits so that tests of time-outs stay quick.
server::Timeouts TestTimeouts();

// What the server serves and where its viewers' input goes; null takes the harness's own
// display and recording input.
struct HarnessDevices {
  platform::RawFrameBufferDriver* screen = nullptr;
  platform::InputDevice* input = nullptr;
  platform::DirectDrawLoader* directDraw = nullptr;
  platform::Gdi* gdi = nullptr;
  platform::ScreenChanges* changes = nullptr;
};

class ServerHarness {
 public:
  explicit ServerHarness(server::ServerConfig config = {}, int width = 240, int height = 320,
                         server::Timeouts timeouts = TestTimeouts(), HarnessDevices devices = {},
                         const server::FileTransferDialect& dialect = server::kDeviceDialect);
  ~ServerHarness();

  std::uint16_t port() const { return port_; }
  // Moves the server's back-off clock on, as if that much time had passed.
  void AdvanceClock(std::chrono::steady_clock::duration by) { clockShift_.store(clockShift_.load() + by); }
  // Everything traced so far, as UTF-8.
  std::string Trace();
  // Waits until the trace holds text (at least count times); false when it does not in time.
  bool WaitForTrace(const std::string& text, int count = 1, int timeoutMs = 5000);
  // Waits until pred() holds; false when it does not in time.
  template <typename Pred>
  static bool WaitUntil(Pred pred, int timeoutMs = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  FakeDisplay display;
  RecordingInput input;
  // Without DirectDraw and GDI until a test gives them a library or a screen.
  FakeDirectDraw directDraw;
  FakeGdi gdi;
  RecordingNetwork network;
  platform::OsRandom random;
  RecordingMessageBox messages;
  RecordingEventSink sink;
  const std::string directory;  // removed with everything in it at the end
  const std::string tracePath;
  platform::RootedFileSystem files;  // the device's files: directory/device
  platform::TraceLog trace;
  server::RfbServer server;

 private:
  std::uint16_t port_ = 0;
  std::atomic<std::chrono::steady_clock::duration> clockShift_{};
};

}  // namespace lanternix::testing
