/*
 * Counts places taken in all and per address, keeping an address's entry only while it holds one.
 */
#include "web/request_quota.h"

namespace lanternix::web {

bool RequestQuota::Take(const std::string& address) {
  std::size_t& fromAddress = byAddress_[address];
  if (taken_ >= kMost || fromAddress >= kMostPerAddress) {
    // operator[] just inserted a zero entry, so a refusal removes it.
    if (fromAddress == 0) byAddress_.erase(address);
    return false;
  }
  ++taken_;
  ++fromAddress;
  return true;
}

void RequestQuota::Give(const std::string& address) {
  auto it = byAddress_.find(address);
  if (it == byAddress_.end()) return;
  --taken_;
  if (--it->second == 0) byAddress_.erase(it);
}

}  // namespace lanternix::web
