// A browser's viewer against one on the VNC port, in the same run: each iteration changes the
// whole 1920 x 1080 screen and reads the Raw update (4 MiB of RGB565) that follows, once over
// the VNC port and once through the web port's WebSocket (the tests' tunnel plays the browser,
// unwrapping each frame as a browser does). bytes_per_second is over wall-clock time.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "support/rfb_client.h"
#include "support/server_harness.h"
#include "support/websocket_client.h"
#include "web/web_front.h"

namespace lanternix::bench {
namespace {

constexpr int kWidth = 1920, kHeight = 1080;

struct Setup {
  static server::ServerConfig Config() {
    server::ServerConfig config;
    config.encoding = encoding::kEncodingRaw;
    config.ufreq = 1;
    return config;
  }
  testing::ServerHarness harness{Config(), kWidth, kHeight};
  web::WebFront front{web::WebSettings{0, "/nonexistent", {}, {}},
                      [this](platform::SocketHandle socket, const std::string& peer) {
                        harness.server.AdmitViewer(socket, peer);
                      }};
  const std::uint16_t webPort = front.Start();
  const std::vector<std::uint16_t> screens[2] = {
      std::vector<std::uint16_t>(static_cast<std::size_t>(kWidth) * kHeight, 0xF800),
      std::vector<std::uint16_t>(static_cast<std::size_t>(kWidth) * kHeight, 0x07E0)};
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

void FullScreenUpdates(benchmark::State& state, bool throughBrowser) {
  Setup& setup = Shared();
  testing::RfbClient viewer;
  testing::WebSocketTunnel tunnel;
  const bool connected = throughBrowser ? tunnel.Open(setup.webPort, viewer)
                                        : viewer.Connect(setup.harness.port());
  if (!connected || !viewer.HandshakeNone() || !viewer.SetPixelFormat(testing::kRgb565) ||
      !viewer.ReadUpdate(2, 20000)) {
    state.SkipWithError("no viewer");
    return;
  }
  std::size_t turn = 0;
  for (auto _ : state) {
    setup.harness.display.Paint(setup.screens[++turn % 2]);
    const auto update = viewer.ReadUpdate(2, 20000);
    if (!update || update->width != kWidth || update->height != kHeight) {
      state.SkipWithError("no full-screen update");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kWidth * kHeight * 2);
}

void BM_RawUpdate1080pVncPort(benchmark::State& state) { FullScreenUpdates(state, false); }
void BM_RawUpdate1080pWebSocket(benchmark::State& state) { FullScreenUpdates(state, true); }
BENCHMARK(BM_RawUpdate1080pVncPort)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawUpdate1080pWebSocket)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace lanternix::bench
