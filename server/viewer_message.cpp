/*
 * Parses the body of one viewer message after its type byte. It pulls exact byte counts through
 * the ByteSource and fills only that type's ViewerMessage fields. Parts the server ignores are
 * read and dropped, so the stream stays aligned on the next message.
 */
#include "server/viewer_message.h"

#include <algorithm>

#include "server/wire_bytes.h"

namespace lanternix::server {

namespace {

// The bytes after the type byte of each fixed-size message.
constexpr std::size_t kPixelFormatBody = 19, kSetEncodingsHeader = 3,
                      kUpdateRequestBody = 9, kKeyEventBody = 7, kPointerEventBody = 5,
                      kCutTextHeader = 7;

}  // namespace

ViewerMessageRead ReadViewerMessage(std::uint8_t type, const ByteSource& receive,
                                    ViewerMessage& message) {
  // Types 7 and up consume nothing, so another reader can still parse their body from the same
  // stream.
  if (type >= kViewerMessageTypes) return ViewerMessageRead::kUnknownType;
  auto read = [&receive](void* buffer, std::size_t length) {
    // A short read, including a negative count, fails the whole message.
    return receive(buffer, length) == static_cast<int>(length);
  };
  message.type = static_cast<ViewerMessageType>(type);
  std::uint8_t body[kPixelFormatBody];
  switch (message.type) {
    case ViewerMessageType::kSetPixelFormat: {
      if (!read(body, kPixelFormatBody)) return ViewerMessageRead::kFailed;
      PixelFormat& f = message.pixelFormat;
      const std::uint8_t* p = body + 3;  // after the padding
      f.bitsPerPixel = p[0];
      f.depth = p[1];
      f.bigEndian = p[2];
      f.trueColour = p[3];
      f.redMax = GetU16(p + 4);
      f.greenMax = GetU16(p + 6);
      f.blueMax = GetU16(p + 8);
      f.redShift = p[10];
      f.greenShift = p[11];
      f.blueShift = p[12];
      return ViewerMessageRead::kRead;
    }
    case ViewerMessageType::kFixColourMapEntries:
      // Only the type is read: a true-colour server has no map to fix.
      return ViewerMessageRead::kRead;
    case ViewerMessageType::kSetEncodings: {
      if (!read(body, kSetEncodingsHeader)) return ViewerMessageRead::kFailed;
      message.encodingCount = GetU16(body + 1);
      for (std::uint16_t i = 0; i < message.encodingCount; ++i) {
        // Each encoding is four bytes, read and dropped one at a time. A count of 0 reads only the
        // header.
        if (!read(body, 4)) return ViewerMessageRead::kFailed;
      }
      return ViewerMessageRead::kRead;
    }
    case ViewerMessageType::kFramebufferUpdateRequest:
      return read(body, kUpdateRequestBody) ? ViewerMessageRead::kRead : ViewerMessageRead::kFailed;
    case ViewerMessageType::kKeyEvent:
      if (!read(body, kKeyEventBody)) return ViewerMessageRead::kFailed;
      message.keyDown = body[0] != 0;
      // The keysym sits at offset 3, after the down flag and two padding bytes.
      message.keysym = GetU32(body + 3);
      return ViewerMessageRead::kRead;
    case ViewerMessageType::kPointerEvent:
      if (!read(body, kPointerEventBody)) return ViewerMessageRead::kFailed;
      message.buttons = body[0];
      message.x = GetU16(body + 1);
      message.y = GetU16(body + 3);
      return ViewerMessageRead::kRead;
    case ViewerMessageType::kClientCutText: {
      if (!read(body, kCutTextHeader)) return ViewerMessageRead::kFailed;
      message.textLength = GetU32(body + 3);
      std::uint8_t scratch[4096];
      // The text is drained in pieces of at most 4096 bytes. For example, a length of 10000 reads
      // 4096, 4096 and then 1808 bytes, keeping none of them.
      for (std::uint32_t left = message.textLength; left > 0;) {
        const std::size_t chunk = std::min<std::size_t>(left, sizeof scratch);
        if (!read(scratch, chunk)) return ViewerMessageRead::kFailed;
        left -= static_cast<std::uint32_t>(chunk);
      }
      return ViewerMessageRead::kRead;
    }
  }
  // Types 0 to 6 all return above, so this line is not reached.
  return ViewerMessageRead::kUnknownType;
}

}  // namespace lanternix::server
