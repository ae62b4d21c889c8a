#pragma once
// Hints that spare a reader of the screen its work while nothing is drawn: whether the
// screen can have changed since the reader last looked at it.
#include <memory>

namespace lanternix::platform {

// One reader's view of the hints.
class ScreenChangeWatch {
 public:
  virtual ~ScreenChangeWatch() = default;
  // Called just before each read of the screen. False only when nothing drawn since the
  // previous call can have changed the screen's pixels; true on the first call and whenever
  // the watch cannot tell. Whatever is drawn after a call returns is answered by the next.
  virtual bool MayHaveChanged() = 0;
};

class ScreenChanges {
 public:
  virtual ~ScreenChanges() = default;
  // A watch for one reader, or null when the screen gives no such hint: the reader then
  // compares every frame it reads.
  virtual std::unique_ptr<ScreenChangeWatch> Watch() = 0;
};

}  // namespace lanternix::platform
