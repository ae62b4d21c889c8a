// Tests for server/vnc_auth.h (RFB security type 2) and platform/linux/os_random.h.
#include "server/vnc_auth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/os_random.h"
#include "server/des.h"

namespace lanternix::server {
namespace {

// Parses two hex digits at a time. An odd length fails the expectation and its last digit is
// dropped, and a non-hex pair makes stoul throw. For example, "0a1B" gives {0x0a, 0x1b}.
std::vector<std::uint8_t> Bytes(std::string_view hex) {
  EXPECT_EQ(hex.size() % 2, 0u);
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoul(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// Lets the table spell passwords in hex, which covers bytes above 0x7f.
std::string Text(std::string_view hex) {
  const auto bytes = Bytes(hex);
  return std::string(bytes.begin(), bytes.end());
}

// Copies at most the challenge's size in bytes. A short input fails the expectation and leaves the
// remaining bytes zero.
Challenge ChallengeFrom(std::string_view hex) {
  const auto bytes = Bytes(hex);
  Challenge c{};
  EXPECT_EQ(bytes.size(), c.size());
  for (std::size_t i = 0; i < c.size() && i < bytes.size(); ++i) c[i] = bytes[i];
  return c;
}

// Expected response computed the long way: Des keyed with VncKey, two ECB blocks.
Challenge Encrypt(const Challenge& challenge, std::string_view password) {
  // The two 8-byte halves are encrypted separately with the same key. Equal challenge halves
  // therefore give equal response halves.
  const auto key = VncKey(password);
  Des des;
  des.SetKey(key.data());
  Challenge out{};
  des.EncryptBlock(challenge.data(), out.data());
  des.EncryptBlock(challenge.data() + 8, out.data() + 8);
  return out;
}

// One known-answer row, all in hex: the password bytes, a 16-byte challenge and the 16-byte
// response.
struct AuthVector {
  const char* passwordHex;
  const char* challengeHex;
  const char* responseHex;
};

// Copied from the shared vnc-auth.tsv: password bytes, challenge, expected response (hex).
constexpr AuthVector kAuthVectors[] = {
    {"", "000102030405060708090a0b0c0d0e0f", "491e890de9ace932838a49792f2213f3"},
    {"", "ffeeddccbbaa99887766554433221100", "70b9c395685e7d892e680dcd8db27f52"},
    {"", "0123456789abcdef0123456789abcdef", "617b3a0ce8f07100617b3a0ce8f07100"},
    {"76657370657273", "000102030405060708090a0b0c0d0e0f", "2f0fde4344fb8b055a23e6bc970a8ad3"},
    {"76657370657273", "ffeeddccbbaa99887766554433221100", "6a72a27ba844d5713d8be6fce203ff05"},
    {"76657370657273", "0123456789abcdef0123456789abcdef", "02e13492c056ade402e13492c056ade4"},
    {"3132333435363738", "000102030405060708090a0b0c0d0e0f", "83dd2b4dbd04367f28578fdd5b142740"},
    {"3132333435363738", "ffeeddccbbaa99887766554433221100", "fca17687b16e7126470a948301fcc5a6"},
    {"3132333435363738", "0123456789abcdef0123456789abcdef", "ee5f82f14180c012ee5f82f14180c012"},
    {"313233343536373839", "000102030405060708090a0b0c0d0e0f", "83dd2b4dbd04367f28578fdd5b142740"},
    {"313233343536373839", "ffeeddccbbaa99887766554433221100", "fca17687b16e7126470a948301fcc5a6"},
    {"313233343536373839", "0123456789abcdef0123456789abcdef", "ee5f82f14180c012ee5f82f14180c012"},
    {"70617373776f7264", "000102030405060708090a0b0c0d0e0f", "b866924125c8eebb9debc1db61c538e2"},
    {"70617373776f7264", "ffeeddccbbaa99887766554433221100", "086c5feae21beb59738cfb9621678919"},
    {"70617373776f7264", "0123456789abcdef0123456789abcdef", "2b237257e9f90c812b237257e9f90c81"},
    {"e16263", "000102030405060708090a0b0c0d0e0f", "9c22b4f2088c3465a1562c4b9d6edb04"},
    {"e16263", "ffeeddccbbaa99887766554433221100", "1644884249e9149e362672340bc2cd41"},
    {"e16263", "0123456789abcdef0123456789abcdef", "9fe42e121c0606b09fe42e121c0606b0"},
    {"616263", "000102030405060708090a0b0c0d0e0f", "9c22b4f2088c3465a1562c4b9d6edb04"},
    {"616263", "ffeeddccbbaa99887766554433221100", "1644884249e9149e362672340bc2cd41"},
    {"616263", "0123456789abcdef0123456789abcdef", "9fe42e121c0606b09fe42e121c0606b0"},
};

// Each row is checked twice: CheckResponse must accept it, and Encrypt must reproduce it. Passing
// both ties the table, the Des class and CheckResponse together.
TEST(VncAuthTest, KnownAnswers) {
  for (const AuthVector& v : kAuthVectors) {
    SCOPED_TRACE(std::string("password ") + v.passwordHex + " challenge " + v.challengeHex);
    const std::string password = Text(v.passwordHex);
    const Challenge challenge = ChallengeFrom(v.challengeHex);
    const auto response = Bytes(v.responseHex);
    ASSERT_EQ(response.size(), 16u);
    EXPECT_TRUE(CheckResponse(challenge, response.data(), password));
    const Challenge expected = Encrypt(challenge, password);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), response.begin()));
  }
}

// The bits of each byte are reversed. For example, 0x01 becomes 0x80, 0x0f becomes 0xf0, and 0x12
// (00010010) becomes 01001000, which is 0x48.
TEST(VncAuthTest, VncKeyMirrorsEachByte) {
  const auto key = VncKey("\x01\x80\x0f\xf0\x12\x34\x56\x78");
  const std::array<std::uint8_t, 8> expected = {0x80, 0x01, 0xf0, 0x0f, 0x48, 0x2c, 0x6a, 0x1e};
  EXPECT_EQ(key, expected);
}

// The three bytes of "abc" fill key bytes 0 to 2, and the other five key bytes are zero.
TEST(VncAuthTest, VncKeyPadsShortPasswordsWithZero) {
  const std::array<std::uint8_t, 8> expected = {0x86, 0x46, 0xc6, 0, 0, 0, 0, 0};  // "abc"
  EXPECT_EQ(VncKey("abc"), expected);
}

TEST(VncAuthTest, EmptyPasswordIsZeroKeyAndPasses) {
  const std::array<std::uint8_t, 8> zero{};
  EXPECT_EQ(VncKey(""), zero);
  const Challenge challenge = ChallengeFrom("000102030405060708090a0b0c0d0e0f");
  const auto response = Bytes("491e890de9ace932838a49792f2213f3");
  EXPECT_TRUE(CheckResponse(challenge, response.data(), ""));
  // The zero key is plain DES with an all-zero key.
  Des des;
  des.SetKey(zero.data());
  // Only the first 8-byte block is encrypted, so only the first half of the response is compared.
  std::array<std::uint8_t, 8> block{};
  des.EncryptBlock(challenge.data(), block.data());
  EXPECT_TRUE(std::equal(block.begin(), block.end(), response.begin()));
  // The same challenge and response must be rejected when the password differs.
  EXPECT_FALSE(CheckResponse(challenge, response.data(), "x"));
}

// VncKey reads at most eight bytes, so anything after the eighth is ignored. A seven-character
// password gives a different key and fails.
TEST(VncAuthTest, OnlyFirstEightCharactersMatter) {
  EXPECT_EQ(VncKey("12345678"), VncKey("123456789"));
  EXPECT_EQ(VncKey("12345678"), VncKey("12345678-anything"));
  const Challenge challenge = ChallengeFrom("ffeeddccbbaa99887766554433221100");
  const Challenge response = Encrypt(challenge, "123456789");
  EXPECT_TRUE(CheckResponse(challenge, response.data(), "12345678"));
  EXPECT_TRUE(CheckResponse(challenge, response.data(), "123456789"));
  EXPECT_TRUE(CheckResponse(challenge, response.data(), "12345678xyz"));
  EXPECT_FALSE(CheckResponse(challenge, response.data(), "1234567"));
}

// The key with the FIPS parity bits (least significant bit of each mirrored byte) cleared:
// the 56 bits DES actually uses.
std::array<std::uint8_t, 8> EffectiveKey(std::string_view password) {
  auto key = VncKey(password);
  // Masking with 0xFE clears bit 0 of each byte, so for example 0x87 and 0x86 both become 0x86.
  for (auto& b : key) b &= 0xFE;
  return key;
}

TEST(VncAuthTest, MostSignificantBitDifferencesGiveTheSameKey) {
  // A password byte's most significant bit lands on a parity bit, which PC-1 drops.
  EXPECT_EQ(EffectiveKey("abc"), EffectiveKey("\xe1" "bc"));
  EXPECT_EQ(EffectiveKey("password"), EffectiveKey("\xf0\xe1\xf3\xf3\xf7\xef\xf2\xe4"));
  const Challenge c = ChallengeFrom("000102030405060708090a0b0c0d0e0f");
  // Equal effective keys must also give equal responses, which shows that DES ignores bit 0 of
  // each key byte.
  EXPECT_EQ(Encrypt(c, "password"), Encrypt(c, "\xf0\xe1\xf3\xf3\xf7\xef\xf2\xe4"));
  EXPECT_EQ(Encrypt(c, "abc"), Encrypt(c, "\xe1" "bc"));
  const Challenge challenge = ChallengeFrom("0123456789abcdef0123456789abcdef");
  const Challenge response = Encrypt(challenge, "password");
  EXPECT_TRUE(CheckResponse(challenge, response.data(), "pass\xf7ord"));
  // A difference in any lower bit is a different key.
  EXPECT_FALSE(CheckResponse(challenge, response.data(), "passwore"));
}

// Both halves of this challenge are equal, and Encrypt treats each half on its own, so the
// response halves repeat as well.
TEST(VncAuthTest, EqualHalvesGiveEqualHalves) {
  const Challenge challenge = ChallengeFrom("0123456789abcdef0123456789abcdef");
  const Challenge response = Encrypt(challenge, "vespers");
  EXPECT_TRUE(std::equal(response.begin(), response.begin() + 8, response.begin() + 8));
}

// For every vector, flips bit 0, bit 7 or all bits of each of the 16 response bytes, giving 48
// variants per vector. Each variant must be rejected.
TEST(VncAuthTest, AnySingleByteDifferenceFails) {
  for (const AuthVector& v : kAuthVectors) {
    const std::string password = Text(v.passwordHex);
    const Challenge challenge = ChallengeFrom(v.challengeHex);
    const auto good = Bytes(v.responseHex);
    for (std::size_t i = 0; i < 16; ++i) {
      for (int flip : {0x01, 0x80, 0xff}) {
        auto bad = good;
        bad[i] = static_cast<std::uint8_t>(bad[i] ^ flip);
        EXPECT_FALSE(CheckResponse(challenge, bad.data(), password))
            << v.passwordHex << " byte " << i << " flip " << flip;
      }
    }
  }
}

// A correct first half is not enough: a change in byte 15 alone must fail.
TEST(VncAuthTest, SecondHalfOnlyDifferenceFails) {
  const Challenge challenge = ChallengeFrom("000102030405060708090a0b0c0d0e0f");
  Challenge response = Encrypt(challenge, "password");
  ASSERT_TRUE(CheckResponse(challenge, response.data(), "password"));
  response[15] ^= 0x01;
  EXPECT_FALSE(CheckResponse(challenge, response.data(), "password"));
  // A response built from the right first half and the first half again also fails.
  Challenge halves = Encrypt(challenge, "password");
  // Copies bytes 0 to 7 over bytes 8 to 15. This gives a response with equal halves for a
  // challenge whose halves differ.
  std::copy(halves.begin(), halves.begin() + 8, halves.begin() + 8);
  EXPECT_FALSE(CheckResponse(challenge, halves.data(), "password"));
}

// A null response pointer must be reported as a failed check.
TEST(VncAuthTest, NullResponseFails) {
  const Challenge challenge{};
  EXPECT_FALSE(CheckResponse(challenge, nullptr, ""));
}

// The challenge's bytes must be the same after CheckResponse as before it.
TEST(VncAuthTest, ChallengeLeftUnchanged) {
  const Challenge original = ChallengeFrom("000102030405060708090a0b0c0d0e0f");
  const Challenge challenge = original;
  const Challenge response = Encrypt(challenge, "abc");
  EXPECT_TRUE(CheckResponse(challenge, response.data(), "abc"));
  EXPECT_EQ(challenge, original);
}

// Fills with a running counter and records every request.
class CountingRandom : public platform::RandomSource {
 public:
  // Records the call and its length before checking fail, so a failing call still shows in calls
  // and lengths. On success, the bytes continue the counter across calls and wrap after 255
  // because next is a uint8_t.
  bool Fill(std::uint8_t* buffer, std::size_t length) override {
    ++calls;
    lengths.push_back(length);
    if (fail) return false;
    for (std::size_t i = 0; i < length; ++i) buffer[i] = next++;
    return true;
  }
  int calls = 0;
  std::vector<std::size_t> lengths;
  std::uint8_t next = 0;
  bool fail = false;
};

// The counter carries over between calls, so the first challenge holds 0 to 15 and the second
// holds 16 to 31. Each call must ask the source once, for exactly 16 bytes.
TEST(VncAuthTest, MakeChallengeTakesSixteenBytesFromTheSource) {
  CountingRandom random;
  Challenge first{};
  Challenge second{};
  ASSERT_TRUE(MakeChallenge(random, first));
  ASSERT_TRUE(MakeChallenge(random, second));
  EXPECT_EQ(random.calls, 2);
  EXPECT_EQ(random.lengths, (std::vector<std::size_t>{16, 16}));
  for (std::size_t i = 0; i < 16; ++i) {
    EXPECT_EQ(first[i], i);
    EXPECT_EQ(second[i], 16 + i);
  }
  EXPECT_NE(first, second);
}

// The challenge starts with 0xAA in every byte. After the source fails it must be all zero, so the
// earlier contents do not survive the failure.
TEST(VncAuthTest, MakeChallengeReportsSourceFailure) {
  CountingRandom random;
  random.fail = true;
  Challenge challenge;
  challenge.fill(0xAA);
  EXPECT_FALSE(MakeChallenge(random, challenge));
  EXPECT_EQ(random.calls, 1);
  EXPECT_EQ(challenge, Challenge{});
}

// Two challenges filled from OsRandom must hold different bytes.
TEST(VncAuthTest, OsRandomChallengesDiffer) {
  platform::OsRandom random;
  Challenge first{};
  Challenge second{};
  ASSERT_TRUE(MakeChallenge(random, first));
  ASSERT_TRUE(MakeChallenge(random, second));
  EXPECT_NE(first, second);  // equal with probability 2^-128
}

// Fill with a null pointer and zero length must succeed. 1 << 20 is 1048576 bytes, about 4096 per
// byte value, so working randomness misses none of the 256 values.
TEST(OsRandomTest, FillsLargeAndEmptyBuffers) {
  platform::OsRandom random;
  EXPECT_TRUE(random.Fill(nullptr, 0));
  std::vector<std::uint8_t> big(1 << 20, 0);
  ASSERT_TRUE(random.Fill(big.data(), big.size()));
  // A megabyte of kernel randomness is not all zero, and every byte value shows up.
  std::array<int, 256> counts{};
  for (std::uint8_t b : big) ++counts[b];
  for (int c : counts) EXPECT_GT(c, 0);
}

}  // namespace
}  // namespace lanternix::server
