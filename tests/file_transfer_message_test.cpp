// Reading a viewer's file-transfer message from a stream of bytes.
#include "server/file_transfer_message.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "support/file_transfer_client.h"

namespace lanternix {
namespace {

using server::FileTransferRead;
using server::ReadFileTransferMessage;
using testing::Bytes;

// Hands out the bytes as they were sent; past their end, nothing arrives.
class Stream {
 public:
  explicit Stream(Bytes bytes) : bytes_(std::move(bytes)) {}
  int operator()(void* buffer, std::size_t length) {
    const std::size_t take = std::min(length, bytes_.size() - at_);
    std::memcpy(buffer, bytes_.data() + at_, take);
    at_ += take;
    return static_cast<int>(take);
  }
  std::size_t left() const { return bytes_.size() - at_; }

 private:
  Bytes bytes_;
  std::size_t at_ = 0;
};

Bytes Payload(std::size_t size) {
  Bytes payload(size);
  for (std::size_t i = 0; i < size; ++i) payload[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return payload;
}

TEST(FileTransferMessageRead, ReadsEveryFieldOfMessagesOfAnySize) {
  for (const std::size_t size : {0u, 1u, 4096u, 65535u, 65536u, 65537u, 200'000u}) {
    const Bytes payload = Payload(size);
    for (const std::uint8_t type : {server::kFileBlock, server::kFileTransferOffer}) {
      const Bytes after = type == server::kFileTransferOffer ? Bytes{0xCA, 0xFE, 0xBA, 0xBE} : Bytes{};
      Bytes wire = testing::FileTransferMessage(type, 0x0201, 0x01020304, payload, after);
      wire.erase(wire.begin());  // the type byte is read before
      wire.push_back(0x55);      // the next message's first byte
      Stream stream(wire);
      server::FileTransferMessage message;
      ASSERT_EQ(ReadFileTransferMessage(std::ref(stream), message), FileTransferRead::kRead) << size;
      EXPECT_EQ(message.contentType, type);
      EXPECT_EQ(message.parameter, 0x0201);
      EXPECT_EQ(message.size, 0x01020304u);
      EXPECT_EQ(message.length, size);
      EXPECT_TRUE(message.payload == payload) << size;
      EXPECT_EQ(message.offerTrailer, after.empty() ? 0u : 0xCAFEBABEu);
      EXPECT_EQ(stream.left(), 1u) << "the message ends where it should";
    }
  }
}

// A viewer that announces a long payload and sends little of it: the server holds about what
// arrived, not what was announced.
TEST(FileTransferMessageRead, APayloadTakesMemoryOnlyAsItsBytesArrive) {
  for (const std::size_t sent : {0u, 1000u, 300'000u}) {
    Bytes wire = testing::FileTransferMessage(server::kFileBlock, 0, 0, Payload(sent));
    wire.erase(wire.begin());
    std::copy_n(Bytes{0x01, 0, 0, 0}.begin(), 4, wire.begin() + 7);  // announces 16 MiB
    Stream stream(wire);
    server::FileTransferMessage message;
    EXPECT_EQ(ReadFileTransferMessage(std::ref(stream), message), FileTransferRead::kFailed);
    EXPECT_LE(message.payload.capacity(), 2 * sent + (64u << 10)) << sent;
  }
}

}  // namespace
}  // namespace lanternix
