#pragma once
// Refuses viewers from an address that keeps failing authentication, for a time that doubles
// with each further failure, so that guessing the password from one address stays slow.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lanternix::server {

// The RFB 3.3 answer to a refused viewer, sent instead of a security type: security type 0,
// the reason's length and the reason, integers big-endian.
std::vector<std::uint8_t> ConnectionFailure(std::string_view reason);

// Per viewer address: after kFailuresBeforeBlock failures the address is refused for
// kFirstBlock; each further failure once that block has expired blocks it for twice as long
// as the last time, up to kLongestBlock. Every failure counts: one that arrives while the
// address is blocked (a response from a handshake that was already waiting) starts the
// current block again from then, so that handshakes held open through a block gain nothing.
// A success forgets the address. At most kMaxTrackedAddresses are kept; a new one beyond that
// drops the address whose last failure is the oldest, so that a flood of distinct addresses
// cannot grow memory. Safe to call from several threads at once.
class AuthBackoff {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  enum class Verdict { kRight, kWrong, kRefused };

  static constexpr int kFailuresBeforeBlock = 5;
  static constexpr std::chrono::seconds kFirstBlock{10};
  static constexpr std::chrono::seconds kLongestBlock{600};
  static constexpr std::size_t kMaxTrackedAddresses = 10000;

  explicit AuthBackoff(Clock clock = std::chrono::steady_clock::now);

  // True while connections from this address are refused.
  bool IsBlocked(const std::string& address) const;
  // Judges one password response from the address, recording the outcome under the same
  // lock as the block is checked, so that one window between blocks gives one guess. While
  // the address is blocked, `matches` is not called: the response is refused and counts as
  // a failure. Otherwise matches() decides: kWrong is recorded as a failure, kRight as a
  // success. `matches` must not block.
  Verdict Judge(const std::string& address, const std::function<bool()>& matches);
  // A wrong password response.
  void RecordFailure(const std::string& address);
  // A right password: the address starts afresh.
  void RecordSuccess(const std::string& address);
  // How many addresses are remembered now.
  std::size_t TrackedAddresses() const;

 private:
  struct Entry {
    int failures = 0;
    std::chrono::steady_clock::time_point blockedUntil;
    std::chrono::steady_clock::duration block{};  // the length of the last block
    std::chrono::steady_clock::duration nextBlock = kFirstBlock;
    std::list<std::string>::iterator age;  // place in age_
  };

  bool IsBlockedLocked(const std::string& address) const;
  void RecordFailureLocked(const std::string& address);
  void RecordSuccessLocked(const std::string& address);
  // The entry for the address, made (dropping the oldest when full) when there is none.
  Entry& Track(const std::string& address);

  const Clock clock_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
  std::list<std::string> age_;  // addresses by last failure, oldest first
};

}  // namespace lanternix::server
