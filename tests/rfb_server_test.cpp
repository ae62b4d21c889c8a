// The server's life cycle against real loopback viewers: the connection list and the shell's
// events, Stop, listening failures and a device without a usable screen.
#include "server/rfb_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/rfb_client.h"
#include "support/open_descriptors.h"
#include "support/scratch.h"
#include "support/server_harness.h"

namespace lanternix {
namespace {

using testing::RfbClient;
using testing::ServerHarness;

// Two viewers finish a no-authentication handshake, and the sink's added counter must reach 2.
// Dropping the first must bring the count down to 1 without firing allGone. Dropping the second
// must fire allGone exactly once. The shutdown trace line is awaited with a count of 2, one for
// each viewer that left.
TEST(RfbServer, TellsTheShellWhenViewersComeAndWhenAllHaveGone) {
  ServerHarness harness;
  RfbClient first, second;
  ASSERT_TRUE(first.Connect(harness.port()));
  ASSERT_TRUE(first.HandshakeNone());
  ASSERT_TRUE(second.Connect(harness.port()));
  ASSERT_TRUE(second.HandshakeNone());
  EXPECT_TRUE(ServerHarness::WaitUntil([&] { return harness.sink.added.load() == 2; }));

  first.Disconnect();
  EXPECT_TRUE(ServerHarness::WaitUntil([&] { return harness.server.ConnectionCount() == 1; }));
  // Checked only after the count has fallen to 1, so the first departure has been fully handled
  // and a wrongly early allGone would already show here.
  EXPECT_EQ(harness.sink.allGone.load(), 0);
  second.Disconnect();
  EXPECT_TRUE(ServerHarness::WaitUntil([&] { return harness.sink.allGone.load() == 1; }));
  EXPECT_TRUE(harness.WaitForTrace("#VNC <- Receive Socket Shutdown\n", 2));
}

// Stop must close every open viewer and leave the count at 0 without firing allGone, unlike the
// viewers leaving on their own in the test above.
TEST(RfbServer, StopClosesEveryViewerWithoutTellingTheShell) {
  ServerHarness harness;
  RfbClient viewers[2];
  for (RfbClient& viewer : viewers) {
    ASSERT_TRUE(viewer.Connect(harness.port()));
    ASSERT_TRUE(viewer.HandshakeNone());
  }
  // Both viewers must be registered before Stop, or Stop could run while a connection is still
  // being accepted and the test would miss it.
  ASSERT_TRUE(ServerHarness::WaitUntil([&] { return harness.server.ConnectionCount() == 2; }));
  EXPECT_TRUE(harness.server.Stop());
  for (RfbClient& viewer : viewers) EXPECT_TRUE(viewer.WaitForClose());
  EXPECT_EQ(harness.server.ConnectionCount(), 0u);
  EXPECT_EQ(harness.sink.allGone.load(), 0);
}

TEST(RfbServer, StopEndsHandshakesInProgressAndReleasesTheirSockets) {
  ServerHarness harness(server::ServerConfig{}, 240, 320, server::Timeouts{});  // 10 s handshake
  // Taken while the listening socket is open, so it is included in this count. The viewers' own
  // sockets are closed when the block ends, which leaves exactly one descriptor fewer once the
  // server has released everything.
  const std::size_t before = testing::OpenDescriptors();
  {
    RfbClient silent[3];
    for (RfbClient& viewer : silent) {
      ASSERT_TRUE(viewer.Connect(harness.port()));
      // Consumes only the server's 12-byte protocol version line and then sends nothing, so each
      // handshake stays waiting on the viewer.
      ASSERT_TRUE(viewer.Read(12));
    }
    harness.server.Stop();  // returns without waiting out the viewers' silence
    // 2000 ms is far below the handshake timeout, so each close must come from Stop and not from
    // the timeout running out.
    for (RfbClient& viewer : silent) EXPECT_TRUE(viewer.WaitForClose(2000));
  }
  // The listening socket is gone too.
  EXPECT_EQ(testing::OpenDescriptors(), before - 1);
}

// Takes a port with a socket of the test's own and points the server at the same port, so the
// server's bind must fail.
TEST(RfbServer, PortInUseIsReportedAndNothingIsAccepted) {
  const int taken = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // sin_port is left at zero, so the kernel picks a free port; getsockname below reads back which
  // one.
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(taken, 1), 0);
  socklen_t length = sizeof address;
  ::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length);

  testing::FakeDisplay display(16, 16);
  testing::RecordingNetwork network;
  platform::OsRandom random;
  testing::RecordingMessageBox messages;
  platform::TraceLog trace("/dev/null");
  testing::RecordingInput input;
  testing::FakeDirectDraw directDraw(16, 16);
  testing::FakeGdi gdi;
  testing::Scratch scratch;
  platform::RootedFileSystem files(scratch.path());
  // Built by hand from fakes instead of with the harness, so that the port override can be set
  // before Start.
  server::RfbServer server(server::ServerPlatform{network, random, messages, trace, display, input,
                                                  directDraw, gdi, files});
  server.SetPortOverride(ntohs(address.sin_port));
  // Start still succeeds here: the bind failure shows only as a zero from WaitUntilListening and
  // as one message box.
  ASSERT_TRUE(server.Start(server::ServerConfig{}, nullptr));
  EXPECT_EQ(server.WaitUntilListening(std::chrono::seconds(5)), 0);
  ASSERT_EQ(messages.Shown().size(), 1u);
  EXPECT_EQ(messages.Shown()[0], L"Lanternix: Could not bind socket");
  // Stop must still succeed after listening failed, and the test socket is closed only afterwards
  // so the port stays taken throughout.
  EXPECT_TRUE(server.Stop());
  ::close(taken);
}

// When the display's describe call fails with an escape error, the viewer is closed before any
// handshake. Both framebuffer failures are traced, and the shell never hears of a viewer, so added
// stays 0.
TEST(RfbServer, ViewerIsRefusedWhenTheDeviceHasNoScreenToServe) {
  ServerHarness harness;
  harness.display.SetDescribeResult(platform::EscapeResult::kEscapeFailed);
  RfbClient client;
  ASSERT_TRUE(client.Connect(harness.port()));
  EXPECT_TRUE(client.WaitForClose());
  EXPECT_TRUE(harness.WaitForTrace("#FB ExtEscape failed!\n#FB RawFrameBuffer not supported!\n"));
  EXPECT_EQ(harness.sink.added.load(), 0);
}

// The trace must begin with the version line followed by another "# " line, and the host addresses
// it lists must include loopback.
TEST(RfbServer, StartTracesTheServerVersionAndTheHostAddresses) {
  ServerHarness harness;
  const std::string trace = harness.Trace();
  EXPECT_EQ(trace.rfind("# LNTX Server v1.2.1.0\n# ", 0), 0u) << trace;
  EXPECT_NE(trace.find("127.0.0.1"), std::string::npos) << trace;
}

}  // namespace
}  // namespace lanternix
