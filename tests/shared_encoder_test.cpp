#include "encoding/shared_encoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "support/rgb565.h"
#include "support/synthetic_frames.h"

namespace lanternix::encoding {
namespace {

constexpr int kWidth = 40, kHeight = 24;

using testing::Rgb565Bytes;

// What one viewer's own encoder makes of the frame.
std::vector<std::uint8_t> EncodedAlone(const std::vector<std::uint8_t>& frame,
                                       std::uint8_t encoding, const TargetFormat& target) {
  FrameEncoder encoder;
  const std::uint8_t* data = nullptr;
  std::int32_t size = 0;
  EXPECT_EQ(encoder.Encode(encoding, frame.data(), target, kWidth, kHeight, data, size),
            FrameEncoder::Result::kEncoded);
  return std::vector<std::uint8_t>(data, data + size);
}

std::vector<std::uint8_t> Payload(const SharedEncoder::EncodedPtr& encoded) {
  EXPECT_EQ(encoded->result, FrameEncoder::Result::kEncoded);
  return std::vector<std::uint8_t>(encoded->data, encoded->data + encoded->size);
}

TargetFormat ThirtyTwoBits() {
  TargetFormat format;
  format.bytesPerPixel = 4;
  format.redMax = format.greenMax = format.blueMax = 255;
  format.redShift = 16, format.greenShift = 8, format.blueShift = 0;
  return format;
}

// Viewers that need the same bytes get one payload; a viewer in another format or encoding
// gets its own, and each is what that viewer's own encoder would have sent.
TEST(SharedEncoder, OnePayloadPerFrameFormatAndEncoding) {
  const auto frame = Rgb565Bytes(bench::MakeDesktopFrame(kWidth, kHeight));
  SharedEncoder shared;
  const struct {
    std::uint8_t encoding;
    TargetFormat target;
  } kinds[] = {{kEncodingHextile, {}}, {kEncodingHextile, ThirtyTwoBits()},
               {kEncodingRaw, ThirtyTwoBits()}};
  std::vector<SharedEncoder::EncodedPtr> first;
  for (const auto& kind : kinds) {
    first.push_back(shared.Encode(1, frame.data(), kind.encoding, kind.target, kWidth, kHeight));
    EXPECT_EQ(Payload(first.back()), EncodedAlone(frame, kind.encoding, kind.target));
  }
  for (std::size_t i = 0; i < std::size(kinds); ++i) {
    EXPECT_EQ(shared.Encode(1, frame.data(), kinds[i].encoding, kinds[i].target, kWidth, kHeight),
              first[i]);
  }
  EXPECT_NE(first[0], first[1]);
  EXPECT_NE(first[1], first[2]);
}

// Encoders are reused once nobody holds their payload: one a viewer is still sending must
// keep its bytes while later frames are encoded, and a later frame is encoded anew.
TEST(SharedEncoder, APayloadBeingSentKeepsItsBytesWhileLaterFramesAreEncoded) {
  SharedEncoder shared;
  const auto held = Rgb565Bytes(bench::MakeTextFrame(kWidth, kHeight));
  const SharedEncoder::EncodedPtr sending =
      shared.Encode(1, held.data(), kEncodingHextile, {}, kWidth, kHeight);
  const auto expected = Payload(sending);
  for (std::uint64_t generation = 2; generation < 12; ++generation) {
    const auto frame = Rgb565Bytes(bench::MakeSolidFrame(kWidth, kHeight, bench::Rgb565(
                                                       static_cast<int>(generation) * 20, 0, 0)));
    const auto later = shared.Encode(generation, frame.data(), kEncodingHextile, {}, kWidth,
                                     kHeight);
    EXPECT_EQ(Payload(later), EncodedAlone(frame, kEncodingHextile, {}));
  }
  EXPECT_EQ(Payload(sending), expected);
}

// Once nobody sends a payload, the next frame's is written into the same memory: one viewer
// alone keeps one frame's payload, as it did with an encoder of its own.
TEST(SharedEncoder, ANewFrameReusesThePayloadMemoryNobodyHolds) {
  SharedEncoder shared;
  const auto first = Rgb565Bytes(bench::MakeDesktopFrame(kWidth, kHeight));
  const auto second = Rgb565Bytes(bench::MakeTextFrame(kWidth, kHeight));
  const std::uint8_t* memory =
      shared.Encode(1, first.data(), kEncodingRaw, ThirtyTwoBits(), kWidth, kHeight)->data;
  const auto next = shared.Encode(2, second.data(), kEncodingRaw, ThirtyTwoBits(), kWidth, kHeight);
  EXPECT_EQ(next->data, memory);
  EXPECT_EQ(Payload(next), EncodedAlone(second, kEncodingRaw, ThirtyTwoBits()));
}

// Viewers' senders ask at once: one encodes, the others wait for it and share its payload.
TEST(SharedEncoder, SendersAskingAtOnceShareOnePayload) {
  const auto frame = Rgb565Bytes(bench::MakePhotoFrame(kWidth, kHeight));
  SharedEncoder shared;
  std::vector<SharedEncoder::EncodedPtr> got(8);
  std::vector<std::thread> senders;
  for (auto& slot : got) {
    senders.emplace_back([&] {
      slot = shared.Encode(7, frame.data(), kEncodingHextile, ThirtyTwoBits(), kWidth, kHeight);
    });
  }
  for (auto& sender : senders) sender.join();
  for (const auto& encoded : got) EXPECT_EQ(encoded, got[0]);
  EXPECT_EQ(Payload(got[0]), EncodedAlone(frame, kEncodingHextile, ThirtyTwoBits()));
}

}  // namespace
}  // namespace lanternix::encoding
