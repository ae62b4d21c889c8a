#pragma once
// Places for browsers whose HTTP requests are being read: a bounded number at once, fewer
// from one address, so that one address's silent sockets cannot keep everyone else out. A
// browser opens up to six connections for a page, so an address gets more than that. Used on
// the web thread only.
#include <cstddef>
#include <map>
#include <string>

namespace lanternix::web {

class RequestQuota {
 public:
  static constexpr std::size_t kMost = 64;
  static constexpr std::size_t kMostPerAddress = 16;

  // A place for the address; false when there is none.
  bool Take(const std::string& address);
  void Give(const std::string& address);

 private:
  std::size_t taken_ = 0;
  std::map<std::string, std::size_t> byAddress_;
};

}  // namespace lanternix::web
