#pragma once
// A settings store in memory, with switches that make a chosen value's write, or the key's
// creation, fail, and that make a key's stored values damaged.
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
  // Keys by path whose stored values could not be read whole, and why.
  std::map<std::wstring, std::string> damage;
};

}  // namespace lanternix::testing
