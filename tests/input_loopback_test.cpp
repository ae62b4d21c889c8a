// Key and pointer messages from a viewer on loopback reach the server's input device; a
// message cut short reaches nothing, and a viewer that leaves lets go of what it held.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/rfb_client.h"
#include "support/server_harness.h"

namespace lanternix {
namespace {

using testing::Bytes;
using testing::InputEvent;
using testing::KeyMessage;
using testing::PointerMessage;
using testing::RecordingInput;
using testing::RfbClient;
using testing::ServerHarness;

bool WaitForEvents(ServerHarness& harness, std::size_t count) {
  return ServerHarness::WaitUntil([&] { return harness.input.Events().size() >= count; });
}

TEST(InputLoopback, KeyAndPointerMessagesReachTheDevice) {
  ServerHarness harness;  // 240 x 320
  RfbClient client;
  ASSERT_TRUE(client.Connect(harness.port()));
  ASSERT_TRUE(client.HandshakeNone());
  Bytes messages = KeyMessage('A', true);
  const Bytes pointer = PointerMessage(1, 239, 1);
  messages.insert(messages.end(), pointer.begin(), pointer.end());
  ASSERT_TRUE(client.Send(messages));

  ASSERT_TRUE(WaitForEvents(harness, 9));
  const auto key = [](std::uint8_t k, bool down) { return RecordingInput::Key(k, down); };
  EXPECT_EQ(harness.input.Events(),
            (std::vector<InputEvent>{
                key(0x10, true), key(0x11, false), key(0x12, false), key(0x41, true),
                key(0x10, false), key(0x11, false), key(0x12, false),
                RecordingInput::Mouse(0x8002, 65247, 204),
                RecordingInput::Mouse(0x8010, 65247, 204)}));
  // The accept thread may trace between the receive thread's lines: look for each alone.
  EXPECT_TRUE(harness.WaitForTrace("<- CTS_KEY_EVENT\n"));
  EXPECT_TRUE(harness.WaitForTrace("<- CTS_POINTER_EVENT\n"));
}

TEST(InputLoopback, MessageCutShortInjectsNothing) {
  const Bytes key = KeyMessage(0x41, true);
  const Bytes pointer = PointerMessage(1, 10, 10);
  const struct {
    std::string name;
    Bytes sent;
    bool injects;
  } cases[] = {
      {"whole key event", key, true},
      {"key event without its last byte", Bytes(key.begin(), key.end() - 1), false},
      {"key event without its keysym", Bytes(key.begin(), key.begin() + 4), false},
      {"whole pointer event", pointer, true},
      {"pointer event without its last byte", Bytes(pointer.begin(), pointer.end() - 1), false},
      {"pointer event with its mask only", Bytes(pointer.begin(), pointer.begin() + 2), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ServerHarness harness;
    RfbClient client;
    ASSERT_TRUE(client.Connect(harness.port()));
    ASSERT_TRUE(client.HandshakeNone());
    ASSERT_TRUE(client.Send(c.sent));
    client.Disconnect();
    // The connection is gone only once the server has destroyed it.
    ASSERT_TRUE(ServerHarness::WaitUntil([&] { return harness.sink.allGone.load() == 1; }));
    EXPECT_EQ(harness.input.Events().empty(), !c.injects);
  }
}

// A viewer that stops in the middle of a message is closed once the message's time is up,
// whatever the message; nothing of it is acted on, and the other viewers go on.
TEST(InputLoopback, MessageLeftUnfinishedClosesItsViewerInTime) {
  const Bytes key = KeyMessage(0x41, true);
  const Bytes cutText = {6, 0, 0, 0, 0, 0x10, 0, 0, 'a', 'b'};  // 1 MiB announced, 2 sent
  const Bytes pixelFormat = {0, 0, 0, 0, 32, 24, 0, 1};
  ServerHarness harness;
  RfbClient other;
  ASSERT_TRUE(other.Connect(harness.port()));
  ASSERT_TRUE(other.HandshakeNone());
  int closed = 0;
  for (const Bytes& sent : {Bytes(key.begin(), key.end() - 1), cutText, pixelFormat}) {
    RfbClient stalling;
    ASSERT_TRUE(stalling.Connect(harness.port()));
    ASSERT_TRUE(stalling.HandshakeNone());
    ASSERT_TRUE(stalling.Send(sent));
    EXPECT_TRUE(stalling.WaitForClose()) << "message type " << int{sent[0]};
    EXPECT_TRUE(harness.WaitForTrace("#VNC Message not completed in time\n", ++closed));
  }
  ASSERT_TRUE(other.Send(key));
  ASSERT_TRUE(WaitForEvents(harness, 1)) << "the viewer that sent whole messages is served";
}

TEST(InputLoopback, ViewerThatLeavesLetsGoOfKeysAndButtons) {
  ServerHarness harness;
  RfbClient client;
  ASSERT_TRUE(client.Connect(harness.port()));
  ASSERT_TRUE(client.HandshakeNone());
  Bytes messages = KeyMessage(0xFFE1, true);  // Shift_L
  const Bytes pointer = PointerMessage(5, 10, 10);
  messages.insert(messages.end(), pointer.begin(), pointer.end());
  ASSERT_TRUE(client.Send(messages));
  ASSERT_TRUE(WaitForEvents(harness, 3));
  harness.input.Clear();

  client.Disconnect();
  // Released as the connection is destroyed, which follows its removal from the list.
  ASSERT_TRUE(WaitForEvents(harness, 3));
  EXPECT_EQ(harness.input.Events(),
            (std::vector<InputEvent>{RecordingInput::Key(0xA0, false),
                                     RecordingInput::Mouse(0x0004, 0, 0),
                                     RecordingInput::Mouse(0x0010, 0, 0)}));
}

}  // namespace
}  // namespace lanternix
