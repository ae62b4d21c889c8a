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
// as the last time, up to kLongestBlock. A failure that arrives while the address is blocked
// comes from a handshake begun before the block and changes nothing, so that the lengths stay
// as stated. A success forgets the address. At most kMaxTrackedAddresses are kept; a new one
// beyond that drops the address whose last failure is the oldest, so that a flood of distinct
// addresses cannot grow memory. Safe to call from several threads at once.
class AuthBackoff {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  static constexpr int kFailuresBeforeBlock = 5;
  static constexpr std::chrono::seconds kFirstBlock{10};
  static constexpr std::chrono::seconds kLongestBlock{600};
  static constexpr std::size_t kMaxTrackedAddresses = 10000;

  explicit AuthBackoff(Clock clock = std::chrono::steady_clock::now);

  // True while connections from this address are refused.
  bool IsBlocked(const std::string& address) const;
  // A wrong password response or a handshake that timed out.
  void RecordFailure(const std::string& address);
  // A right password: the address starts afresh.
  void RecordSuccess(const std::string& address);
  // How many addresses are remembered now.
  std::size_t TrackedAddresses() const;

 private:
  struct Entry {
    int failures = 0;
    std::chrono::steady_clock::time_point blockedUntil;
    std::chrono::steady_clock::duration nextBlock = kFirstBlock;
    std::list<std::string>::iterator age;  // place in age_
  };

  // The entry for the address, made (dropping the oldest when full) when there is none.
  Entry& Track(const std::string& address);

  const Clock clock_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
  std::list<std::string> age_;  // addresses by last failure, oldest first
};

}  // namespace lanternix::server
