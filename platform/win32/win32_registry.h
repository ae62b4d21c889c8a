#pragma once
// The settings store on Windows: the system registry. Keys are opened below
// HKEY_LOCAL_MACHINE as the device program opens them. A user who may not write there (no
// administrator rights) writes the same key below HKEY_CURRENT_USER instead; whenever that
// key exists its values are read first, and the machine's stand for those it lacks, so that
// what a user saved is what is loaded and the rest is as the machine has it.
#include "platform/registry.h"

namespace lanternix::platform {

class Win32Registry : public Registry {
 public:
  std::unique_ptr<RegistryKey> CreateKey(std::wstring_view path) override;
  std::string Location(std::wstring_view path) const override;
};

}  // namespace lanternix::platform
