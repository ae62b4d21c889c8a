#pragma once
// The settings store: named byte strings with a type under a key, as the registry keeps them.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lanternix::platform {

inline constexpr std::uint32_t kRegistryString = 1;  // REG_SZ

struct RegistryValue {
  std::uint32_t type = kRegistryString;
  std::vector<std::uint8_t> data;
};

// An open key; destroying it closes it.
class RegistryKey {
 public:
  virtual ~RegistryKey() = default;
  // The size in bytes of the named value; nothing when the key has no such value.
  virtual std::optional<std::size_t> ValueSize(std::wstring_view name) = 0;
  // The named value; nothing when the key has no such value.
  virtual std::optional<RegistryValue> Read(std::wstring_view name) = 0;
  // Stores the value under the name, in place of one of that name or after the others.
  // True once it is stored durably; on false the value stored before, if any, is kept.
  virtual bool Write(std::wstring_view name, std::uint32_t type,
                     std::span<const std::uint8_t> data) = 0;
  // Why what is stored under the key could not be read whole ("line 4: not a value"), when
  // it could not; empty when it was read whole or nothing is stored yet.
  virtual std::string Damage() const = 0;
};

class Registry {
 public:
  virtual ~Registry() = default;
  // Opens a key below HKEY_LOCAL_MACHINE ("Software\\Lanternix"), creating it when it does
  // not exist; null when it can be neither opened nor created.
  virtual std::unique_ptr<RegistryKey> CreateKey(std::wstring_view path) = 0;
  // Where a person finds the key's values, for messages ("/home/a/.config/lanternix/...").
  virtual std::string Location(std::wstring_view path) const = 0;
};

}  // namespace lanternix::platform
