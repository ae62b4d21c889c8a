// The viewer's messages 0 to 6 read from bytes in memory: every field where the protocol puts
// it, and no message acted on that did not arrive whole.
#include "server/viewer_message.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace lanternix {
namespace {

using server::ViewerMessage;
using server::ViewerMessageRead;
using server::ViewerMessageType;
using Bytes = std::vector<std::uint8_t>;

// Treats the first byte as the message type and hands the rest to ReadViewerMessage through a
// SpanSource over rest. The bytes must not be empty, because front() on an empty span is
// undefined. When left is given it receives what rest still holds afterwards.
ViewerMessageRead Read(const Bytes& bytes, ViewerMessage& message, std::size_t* left = nullptr) {
  std::span<const std::uint8_t> rest(bytes);
  const std::uint8_t type = rest.front();
  rest = rest.subspan(1);
  const ViewerMessageRead result = server::ReadViewerMessage(type, server::SpanSource(rest), message);
  // The tests expect this to be 1 after a whole message plus one extra byte, so the source must
  // have moved rest past every byte it read.
  if (left != nullptr) *left = rest.size();
  return result;
}

// Each case's first byte is the type. Every shorter prefix of it must then fail. The one-byte
// FixColourMapEntries case has no prefix, so its cut loop never runs.
TEST(ViewerMessage, FieldsAreReadWhereTheyStandAndOnlyWholeMessagesCount) {
  const struct {
    const char* what;
    Bytes bytes;
    std::function<void(const ViewerMessage&)> check;
  } cases[] = {
      {"SetPixelFormat",
       {0, 9, 9, 9, 32, 24, 1, 1, 0x01, 0x02, 0x00, 0xFF, 0x00, 0x1F, 16, 8, 0, 9, 9, 9},
       [](const ViewerMessage& m) {
         // SetPixelFormat is 20 bytes. The 9s fill the three padding bytes on each side and must
         // be skipped. Each max is two bytes big-endian, so 0x01, 0x02 gives 0x0102 = 258.
         EXPECT_EQ(m.pixelFormat.bitsPerPixel, 32);
         EXPECT_EQ(m.pixelFormat.depth, 24);
         EXPECT_EQ(m.pixelFormat.bigEndian, 1);
         EXPECT_EQ(m.pixelFormat.trueColour, 1);
         EXPECT_EQ(m.pixelFormat.redMax, 0x0102);
         EXPECT_EQ(m.pixelFormat.greenMax, 0x00FF);
         EXPECT_EQ(m.pixelFormat.blueMax, 0x001F);
         EXPECT_EQ(m.pixelFormat.redShift, 16);
         EXPECT_EQ(m.pixelFormat.greenShift, 8);
         EXPECT_EQ(m.pixelFormat.blueShift, 0);
       }},
      {"FixColourMapEntries: the type alone", {1}, [](const ViewerMessage&) {}},
      {"SetEncodings with two", {2, 0, 0, 2, 0, 0, 0, 5, 0, 0, 0, 0},
       [](const ViewerMessage& m) { EXPECT_EQ(m.encodingCount, 2); }},
      {"FramebufferUpdateRequest", {3, 1, 0, 0, 0, 0, 0, 240, 1, 64}, [](const ViewerMessage&) {}},
      {"KeyEvent", {4, 1, 0, 0, 0x00, 0x00, 0xFF, 0x0D},
       [](const ViewerMessage& m) {
         // The layout is a down flag of 1, two padding bytes, then the four-byte keysym 0x00,
         // 0x00, 0xFF, 0x0D read big-endian as 0xFF0D.
         EXPECT_TRUE(m.keyDown);
         EXPECT_EQ(m.keysym, 0xFF0Du);
       }},
      {"PointerEvent", {5, 0x05, 0x01, 0x02, 0x00, 0x30},
       [](const ViewerMessage& m) {
         // The mask 5 has bits 0 and 2 set. Then x is 0x01, 0x02 = 258 and y is 0x00, 0x30 = 48.
         EXPECT_EQ(m.buttons, 5);
         EXPECT_EQ(m.x, 0x0102);
         EXPECT_EQ(m.y, 0x0030);
       }},
      {"ClientCutText", {6, 0, 0, 0, 0, 0, 0, 3, 'a', 'b', 'c'},
       [](const ViewerMessage& m) { EXPECT_EQ(m.textLength, 3u); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ViewerMessage message;
    std::size_t left = 0;
    Bytes followed = c.bytes;
    // The extra byte must still be in rest after the read, which shows the reader stops exactly at
    // the message's end.
    followed.push_back(0xEE);  // the next message's first byte stays unread
    ASSERT_EQ(Read(followed, message, &left), ViewerMessageRead::kRead);
    EXPECT_EQ(left, 1u);
    EXPECT_EQ(message.type, static_cast<ViewerMessageType>(c.bytes[0]));
    c.check(message);
    // Cuts run from 1 byte (the type alone) to one byte short of the whole message. Each must give
    // kFailed rather than a message built from the bytes that did arrive.
    for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
      ViewerMessage partial;
      EXPECT_EQ(Read(Bytes(c.bytes.begin(), c.bytes.begin() + cut), partial),
                ViewerMessageRead::kFailed)
          << "cut after " << cut << " bytes";
    }
  }
}

// For types 7, 8 and 255 none of the three following bytes may be consumed, so left stays 3.
TEST(ViewerMessage, OtherTypesAreLeftUnreadAndAClaimedLengthCostsNothing) {
  for (std::uint8_t type : {7, 8, 255}) {
    ViewerMessage message;
    std::size_t left = 0;
    EXPECT_EQ(Read({type, 1, 2, 3}, message, &left), ViewerMessageRead::kUnknownType);
    EXPECT_EQ(left, 3u) << "type " << int{type};
  }
  // 4 GiB of cut text announced, 3 bytes sent: the reader asks for small pieces only.
  std::size_t largestAsk = 0;
  // A ClientCutText body is three padding bytes, the length 0xFFFFFFFF, then only "abc".
  Bytes bytes = {0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 'a', 'b', 'c'};
  std::span<const std::uint8_t> rest(bytes);
  const server::ByteSource span = server::SpanSource(rest);
  ViewerMessage message;
  // The source is wrapped so each requested length is recorded. The read must fail once the three
  // text bytes run out, while textLength keeps the announced value.
  EXPECT_EQ(server::ReadViewerMessage(6,
                                      [&](void* buffer, std::size_t length) {
                                        largestAsk = std::max(largestAsk, length);
                                        return span(buffer, length);
                                      },
                                      message),
            ViewerMessageRead::kFailed);
  EXPECT_EQ(message.textLength, 0xFFFFFFFFu);
  EXPECT_LE(largestAsk, 4096u);
}

}  // namespace
}  // namespace lanternix
