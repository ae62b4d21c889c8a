/*
 * Fills the caller's buffer from getrandom, calling it again for short reads and after signal
 * interruptions until every requested byte is written or a real error occurs.
 */
#include "platform/linux/os_random.h"

#include <sys/random.h>

#include <cerrno>

namespace lanternix::platform {

bool OsRandom::Fill(std::uint8_t* buffer, std::size_t length) {
  // A zero length succeeds even with a null buffer, because the loop never runs.
  if (length != 0 && buffer == nullptr) return false;
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = ::getrandom(buffer + done, length - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;  // not expected from getrandom; avoid spinning
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace lanternix::platform
