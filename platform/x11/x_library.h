#pragma once
// libX11, libXext's MIT-SHM calls and libXdamage's calls when those libraries are there,
// loaded at run time: the program runs, without the X sources, where they are not installed.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>

#include <memory>

namespace lanternix::platform {

// The files loaded; tests name missing ones.
struct XLibraryNames {
  const char* x11 = "libX11.so.6";
  const char* xext = "libXext.so.6";
  const char* xdamage = "libXdamage.so.1";
};

class XLibrary {
 public:

  // Null when libX11 or one of its calls is missing. The first load in the process makes
  // Xlib thread-safe and installs error handlers that report failures to the caller of the
  // failed call instead of ending the process.
  static std::shared_ptr<const XLibrary> Load(const XLibraryNames& names = {});

  ~XLibrary();
  XLibrary(const XLibrary&) = delete;
  XLibrary& operator=(const XLibrary&) = delete;

  // Whether the MIT-SHM calls below are there.
  bool HasShm() const { return shmGetImage != nullptr; }
  // Whether the DAMAGE calls below are there.
  bool HasDamage() const { return damageSubtract != nullptr; }

  decltype(&::XOpenDisplay) openDisplay = nullptr;
  decltype(&::XCloseDisplay) closeDisplay = nullptr;
  decltype(&::XDefaultScreen) defaultScreen = nullptr;
  decltype(&::XRootWindow) rootWindow = nullptr;
  decltype(&::XDefaultVisual) defaultVisual = nullptr;
  decltype(&::XDefaultDepth) defaultDepth = nullptr;
  decltype(&::XGetGeometry) getGeometry = nullptr;
  decltype(&::XGetImage) getImage = nullptr;
  decltype(&::XSync) sync = nullptr;
  decltype(&::XUnlockDisplay) unlockDisplay = nullptr;
  decltype(&::XCheckTypedEvent) checkTypedEvent = nullptr;
  // Missing before libX11 1.7: a lost connection then still ends the process.
  decltype(&::XSetIOErrorExitHandler) setIOErrorExitHandler = nullptr;

  decltype(&::XShmQueryExtension) shmQueryExtension = nullptr;
  decltype(&::XShmCreateImage) shmCreateImage = nullptr;
  decltype(&::XShmAttach) shmAttach = nullptr;
  decltype(&::XShmDetach) shmDetach = nullptr;
  decltype(&::XShmGetImage) shmGetImage = nullptr;

  decltype(&::XDamageQueryExtension) damageQueryExtension = nullptr;
  decltype(&::XDamageCreate) damageCreate = nullptr;
  decltype(&::XDamageDestroy) damageDestroy = nullptr;
  decltype(&::XDamageSubtract) damageSubtract = nullptr;

 private:
  XLibrary() = default;

  void* x11_ = nullptr;
  void* xext_ = nullptr;
  void* xdamage_ = nullptr;
};

}  // namespace lanternix::platform
