/*
 * Load loads the X libraries and offers a module only when their MIT-SHM calls are present. Each
 * call of that module's DirectDrawCreate entry opens a fresh display connection and wraps it in an
 * XDirectDraw.
 */
#include "platform/x11/x_direct_draw_loader.h"

#include "platform/x11/x_connection.h"
#include "platform/x11/x_direct_draw.h"
#include "platform/x11/x_library.h"

namespace lanternix::platform {

namespace {

class XDirectDrawModule : public DirectDrawModule {
 public:
  XDirectDrawModule(std::shared_ptr<const XLibrary> library, std::string displayName)
      : library_(std::move(library)), displayName_(std::move(displayName)) {}

  // Fails with kEFail when the display does not open.
  DirectDrawCreateEntry FindDirectDrawCreate() override {
    // The lambda captures its own copies of the library pointer and the display name. So the
    // XLibrary stays alive, and the entry keeps working after this module is destroyed.
    return [library = library_, displayName = displayName_](std::unique_ptr<DirectDraw>& out) {
      std::shared_ptr<XConnection> connection = XConnection::Open(library, displayName);
      if (!connection) return kEFail;
      out = std::make_unique<XDirectDraw>(std::move(connection));
      return kDdOk;
    };
  }

 private:
  std::shared_ptr<const XLibrary> library_;
  std::string displayName_;
};

}  // namespace

std::unique_ptr<DirectDrawModule> XDirectDrawLoader::Load() {
  std::shared_ptr<const XLibrary> library = XLibrary::Load(libraries_);
  if (!library || !library->HasShm()) return nullptr;
  return std::make_unique<XDirectDrawModule>(std::move(library), displayName_);
}

}  // namespace lanternix::platform
