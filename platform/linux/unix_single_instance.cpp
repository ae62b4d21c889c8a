#include "platform/linux/unix_single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/linux/file_registry.h"
#include "platform/linux/regular_file.h"

namespace lanternix::platform {

namespace {

using Clock = std::chrono::steady_clock;

// How long a later start keeps trying to reach an instance that is starting or ending.
constexpr auto kClaimPatience = std::chrono::seconds(10);
// How long it waits for the running instance to answer its request.
constexpr int kAnswerWaitMs = 10000;
constexpr char kShowSettings = 'S';
constexpr char kDone = 'D';

bool FillAddress(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

bool WaitFor(int fd, short events, int timeoutMs) {
  pollfd entry{fd, events, 0};
  int ready;
  do {
    ready = ::poll(&entry, 1, timeoutMs);
  } while (ready < 0 && errno == EINTR);
  return ready > 0;
}

}  // namespace

UnixSingleInstance::UnixSingleInstance(std::string folder, Report& report)
    : folder_(std::move(folder)), socketPath_(folder_ + "/instance.sock"), report_(report) {}

UnixSingleInstance::~UnixSingleInstance() {
  if (listener_.joinable()) {
    const char wake = 0;
    [[maybe_unused]] ssize_t n = ::write(wake_[1], &wake, 1);
    listener_.join();
  }
  for (int fd : wake_) {
    if (fd >= 0) ::close(fd);
  }
  if (listening_ >= 0) {
    ::close(listening_);
    ::unlink(socketPath_.c_str());
  }
  if (lock_ >= 0) ::close(lock_);  // releases the claim last
}

InstanceClaim UnixSingleInstance::Claim() {
  if (!MakePrivateFolder(folder_)) return InstanceClaim::kUnavailable;
  lock_ = OpenRegularFile(folder_ + "/instance.lock", O_RDWR | O_CREAT, 0600);
  if (lock_ < 0) return InstanceClaim::kUnavailable;
  const auto deadline = Clock::now() + kClaimPatience;
  while (Clock::now() < deadline) {
    if (::flock(lock_, LOCK_EX | LOCK_NB) == 0) {
      // Without its channel the instance still runs; later starts then find no answer.
      OpenChannel();
      return InstanceClaim::kFirst;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) return InstanceClaim::kUnavailable;
    // The holder may not listen yet, or be on its way out and about to free the lock.
    if (AskRunning()) return InstanceClaim::kAskedRunning;
    ::usleep(50 * 1000);
  }
  return InstanceClaim::kNoAnswer;
}

bool UnixSingleInstance::OpenChannel() {
  sockaddr_un address;
  if (!FillAddress(socketPath_, address)) {
    report_.Say("Lanternix: " + socketPath_ + ": path too long for a socket");
    return false;
  }
  // Whatever socket file is there was left by an instance that has ended: the lock is ours.
  ::unlink(socketPath_.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 16) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
    report_.Say("Lanternix: " + socketPath_ + ": " + std::strerror(errno));
    ::close(fd);
    ::unlink(socketPath_.c_str());
    return false;
  }
  listening_ = fd;
  return true;
}

bool UnixSingleInstance::AskRunning() {
  sockaddr_un address;
  if (!FillAddress(socketPath_, address)) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool answered = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::send(fd, &kShowSettings, 1, MSG_NOSIGNAL) == 1 && WaitFor(fd, POLLIN, kAnswerWaitMs)) {
    char answer = 0;
    answered = ::recv(fd, &answer, 1, 0) == 1 && answer == kDone;
  }
  ::close(fd);
  return answered;
}

void UnixSingleInstance::Listen(std::function<void()> onRequest) {
  if (listening_ < 0 || listener_.joinable()) return;
  listener_ = std::thread(&UnixSingleInstance::Serve, this, std::move(onRequest));
}

void UnixSingleInstance::Serve(std::function<void()> onRequest) {
  for (;;) {
    pollfd entries[2] = {{listening_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(entries, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (entries[1].revents != 0) return;
    const int fd = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    char request = 0;
    // A peer that connects and says nothing is not waited for long.
    if (WaitFor(fd, POLLIN, 2000) && ::recv(fd, &request, 1, 0) == 1 && request == kShowSettings) {
      onRequest();
      ::send(fd, &kDone, 1, MSG_NOSIGNAL);
    }
    ::close(fd);
  }
}

}  // namespace lanternix::platform
