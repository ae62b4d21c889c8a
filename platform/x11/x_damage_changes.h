#pragma once
// Change hints of an X display from its DAMAGE extension: one damage record of the root
// window (which takes in everything drawn in the windows on it), on a connection of its own,
// shared by every watch.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/screen_changes.h"
#include "platform/x11/x_library.h"

namespace lanternix::platform {

class XConnection;

class XDamageChanges : public ScreenChanges {
 public:
  // Null when the display does not open or has no DAMAGE extension, or libXdamage is
  // missing.
  static std::unique_ptr<XDamageChanges> Open(std::shared_ptr<const XLibrary> library,
                                              const std::string& displayName);
  ~XDamageChanges() override;
  XDamageChanges(const XDamageChanges&) = delete;
  XDamageChanges& operator=(const XDamageChanges&) = delete;

  std::unique_ptr<ScreenChangeWatch> Watch() override;

  // A number that moves on whenever something may have been drawn since it was last asked
  // for; false when the display can no longer tell (the connection was lost).
  bool Generation(std::uint64_t& generation);

 private:
  XDamageChanges(std::shared_ptr<XConnection> connection, int eventBase)
      : connection_(std::move(connection)), notifyEvent_(eventBase + XDamageNotify) {}

  std::shared_ptr<XConnection> connection_;
  const int notifyEvent_;
  Damage damage_ = 0;
  std::mutex mutex_;  // the connection is used by one thread at a time
  std::uint64_t generation_ = 0;
};

}  // namespace lanternix::platform
