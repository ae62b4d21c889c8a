/*
 * Fills the buffer in pieces of at most 1 << 20 bytes, each fitting a ULONG. A failed piece fails
 * the whole call, with the earlier pieces already written.
 */
#include "platform/win32/system_random.h"

#include "platform/win32/windows_api.h"
#include <bcrypt.h>

#include <algorithm>

namespace lanternix::platform {

bool SystemRandom::Fill(std::uint8_t* buffer, std::size_t length) {
  while (length > 0) {
    const ULONG part = static_cast<ULONG>(std::min<std::size_t>(length, 1u << 20));
    if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, buffer, part, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      return false;
    }
    buffer += part;
    length -= part;
  }
  return true;
}

}  // namespace lanternix::platform
