#pragma once
// A settings store in memory, with a switch that makes a chosen value's write, or the key's
// creation, fail.
#include <map>
#include <string>

#include "platform/registry.h"

namespace lanternix::testing {

class MemoryRegistry : public platform::Registry {
 public:
  using Key = std::map<std::wstring, platform::RegistryValue>;

  std::unique_ptr<platform::RegistryKey> CreateKey(std::wstring_view path) override;
  std::string Location(std::wstring_view path) const override;

  // Stored keys by path; a created key is there even with no values.
  std::map<std::wstring, Key> keys;
  // The value names in the order they were written, across keys.
  std::vector<std::wstring> writes;
  bool failCreate = false;
  std::wstring failWriteOf;  // a value name whose writes fail
};

}  // namespace lanternix::testing
