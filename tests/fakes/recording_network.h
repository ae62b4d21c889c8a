#pragma once
// Real sockets, with every send's length written down, so tests can see how the server cut
// its data into sends; one send can be made to fail as a connection reset would.
#include <cerrno>
#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/linux/posix_network.h"

namespace lanternix::testing {

class RecordingNetwork : public platform::PosixNetwork {
 public:
  int Send(platform::SocketHandle socket, const void* data, std::size_t length) override {
    {
      std::lock_guard lock(mutex_);
      sendLengths_.push_back(length);
      if (failLength_ && (length == *failLength_ || (failLonger_ && length >= *failLength_))) {
        failLength_.reset();
        errno = ECONNRESET;
        return -1;
      }
    }
    return PosixNetwork::Send(socket, data, length);
  }
  // The next send of exactly length bytes (or, with orLonger, of at least that many) fails.
  void FailNextSend(std::size_t length, bool orLonger = false) {
    std::lock_guard lock(mutex_);
    failLength_ = length;
    failLonger_ = orLonger;
  }
  bool FailurePending() {
    std::lock_guard lock(mutex_);
    return failLength_.has_value();
  }
  std::vector<std::size_t> SendLengths() {
    std::lock_guard lock(mutex_);
    return sendLengths_;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    sendLengths_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<std::size_t> sendLengths_;
  std::optional<std::size_t> failLength_;
  bool failLonger_ = false;
};

}  // namespace lanternix::testing
