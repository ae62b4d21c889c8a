#pragma once
// "ddraw.dll" on an X desktop: libX11 and libXext loaded at run time; DirectDrawCreate opens
// a connection to the display for each DirectDraw object.
#include <string>

#include "platform/direct_draw.h"
#include "platform/x11/x_library.h"

namespace lanternix::platform {

class XDirectDrawLoader : public DirectDrawLoader {
 public:
  // displayName empty: the display that DISPLAY names.
  explicit XDirectDrawLoader(std::string displayName, const XLibraryNames& libraries = {})
      : displayName_(std::move(displayName)), libraries_(libraries) {}

  // Null when libX11 or libXext's MIT-SHM calls are missing.
  std::unique_ptr<DirectDrawModule> Load() override;

 private:
  std::string displayName_;
  XLibraryNames libraries_;
};

}  // namespace lanternix::platform
