#pragma once
// What a running process holds, read from /proc, to see that load leaves nothing behind.
#include <sys/types.h>

#include <cstddef>
#include <string>

namespace lanternix::testing {

struct ProcessUsage {
  std::size_t descriptors = 0;
  std::size_t threads = 0;
  long residentKiB = 0;  // VmRSS

  std::string Describe() const;
};

ProcessUsage UsageOf(pid_t pid);

}  // namespace lanternix::testing
