#pragma once
// One instance per settings folder on Linux. The instance holds an exclusive lock on a file in
// the folder for as long as it runs (the kernel drops it when the process ends, however it
// ends), and answers later starts on a Unix socket beside it.
#include <atomic>
#include <string>
#include <thread>

#include "platform/report.h"
#include "platform/single_instance.h"

namespace lanternix::platform {

class UnixSingleInstance : public SingleInstance {
 public:
  // Why the channel to later starts cannot be opened goes to report.
  UnixSingleInstance(std::string folder, Report& report);
  ~UnixSingleInstance() override;
  UnixSingleInstance(const UnixSingleInstance&) = delete;
  UnixSingleInstance& operator=(const UnixSingleInstance&) = delete;

  InstanceClaim Claim() override;
  void Listen(std::function<void()> onRequest) override;

 private:
  bool OpenChannel();
  bool AskRunning();
  void Serve(std::function<void()> onRequest);

  const std::string folder_;
  const std::string socketPath_;
  Report& report_;
  int lock_ = -1;
  int listening_ = -1;
  int wake_[2] = {-1, -1};
  std::thread listener_;
};

}  // namespace lanternix::platform
