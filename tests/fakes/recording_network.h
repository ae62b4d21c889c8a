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
    return Record(length, false) ? PosixNetwork::Send(socket, data, length) : -1;
  }
  int SendPart(platform::SocketHandle socket, const void* data, std::size_t length) override {
    return Record(length, true) ? PosixNetwork::SendPart(socket, data, length) : -1;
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
  // Sends and parts alike, in order.
  std::vector<std::size_t> SendLengths() {
    std::lock_guard lock(mutex_);
    return sendLengths_;
  }
  // For each of SendLengths, whether it was sent as a part (SendPart).
  std::vector<bool> SentAsParts() {
    std::lock_guard lock(mutex_);
    return sentAsParts_;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    sendLengths_.clear();
    sentAsParts_.clear();
  }

 private:
  // Writes the length down; false when this send is the one to fail.
  bool Record(std::size_t length, bool part) {
    std::lock_guard lock(mutex_);
    sendLengths_.push_back(length);
    sentAsParts_.push_back(part);
    if (failLength_ && (length == *failLength_ || (failLonger_ && length >= *failLength_))) {
      failLength_.reset();
      errno = ECONNRESET;
      return false;
    }
    return true;
  }

  std::mutex mutex_;
  std::vector<std::size_t> sendLengths_;
  std::vector<bool> sentAsParts_;
  std::optional<std::size_t> failLength_;
  bool failLonger_ = false;
};

}  // namespace lanternix::testing
