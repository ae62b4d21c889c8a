/*
 * Starts a program with fork and execve, sends its output to a pipe or a log file, and follows it
 * until it has been reaped. The constructor finds the program on the PATH and merges the
 * environment before forking. Running, WaitForExit and the destructor all go through Reap, which
 * records the exit status once and sets pid_ to -1, so later calls see an ended program. ReadLine
 * and ReadToSuccessfulEnd share buffered_, so text read past a newline waits for the next call.
 * RunProgram and RunToEnd wrap a temporary child for programs that run to their end.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

extern char** environ;

namespace lanternix::testing {

namespace {

using Clock = std::chrono::steady_clock;

// A name with a slash is taken as it is when it is executable. Otherwise the first executable
// match in a PATH folder wins. An empty result means not found, and the constructor then starts
// nothing.
std::string FindOnPath(const std::string& program) {
  if (program.find('/') != std::string::npos) {
    return ::access(program.c_str(), X_OK) == 0 ? program : std::string();
  }
  const char* path = std::getenv("PATH");
  // An unset PATH gives no folders. Empty segments between colons are skipped below, not read as
  // the current folder.
  std::stringstream dirs(path != nullptr ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = dir + "/" + program;
    if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> merged = extra;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // The key keeps its '='. An inherited HOME=/root is therefore replaced by an extra "HOME=..."
    // but not by "HOMEDIR=...". An extra "DISPLAY=" replaces DISPLAY with an empty value.
    const std::string key = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const std::string& x : extra) replaced |= x.rfind(key, 0) == 0;
    if (!replaced) merged.push_back(entry);
  }
  return merged;
}

}  // namespace

bool Installed(const std::string& program) { return !FindOnPath(program).empty(); }

ChildProcess::ChildProcess(const std::vector<std::string>& args,
                           const std::vector<std::string>& environment,
                           const std::string& logPath, const std::string& workingDirectory) {
  // Everything the child needs is built before fork: after it, only async-signal-safe calls.
  const std::string program = FindOnPath(args.at(0));
  const std::vector<std::string> merged = MergedEnvironment(environment);
  std::vector<char*> argv, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : merged) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  // When the program is not found, pid_ stays -1, so Running is false and WaitForExit returns the
  // initial status_ of -1 at once.
  if (program.empty()) return;
  int pipe[2] = {-1, -1};
  // O_CLOEXEC keeps these descriptors out of the new program. The dup2 copies made in the child
  // are not close-on-exec, so only fds 0, 1 and 2 survive.
  const int out = logPath.empty()
                      ? (::pipe2(pipe, O_CLOEXEC) == 0 ? pipe[1] : -1)
                      : ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) return;
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  const int errors = logPath.empty() ? null : out;
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent's pid is recorded before fork. If the test died before prctl took effect, the
    // child has already been adopted, and it exits instead of running unowned.
    if (::getppid() != parent) ::_exit(127);
    ::dup2(null, 0);
    ::dup2(out, 1);
    ::dup2(errors, 2);
    if (!workingDirectory.empty() && ::chdir(workingDirectory.c_str()) != 0) ::_exit(127);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(null);
  ::close(out);
  // This is -1 when a log file is used, so ReadUntil then fails at once.
  output_ = pipe[0];
}

ChildProcess::~ChildProcess() {
  if (Running()) {
    ::kill(pid_, SIGTERM);
    // Long enough for an X server to take away its lock file and socket.
    if (!WaitForExit(5000)) {
      ::kill(pid_, SIGKILL);
      Reap(true);
    }
  }
  if (output_ >= 0) ::close(output_);
}

bool ChildProcess::Running() { return !Reap(false); }

bool ChildProcess::Signal(int signal) { return Running() && ::kill(pid_, signal) == 0; }

// Polls every 5 ms. The status is the exit code, or 128 plus the signal number, so SIGKILL gives
// 137.
std::optional<int> ChildProcess::WaitForExit(int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!Reap(false)) {
    if (Clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status_;
}

template <typename Stop>
bool ChildProcess::ReadUntil(int timeoutMs, Stop stop) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!stop(buffered_)) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd pfd{output_, POLLIN, 0};
    if (output_ < 0 || left <= 0 || ::poll(&pfd, 1, static_cast<int>(left)) <= 0) return false;
    char chunk[4096];
    const ssize_t n = ::read(output_, chunk, sizeof chunk);
    // At end of output (0) or on an error, the result depends only on what is already buffered.
    if (n <= 0) return stop(buffered_);
    buffered_.append(chunk, static_cast<std::size_t>(n));
  }
  return true;
}

std::optional<std::string> ChildProcess::ReadLine(int timeoutMs) {
  const auto hasLine = [](const std::string& b) { return b.find('\n') != std::string::npos; };
  if (!ReadUntil(timeoutMs, hasLine)) return std::nullopt;
  const std::size_t end = buffered_.find('\n');
  std::string line = buffered_.substr(0, end);
  buffered_.erase(0, end + 1);
  return line;
}

std::optional<std::string> ChildProcess::ReadToSuccessfulEnd(int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // The stop condition is never true, so this reads until the output ends or the time runs out.
  // The exit wait then gets only the time that is left.
  ReadUntil(timeoutMs, [](const std::string&) { return false; });  // to the end of the output
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // A nullopt from a timeout also compares unequal to 0, so both a timeout and a non-zero status
  // give nothing.
  if (WaitForExit(static_cast<int>(std::max<decltype(left)>(left, 0))) != 0) return std::nullopt;
  return buffered_;
}

bool ChildProcess::Reap(bool block) {
  // A child that never started, or one already reaped, counts as ended, and its status_ is kept.
  if (pid_ <= 0) return true;
  int status = 0;
  if (::waitpid(pid_, &status, block ? 0 : WNOHANG) != pid_) return false;
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  pid_ = -1;
  return true;
}

std::optional<std::string> RunProgram(const std::vector<std::string>& args,
                                      const std::vector<std::string>& environment,
                                      int timeoutMs) {
  ChildProcess child(args, environment);
  return child.ReadToSuccessfulEnd(timeoutMs);
}

std::optional<int> RunToEnd(const std::vector<std::string>& args, const std::string& logPath,
                            const std::vector<std::string>& environment, int timeoutMs) {
  ChildProcess child(args, environment, logPath);
  return child.WaitForExit(timeoutMs);
}

}  // namespace lanternix::testing
