#pragma once
// DirectDraw on a host without it: "ddraw.dll" never loads.
#include "platform/direct_draw.h"

namespace lanternix::platform {

class NoDirectDraw : public DirectDrawLoader {
 public:
  std::unique_ptr<DirectDrawModule> Load() override { return nullptr; }
};

}  // namespace lanternix::platform
