#include "platform/x11/x_library.h"

#include <dlfcn.h>

#include <mutex>

namespace lanternix::platform {

namespace {

// A failed request (BadMatch, BadAccess...) shows as the failure of the call that made it;
// Xlib's own handler would end the process.
int IgnoreError(Display*, XErrorEvent*) { return 0; }

// A lost connection: each display's exit handler marks it broken; returning here lets
// that handler run instead of Xlib's exit.
int IgnoreIOError(Display*) { return 0; }

// Kept mapped for the life of the process: Xlib leaves thread-specific data and handlers
// behind that must not point into unmapped code.
void* Open(const char* name) { return ::dlopen(name, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE); }

template <typename Function>
bool Find(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  return function != nullptr;
}

}  // namespace

std::shared_ptr<const XLibrary> XLibrary::Load(const XLibraryNames& names) {
  std::shared_ptr<XLibrary> library(new XLibrary());
  library->x11_ = Open(names.x11);
  if (library->x11_ == nullptr) return nullptr;
  void* x11 = library->x11_;
  decltype(&::XInitThreads) initThreads = nullptr;
  decltype(&::XSetErrorHandler) setErrorHandler = nullptr;
  decltype(&::XSetIOErrorHandler) setIOErrorHandler = nullptr;
  const bool complete =
      Find(x11, "XInitThreads", initThreads) && Find(x11, "XSetErrorHandler", setErrorHandler) &&
      Find(x11, "XSetIOErrorHandler", setIOErrorHandler) &&
      Find(x11, "XOpenDisplay", library->openDisplay) &&
      Find(x11, "XCloseDisplay", library->closeDisplay) &&
      Find(x11, "XDefaultScreen", library->defaultScreen) &&
      Find(x11, "XRootWindow", library->rootWindow) &&
      Find(x11, "XDefaultVisual", library->defaultVisual) &&
      Find(x11, "XDefaultDepth", library->defaultDepth) &&
      Find(x11, "XGetGeometry", library->getGeometry) &&
      Find(x11, "XGetImage", library->getImage) && Find(x11, "XSync", library->sync) &&
      Find(x11, "XUnlockDisplay", library->unlockDisplay) &&
      Find(x11, "XCheckTypedEvent", library->checkTypedEvent);
  if (!complete) return nullptr;
  Find(x11, "XSetIOErrorExitHandler", library->setIOErrorExitHandler);

  static std::once_flag setUp;
  std::call_once(setUp, [&] {
    initThreads();
    setErrorHandler(IgnoreError);
    setIOErrorHandler(IgnoreIOError);
  });

  library->xext_ = Open(names.xext);
  if (library->xext_ != nullptr) {
    void* xext = library->xext_;
    const bool shm = Find(xext, "XShmQueryExtension", library->shmQueryExtension) &&
                     Find(xext, "XShmCreateImage", library->shmCreateImage) &&
                     Find(xext, "XShmAttach", library->shmAttach) &&
                     Find(xext, "XShmDetach", library->shmDetach) &&
                     Find(xext, "XShmGetImage", library->shmGetImage);
    if (!shm) library->shmGetImage = nullptr;
  }
  library->xdamage_ = Open(names.xdamage);
  if (library->xdamage_ != nullptr) {
    void* xdamage = library->xdamage_;
    const bool damage =
        Find(xdamage, "XDamageQueryExtension", library->damageQueryExtension) &&
        Find(xdamage, "XDamageCreate", library->damageCreate) &&
        Find(xdamage, "XDamageDestroy", library->damageDestroy) &&
        Find(xdamage, "XDamageSubtract", library->damageSubtract);
    if (!damage) library->damageSubtract = nullptr;
  }
  return library;
}

XLibrary::~XLibrary() {
  if (xdamage_ != nullptr) ::dlclose(xdamage_);
  if (xext_ != nullptr) ::dlclose(xext_);
  if (x11_ != nullptr) ::dlclose(x11_);
}

}  // namespace lanternix::platform
