// Tests for server/auth_backoff.h: when an address is refused, for how long, what resets it,
// the bound on remembered addresses, and the connection-failure bytes a refused viewer gets.
#include "server/auth_backoff.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace lanternix::server {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Time that moves only when a test moves it.
struct ManualClock {
  std::chrono::steady_clock::time_point now{};
  AuthBackoff::Clock Function() {
    return [this] { return now; };
  }
};

enum class Action { kNone, kFail, kSucceed };

struct Step {
  milliseconds at;  // since the walk began
  Action action;
  int times;
  bool blockedAfter;
};

constexpr Step Check(milliseconds at, bool blocked) { return {at, Action::kNone, 0, blocked}; }
constexpr Step Fail(milliseconds at, bool blocked, int times = 1) {
  return {at, Action::kFail, times, blocked};
}
constexpr Step Succeed(milliseconds at) { return {at, Action::kSucceed, 1, false}; }

// One address through its first block, the doubling up to the cap, a success and afresh.
constexpr Step kWalk[] = {
    Fail(seconds(0), false, 4),
    Fail(seconds(0), true),  // the fifth: 10 s
    Check(milliseconds(9'900), true),
    Check(seconds(10), false),
    Fail(seconds(10), true),  // 20 s
    Check(milliseconds(29'900), true),
    Check(seconds(30), false),
    Fail(seconds(30), true),  // 40 s
    Check(milliseconds(69'900), true),
    Check(seconds(70), false),
    Fail(seconds(70), true),  // 80 s
    Check(seconds(150), false),
    Fail(seconds(150), true),  // 160 s
    Check(seconds(310), false),
    Fail(seconds(310), true),  // 320 s
    Check(milliseconds(629'900), true),
    Check(seconds(630), false),
    Fail(seconds(630), true),  // 640 s capped to 600 s
    Check(milliseconds(1'229'900), true),
    Check(seconds(1'230), false),
    Fail(seconds(1'230), true),  // stays at 600 s
    Check(milliseconds(1'829'900), true),
    Check(seconds(1'830), false),
    Succeed(seconds(1'830)),
    Fail(seconds(1'830), false, 4),
    Fail(seconds(1'830), true),  // the fifth again: 10 s, not 600 s
    Check(milliseconds(1'839'900), true),
    Check(seconds(1'840), false),
};

TEST(AuthBackoffTest, BlocksLongerAfterEachFailureAndASuccessStartsAfresh) {
  ManualClock clock;
  AuthBackoff backoff(clock.Function());
  const auto start = clock.now;
  const std::string address = "127.0.0.2";
  const std::string other = "127.0.0.3";
  // The other address sits one failure short of a block throughout.
  for (int i = 0; i < AuthBackoff::kFailuresBeforeBlock - 1; ++i) backoff.RecordFailure(other);

  for (std::size_t i = 0; i < std::size(kWalk); ++i) {
    const Step& step = kWalk[i];
    SCOPED_TRACE(testing::Message() << "step " << i << " at " << step.at.count() << " ms");
    clock.now = start + step.at;
    for (int n = 0; n < step.times; ++n) {
      if (step.action == Action::kFail) backoff.RecordFailure(address);
      if (step.action == Action::kSucceed) backoff.RecordSuccess(address);
    }
    EXPECT_EQ(backoff.IsBlocked(address), step.blockedAfter);
    EXPECT_FALSE(backoff.IsBlocked(other));
  }

  // Neither the blocks nor the success above touched the other address's count.
  backoff.RecordFailure(other);
  EXPECT_TRUE(backoff.IsBlocked(other));
}

// Responses from handshakes that waited through a block: each one is refused unjudged and
// starts the block again, and once it is over one response is judged before the next block.
TEST(AuthBackoffTest, OneWindowBetweenBlocksJudgesOneResponse) {
  ManualClock clock;
  AuthBackoff backoff(clock.Function());
  const auto start = clock.now;
  const std::string address = "127.0.0.2";
  int judged = 0;
  auto wrong = [&] {
    ++judged;
    return false;
  };
  for (int i = 0; i < AuthBackoff::kFailuresBeforeBlock; ++i) {
    EXPECT_EQ(backoff.Judge(address, wrong), AuthBackoff::Verdict::kWrong);
  }
  EXPECT_EQ(judged, AuthBackoff::kFailuresBeforeBlock);

  clock.now = start + seconds(9);
  EXPECT_EQ(backoff.Judge(address, [] { return true; }), AuthBackoff::Verdict::kRefused)
      << "not even the right password is judged while blocked";
  clock.now = start + seconds(18);
  EXPECT_TRUE(backoff.IsBlocked(address)) << "the refused response started the block again";
  clock.now = start + seconds(19);
  EXPECT_FALSE(backoff.IsBlocked(address));

  // The held handshakes answer together as the block ends: the first is judged, the rest wait
  // for the next window.
  judged = 0;
  for (int i = 0; i < 14; ++i) backoff.Judge(address, wrong);
  EXPECT_EQ(judged, 1);
  EXPECT_TRUE(backoff.IsBlocked(address));
  clock.now += seconds(25);
  EXPECT_EQ(backoff.Judge(address, [] { return true; }), AuthBackoff::Verdict::kRight);
  EXPECT_EQ(backoff.TrackedAddresses(), 0u) << "a right password starts the address afresh";
}

TEST(AuthBackoffTest, AskingAboutOrSucceedingForAnUnknownAddressRemembersNothing) {
  ManualClock clock;
  AuthBackoff backoff(clock.Function());
  EXPECT_FALSE(backoff.IsBlocked("10.0.0.1"));
  backoff.RecordSuccess("10.0.0.2");
  EXPECT_EQ(backoff.TrackedAddresses(), 0u);
  backoff.RecordFailure("10.0.0.3");
  backoff.RecordSuccess("10.0.0.3");
  EXPECT_EQ(backoff.TrackedAddresses(), 0u);
}

// A distinct address for each n below 2^24.
std::string Numbered(std::size_t n) {
  return "10." + std::to_string(n >> 16) + "." + std::to_string((n >> 8) & 0xff) + "." +
         std::to_string(n & 0xff);
}

void RecordFailures(AuthBackoff& backoff, const std::string& address, int times) {
  for (int i = 0; i < times; ++i) backoff.RecordFailure(address);
}

TEST(AuthBackoffTest, ANewAddressBeyondTheBoundDropsTheOneWhoseLastFailureIsOldest) {
  ManualClock clock;
  AuthBackoff backoff(clock.Function());
  constexpr int kShort = AuthBackoff::kFailuresBeforeBlock - 1;
  const std::string first = Numbered(0);
  RecordFailures(backoff, first, kShort - 1);
  for (std::size_t i = 1; i < AuthBackoff::kMaxTrackedAddresses; ++i) {
    RecordFailures(backoff, Numbered(i), kShort);
  }
  RecordFailures(backoff, first, 1);  // now the most recent, so Numbered(1) is the oldest
  ASSERT_EQ(backoff.TrackedAddresses(), AuthBackoff::kMaxTrackedAddresses);

  const std::string newest = Numbered(AuthBackoff::kMaxTrackedAddresses);
  RecordFailures(backoff, newest, AuthBackoff::kFailuresBeforeBlock);
  EXPECT_EQ(backoff.TrackedAddresses(), AuthBackoff::kMaxTrackedAddresses);
  EXPECT_TRUE(backoff.IsBlocked(newest));

  // The dropped address starts afresh; the ones kept still have their counts.
  RecordFailures(backoff, Numbered(1), 1);
  EXPECT_FALSE(backoff.IsBlocked(Numbered(1)));
  RecordFailures(backoff, first, 1);
  EXPECT_TRUE(backoff.IsBlocked(first));
  RecordFailures(backoff, Numbered(3), 1);
  EXPECT_TRUE(backoff.IsBlocked(Numbered(3)));
  EXPECT_EQ(backoff.TrackedAddresses(), AuthBackoff::kMaxTrackedAddresses);
}

TEST(AuthBackoffTest, ThreadsRecordingAtOnceLoseNoFailure) {
  ManualClock clock;
  AuthBackoff backoff(clock.Function());
  constexpr int kThreads = 8;
  constexpr std::size_t kAddressesEach = 50;
  const std::string shared = "192.168.0.1";
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t a = 0; a < kAddressesEach; ++a) {
        const std::string address = Numbered(t * kAddressesEach + a);
        RecordFailures(backoff, address, AuthBackoff::kFailuresBeforeBlock);
        backoff.IsBlocked(shared);
      }
      backoff.RecordFailure(shared);
    });
  }
  for (auto& thread : threads) thread.join();

  EXPECT_EQ(backoff.TrackedAddresses(), kThreads * kAddressesEach + 1);
  for (std::size_t n = 0; n < kThreads * kAddressesEach; ++n) {
    EXPECT_TRUE(backoff.IsBlocked(Numbered(n))) << Numbered(n);
  }
  EXPECT_TRUE(backoff.IsBlocked(shared));
}

struct FailureCase {
  std::string_view reason;
  std::vector<std::uint8_t> expected;
};

TEST(ConnectionFailureTest, IsTypeZeroThenTheBigEndianLengthThenTheReason) {
  std::vector<std::uint8_t> longExpected = {0, 0, 0, 0, 0, 0, 0x01, 0x2c};
  longExpected.insert(longExpected.end(), 300, 'x');
  const std::string longReason(300, 'x');
  const FailureCase cases[] = {
      {"", {0, 0, 0, 0, 0, 0, 0, 0}},
      {"Too many security failures",
       {0, 0, 0, 0, 0, 0, 0, 26, 'T', 'o', 'o', ' ', 'm', 'a', 'n', 'y', ' ', 's', 'e', 'c', 'u',
        'r', 'i', 't', 'y', ' ', 'f', 'a', 'i', 'l', 'u', 'r', 'e', 's'}},
      {longReason, longExpected},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConnectionFailure(c.reason), c.expected) << "reason of " << c.reason.size();
  }
}

}  // namespace
}  // namespace lanternix::server
