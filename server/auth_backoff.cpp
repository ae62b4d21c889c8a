/*
 * Implements AuthBackoff's per-address failure counting under one mutex. A hash map holds the
 * entries, and a list orders addresses by last failure so the oldest can be evicted in constant
 * time; each entry holds its own iterator into that list. The public calls lock and defer to the
 * Locked variants. Judge combines them, so the block check, the password check and the record
 * happen without another thread coming between them.
 */
#include "server/auth_backoff.h"

#include <algorithm>
#include <utility>

#include "server/wire_bytes.h"

namespace lanternix::server {

std::vector<std::uint8_t> ConnectionFailure(std::string_view reason) {
  // The reason "busy" gives 12 bytes: 00 00 00 00, then 00 00 00 04, then b u s y.
  std::vector<std::uint8_t> bytes(8 + reason.size());
  PutU32(bytes.data(), 0);
  PutU32(bytes.data() + 4, static_cast<std::uint32_t>(reason.size()));
  std::copy(reason.begin(), reason.end(), bytes.begin() + 8);
  return bytes;
}

AuthBackoff::AuthBackoff(Clock clock) : clock_(std::move(clock)) {}

bool AuthBackoff::IsBlocked(const std::string& address) const {
  std::lock_guard lock(mutex_);
  return IsBlockedLocked(address);
}

AuthBackoff::Verdict AuthBackoff::Judge(const std::string& address,
                                        const std::function<bool()>& matches) {
  std::lock_guard lock(mutex_);
  if (IsBlockedLocked(address)) {
    RecordFailureLocked(address);
    return Verdict::kRefused;
  }
  if (!matches()) {
    RecordFailureLocked(address);
    return Verdict::kWrong;
  }
  RecordSuccessLocked(address);
  return Verdict::kRight;
}

void AuthBackoff::RecordFailure(const std::string& address) {
  std::lock_guard lock(mutex_);
  RecordFailureLocked(address);
}

void AuthBackoff::RecordSuccess(const std::string& address) {
  std::lock_guard lock(mutex_);
  RecordSuccessLocked(address);
}

bool AuthBackoff::IsBlockedLocked(const std::string& address) const {
  const auto it = entries_.find(address);
  // A fresh entry's blockedUntil is the clock's epoch, so an address that has failed fewer than
  // five times is never blocked.
  return it != entries_.end() && clock_() < it->second.blockedUntil;
}

void AuthBackoff::RecordFailureLocked(const std::string& address) {
  const auto now = clock_();
  Entry& entry = Track(address);
  // Every failure moves the address to the newest end of age_, so eviction drops the one whose
  // last failure is oldest.
  age_.splice(age_.end(), age_, entry.age);
  if (now < entry.blockedUntil) {
    entry.blockedUntil = now + entry.block;
    return;
  }
  // failures is reset only by a success. Once it reaches five, every failure after a block expires
  // starts a new, doubled block: 10 s, 20 s, 40 s and so on, up to 600 s.
  if (++entry.failures < kFailuresBeforeBlock) return;
  entry.block = entry.nextBlock;
  entry.blockedUntil = now + entry.block;
  entry.nextBlock = std::min<std::chrono::steady_clock::duration>(2 * entry.nextBlock,
                                                                  kLongestBlock);
}

void AuthBackoff::RecordSuccessLocked(const std::string& address) {
  const auto it = entries_.find(address);
  if (it == entries_.end()) return;
  // The list node goes first, while the entry still holds its iterator.
  age_.erase(it->second.age);
  entries_.erase(it);
}

std::size_t AuthBackoff::TrackedAddresses() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

AuthBackoff::Entry& AuthBackoff::Track(const std::string& address) {
  if (const auto it = entries_.find(address); it != entries_.end()) return it->second;
  if (entries_.size() >= kMaxTrackedAddresses) {
    // age_ and entries_ hold the same addresses, so the front of age_ is always a key of the map.
    entries_.erase(age_.front());
    age_.pop_front();
  }
  Entry& entry = entries_[address];
  entry.age = age_.insert(age_.end(), address);
  return entry;
}

}  // namespace lanternix::server
