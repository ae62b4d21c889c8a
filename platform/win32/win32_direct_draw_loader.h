#pragma once
// "ddraw.dll" loaded at run time, so that the program starts where DirectDraw is missing.
#include "platform/direct_draw.h"

namespace lanternix::platform {

class Win32DirectDrawLoader : public DirectDrawLoader {
 public:
  std::unique_ptr<DirectDrawModule> Load() override;
};

}  // namespace lanternix::platform
