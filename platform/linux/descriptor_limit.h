#pragma once

namespace lanternix::platform {

// Raises the process's soft limit on open descriptors to its hard limit: each viewer holds a
// socket, and the default soft limit would turn viewers away long before the server's own
// bound on viewers does.
void RaiseDescriptorLimit();

}  // namespace lanternix::platform
