#pragma once
// The viewer's messages that every connection class reads (RFC 6143, 7.5), parsed from a byte
// stream after their type byte. The 3.4 class adds file transfer (file_transfer_message.h).
#include <cstdint>

#include "server/byte_source.h"
#include "server/pixel_format.h"

namespace lanternix::server {

enum class ViewerMessageType : std::uint8_t {
  kSetPixelFormat = 0,
  kFixColourMapEntries = 1,
  kSetEncodings = 2,
  kFramebufferUpdateRequest = 3,
  kKeyEvent = 4,
  kPointerEvent = 5,
  kClientCutText = 6,
};
inline constexpr std::uint8_t kViewerMessageTypes = 7;

// One message; only the fields of its type are read. What the server does not use (the
// encodings' list, the request's rectangle, the cut text) is read and dropped.
struct ViewerMessage {
  ViewerMessageType type = ViewerMessageType::kFixColourMapEntries;
  PixelFormat pixelFormat;          // SetPixelFormat
  std::uint16_t encodingCount = 0;  // SetEncodings
  bool keyDown = false;             // KeyEvent
  std::uint32_t keysym = 0;
  std::uint8_t buttons = 0;  // PointerEvent
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  std::uint32_t textLength = 0;  // ClientCutText
};

enum class ViewerMessageRead {
  kRead,
  kUnknownType,  // not a message of this reader: nothing was read after the type
  kFailed,       // the stream ended inside the message: no field of it may be used
};

// Reads the rest of a message of that type. A cut text of any announced length is read in
// small pieces: memory does not grow with what a viewer claims.
ViewerMessageRead ReadViewerMessage(std::uint8_t type, const ByteSource& receive,
                                    ViewerMessage& message);

}  // namespace lanternix::server
