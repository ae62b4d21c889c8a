#include "platform/x11/x_damage_changes.h"

#include "platform/counting_watch.h"
#include "platform/x11/x_connection.h"

namespace lanternix::platform {

std::unique_ptr<XDamageChanges> XDamageChanges::Open(std::shared_ptr<const XLibrary> library,
                                                     const std::string& displayName) {
  if (!library || !library->HasDamage()) return nullptr;
  std::shared_ptr<XConnection> connection = XConnection::Open(library, displayName);
  if (!connection) return nullptr;
  int eventBase = 0;
  int errorBase = 0;
  if (!library->damageQueryExtension(connection->Get(), &eventBase, &errorBase)) return nullptr;
  std::unique_ptr<XDamageChanges> changes(new XDamageChanges(std::move(connection), eventBase));
  // One event each time the damaged region goes from empty to not empty; Generation
  // empties it again.
  changes->damage_ = library->damageCreate(changes->connection_->Get(),
                                           changes->connection_->Root(),
                                           XDamageReportNonEmpty);
  library->sync(changes->connection_->Get(), False);
  if (changes->damage_ == 0 || changes->connection_->Broken()) return nullptr;
  return changes;
}

XDamageChanges::~XDamageChanges() {
  if (damage_ != 0 && !connection_->Broken()) {
    connection_->Library().damageDestroy(connection_->Get(), damage_);
    connection_->Library().sync(connection_->Get(), False);
  }
}

std::unique_ptr<ScreenChangeWatch> XDamageChanges::Watch() {
  return std::make_unique<CountingWatch>(
      [this](std::uint64_t& generation) { return Generation(generation); });
}

bool XDamageChanges::Generation(std::uint64_t& generation) {
  std::lock_guard lock(mutex_);
  const XLibrary& x = connection_->Library();
  Display* display = connection_->Get();
  if (connection_->Broken()) return false;
  // After the round trip, every event for drawing the server did before it is queued here.
  x.sync(display, False);
  bool damaged = false;
  XEvent event;
  while (x.checkTypedEvent(display, notifyEvent_, &event)) damaged = true;
  if (damaged) {
    // Emptied before the caller reads the screen, so that whatever is drawn after that read
    // sends a new event; the round trip makes sure the server has done it before the read,
    // which may go over another connection.
    x.damageSubtract(display, damage_, None, None);
    x.sync(display, False);
    ++generation_;
  }
  generation = generation_;
  return !connection_->Broken();
}

}  // namespace lanternix::platform
