#pragma once
// The file-transfer message (RFB message type 7) as a viewer sends it, and its reading.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "server/byte_source.h"

namespace lanternix::server {

inline constexpr std::uint8_t kFileTransferMessageType = 7;

// Content types.
inline constexpr std::uint8_t kListDirectory = 1;
inline constexpr std::uint8_t kDirectoryReply = 2;
inline constexpr std::uint8_t kFetchFile = 3;
inline constexpr std::uint8_t kFileHeader = 4;
inline constexpr std::uint8_t kFileBlock = 5;
inline constexpr std::uint8_t kEndOfFile = 6;
inline constexpr std::uint8_t kAbortFileTransfer = 7;
inline constexpr std::uint8_t kFileTransferOffer = 8;
inline constexpr std::uint8_t kOfferReply = 9;
inline constexpr std::uint8_t kPathCommand = 10;
inline constexpr std::uint8_t kCommandReply = 11;
inline constexpr std::uint8_t kAbortReply = 14;

// The longest payload taken from a viewer; a longer one ends the connection.
inline constexpr std::uint32_t kMaxFileTransferPayload = 16u << 20;

struct FileTransferMessage {
  std::uint8_t contentType = 0;
  std::uint16_t parameter = 0;  // least significant byte first on the wire
  std::uint32_t size = 0;
  std::uint32_t length = 0;     // as announced; an end-of-file message has no payload
  std::vector<std::uint8_t> payload;
  std::uint32_t offerTrailer = 0;  // the 4 bytes after an offer's payload
};

enum class FileTransferRead { kRead, kTooLong, kFailed };

// Reads a message after its type byte: content type, parameter, size, length, then the
// payload (none for an end-of-file message) and, after an offer, 4 more bytes.
// The payload is allocated as its
// bytes arrive, and nothing for a length over kMaxFileTransferPayload.
FileTransferRead ReadFileTransferMessage(const ByteSource& receive, FileTransferMessage& message);

// One message from the server, whole: type 7, the content type, the parameter (least
// significant byte first), the size, the payload's length and the payload; then `after`,
// bytes that belong to no message but must follow this one at once.
std::vector<std::uint8_t> EncodeFileTransferPacket(std::uint8_t contentType,
                                                   std::uint16_t parameter, std::uint32_t size,
                                                   std::span<const std::uint8_t> payload,
                                                   std::span<const std::uint8_t> after = {});

}  // namespace lanternix::server
