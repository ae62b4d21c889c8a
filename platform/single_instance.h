#pragma once
// The rule that one instance of the program runs per settings store, and the request a later
// start makes of the running one.
#include <functional>

namespace lanternix::platform {

enum class InstanceClaim {
  kFirst,         // this process is the instance; later starts will ask it
  kAskedRunning,  // another instance runs and has handled the request to show its settings
  kNoAnswer,      // another instance holds the claim but did not answer in time
  kUnavailable,   // there is nowhere to keep a claim: nothing guards against a second instance
};

class SingleInstance {
 public:
  virtual ~SingleInstance() = default;
  // Claims the instance, in one step that two processes starting together cannot both win.
  // When another holds it, asks that one to show its settings and waits for its answer. A
  // claim left behind by a process that ended is taken over.
  virtual InstanceClaim Claim() = 0;
  // After kFirst: each request of a later start calls onRequest on a thread of this object's
  // own, which answers the request when onRequest returns. Ends with this object.
  virtual void Listen(std::function<void()> onRequest) = 0;
};

}  // namespace lanternix::platform
