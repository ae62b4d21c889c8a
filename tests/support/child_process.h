#pragma once
// A program run in the background for a test, its standard output read through a pipe or
// written with its errors to a log file. It is ended when this object goes, and by the
// kernel when the test process dies first, so that no program outlives a crashed test.
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace lanternix::testing {

// Whether a program of that name is on the PATH.
bool Installed(const std::string& program);

class ChildProcess {
 public:
  // args[0] is looked up on the PATH unless it is a path; environment entries
  // ("NAME=value") add to or replace the test's own. Standard input is /dev/null. Without a
  // log path the output comes through a pipe and errors go to /dev/null; with one, both go to
  // that file. It runs in the test's current folder unless another is given.
  explicit ChildProcess(const std::vector<std::string>& args,
                        const std::vector<std::string>& environment = {},
                        const std::string& logPath = {},
                        const std::string& workingDirectory = {});
  // Asks the program to end, then forces it.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Running();
  // The process id while it runs, to look into /proc; -1 once it has been waited for.
  pid_t pid() const { return pid_; }
  // Sends the program a signal; false when it has ended.
  bool Signal(int signal);
  // The exit status once the program has ended within the time; nothing when it has not.
  std::optional<int> WaitForExit(int timeoutMs);
  // The output up to and without the first newline; nothing when none comes in time.
  std::optional<std::string> ReadLine(int timeoutMs);
  // The whole output and an exit status of 0 within the time; nothing otherwise.
  std::optional<std::string> ReadToSuccessfulEnd(int timeoutMs);

 private:
  // False when the output ended or the time ran out before stop(buffered) held.
  template <typename Stop>
  bool ReadUntil(int timeoutMs, Stop stop);
  // True once the program has been waited for.
  bool Reap(bool block);

  pid_t pid_ = -1;
  int output_ = -1;
  int status_ = -1;
  std::string buffered_;
};

// Runs a program to its end: its output when it succeeds in time.
std::optional<std::string> RunProgram(const std::vector<std::string>& args,
                                      const std::vector<std::string>& environment = {},
                                      int timeoutMs = 10000);

// Runs a program to its end with its output in a log file; its exit status, or nothing when
// it does not end in time.
std::optional<int> RunToEnd(const std::vector<std::string>& args, const std::string& logPath,
                            const std::vector<std::string>& environment = {},
                            int timeoutMs = 20000);

}  // namespace lanternix::testing
