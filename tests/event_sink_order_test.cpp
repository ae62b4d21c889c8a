// What the shell is told last about viewers matches the server's list, also when one viewer
// leaves just as another arrives and the accept and update threads tell it at the same time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/input_device.h"
#include "support/rfb_client.h"
#include "support/server_harness.h"

namespace lanternix {
namespace {

using testing::RecordingEventSink;
using testing::RfbClient;
using testing::ServerHarness;
using Call = RecordingEventSink::Call;

// How long a held server thread waits at most: a fault shows as a failure, not a hang.
constexpr auto kHoldLimit = std::chrono::seconds(5);

// A viewer past the handshake asks for updates and reads the first: the update thread has
// since gone over the list with this viewer in it, so whatever it did before is finished.
bool ReadsFirstUpdate(RfbClient& viewer) {
  return viewer.SetPixelFormat(testing::kRgb565) && viewer.ReadUpdate(2).has_value();
}

void ExpectSinkMatchesList(ServerHarness& harness) {
  const std::size_t listed = harness.server.ConnectionCount();
  EXPECT_EQ(harness.sink.last.load(), listed == 0 ? Call::kAllGone : Call::kAdded)
      << listed << " viewers listed";
}

// Once armed, holds the key releases of a departed viewer, which come while the update thread
// destroys its connection: after the list has gone empty, before the sink is told.
class KeyReleaseGate : public testing::RecordingInput {
 public:
  void KeybdEvent(std::uint8_t virtualKey, std::uint8_t scanCode, std::uint32_t flags) override {
    if (flags & platform::kKeyEventKeyUp) {
      std::unique_lock lock(gateMutex_);
      if (armed_) {
        held_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, kHoldLimit, [this] { return !armed_; });
      }
    }
    RecordingInput::KeybdEvent(virtualKey, scanCode, flags);
  }

  void Arm() {
    std::lock_guard lock(gateMutex_);
    armed_ = true;
  }
  bool WaitUntilHolding() {
    std::unique_lock lock(gateMutex_);
    return changed_.wait_for(lock, kHoldLimit, [this] { return held_; });
  }
  void Open() {
    std::lock_guard lock(gateMutex_);
    armed_ = false;
    changed_.notify_all();
  }

 private:
  std::mutex gateMutex_;
  std::condition_variable changed_;
  bool armed_ = false;
  bool held_ = false;
};

TEST(EventSinkOrder, AllGoneDelayedWhileAViewerArrivesIsNotToldAfterIt) {
  KeyReleaseGate gate;
  ServerHarness harness(server::ServerConfig{}, 16, 16, testing::TestTimeouts(),
                        testing::HarnessDevices{.input = &gate});
  RfbClient leaving, arriving;
  ASSERT_TRUE(leaving.Connect(harness.port()));
  ASSERT_TRUE(leaving.HandshakeNone());
  // Shift_L stays down; the update that follows shows the key event fully handled.
  ASSERT_TRUE(leaving.Send(testing::KeyMessage(0xFFE1, true)));
  ASSERT_TRUE(ReadsFirstUpdate(leaving));
  gate.Arm();
  leaving.Disconnect();
  ASSERT_TRUE(gate.WaitUntilHolding());
  EXPECT_EQ(harness.server.ConnectionCount(), 0u);

  ASSERT_TRUE(arriving.Connect(harness.port()));
  ASSERT_TRUE(arriving.HandshakeNone());
  ASSERT_TRUE(ServerHarness::WaitUntil([&] { return harness.sink.added.load() == 2; }));
  gate.Open();
  ASSERT_TRUE(ReadsFirstUpdate(arriving));
  EXPECT_EQ(harness.server.ConnectionCount(), 1u);
  ExpectSinkMatchesList(harness);
}

TEST(EventSinkOrder, AddedDelayedUntilTheViewerHasLeftIsFollowedByAllGone) {
  ServerHarness harness;
  std::atomic<bool> telling{false};
  harness.sink.SetAddedHook([&] {
    telling = true;
    ServerHarness::WaitUntil([&] { return harness.server.ConnectionCount() == 0; });
    // Were the calls not serialised, the update thread's "all gone" would come now.
    ServerHarness::WaitUntil([&] { return harness.sink.allGone.load() > 0; }, 100);
  });
  RfbClient viewer;
  ASSERT_TRUE(viewer.Connect(harness.port()));
  ASSERT_TRUE(viewer.HandshakeNone());
  ASSERT_TRUE(ServerHarness::WaitUntil([&] { return telling.load(); }));
  viewer.Disconnect();
  ASSERT_TRUE(ServerHarness::WaitUntil(
      [&] { return harness.sink.added.load() == 1 && harness.sink.allGone.load() == 1; }));
  ExpectSinkMatchesList(harness);
}

TEST(EventSinkOrder, ViewersLeavingAsOthersArriveLeaveTheSinkMatchingTheList) {
  server::ServerConfig config;
  config.ufreq = 1;  // departures are noticed within a millisecond, amid the next handshake
  ServerHarness harness(config, 16, 16);
  auto current = std::make_unique<RfbClient>();
  ASSERT_TRUE(current->Connect(harness.port()));
  ASSERT_TRUE(current->HandshakeNone());
  ASSERT_TRUE(ReadsFirstUpdate(*current));
  int arrivals = 1;
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    auto next = std::make_unique<RfbClient>();
    // Alternately the departure starts before and after the arrival's connection.
    if (round % 2 == 0) current->Disconnect();
    ASSERT_TRUE(next->Connect(harness.port()));
    current->Disconnect();
    ASSERT_TRUE(next->HandshakeNone());
    ASSERT_TRUE(ReadsFirstUpdate(*next));
    ++arrivals;
    ASSERT_TRUE(ServerHarness::WaitUntil([&] {
      return harness.sink.added.load() == arrivals && harness.server.ConnectionCount() == 1;
    }));
    ExpectSinkMatchesList(harness);
    current = std::move(next);
  }
  const int gone = harness.sink.allGone.load();
  current->Disconnect();
  ASSERT_TRUE(ServerHarness::WaitUntil([&] { return harness.sink.allGone.load() > gone; }));
  ExpectSinkMatchesList(harness);
}

}  // namespace
}  // namespace lanternix
