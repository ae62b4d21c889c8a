#include "platform/x11/x_connection.h"

#include <X11/Xlibint.h>

#include <csignal>

namespace lanternix::platform {

namespace {

constexpr int kOpenAttempts = 3;

}  // namespace

std::shared_ptr<XConnection> XConnection::Open(std::shared_ptr<const XLibrary> library,
                                               const std::string& displayName) {
  if (!library) return nullptr;
  // Xlib writes to its socket without MSG_NOSIGNAL: a display that goes away must fail the
  // call and reach OnConnectionLost, not end the process with SIGPIPE. Every socket of ours
  // sends with MSG_NOSIGNAL already, so nothing relies on the signal.
  static const bool pipeSignalIgnored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
  static_cast<void>(pipeSignalIgnored);
  // Xvfb has been seen to drop a new connection during its setup just after another client
  // that read large images went away; the next attempt is served.
  Display* display = nullptr;
  for (int attempt = 0; attempt < kOpenAttempts && display == nullptr; ++attempt) {
    display = library->openDisplay(displayName.empty() ? nullptr : displayName.c_str());
  }
  if (display == nullptr) return nullptr;
  std::shared_ptr<XConnection> connection(new XConnection(std::move(library), display));
  if (connection->library_->setIOErrorExitHandler != nullptr) {
    connection->library_->setIOErrorExitHandler(display, OnConnectionLost, connection.get());
  }
  return connection;
}

void XConnection::OnConnectionLost(Display* display, void* connection) {
  auto* self = static_cast<XConnection*>(connection);
  self->broken_.store(true);
  // Xlib expects the process to end here: it has reserved the display for this thread and
  // released the lock that the failing call still holds. Undone, the call returns as from
  // any failure and any thread can close the display.
  self->library_->unlockDisplay(display);
  LockDisplay(display);
}

XConnection::~XConnection() { library_->closeDisplay(display_); }

Window XConnection::Root() const {
  return library_->rootWindow(display_, library_->defaultScreen(display_));
}

bool XConnection::RootGeometry(unsigned& width, unsigned& height, unsigned& depth) const {
  if (Broken()) return false;
  Window root = 0;
  int x = 0;
  int y = 0;
  unsigned border = 0;
  return library_->getGeometry(display_, Root(), &root, &x, &y, &width, &height, &border,
                               &depth) != 0;
}

}  // namespace lanternix::platform
