#include "fakes/memory_registry.h"

#include "platform/text.h"

namespace lanternix::testing {

namespace {

class MemoryKey : public platform::RegistryKey {
 public:
  MemoryKey(MemoryRegistry& registry, MemoryRegistry::Key& key) : registry_(registry), key_(key) {}

  std::optional<std::size_t> ValueSize(std::wstring_view name) override {
    auto it = key_.find(std::wstring(name));
    if (it == key_.end()) return std::nullopt;
    return it->second.data.size();
  }
  std::optional<platform::RegistryValue> Read(std::wstring_view name) override {
    auto it = key_.find(std::wstring(name));
    if (it == key_.end()) return std::nullopt;
    return it->second;
  }
  bool Write(std::wstring_view name, std::uint32_t type,
             std::span<const std::uint8_t> data) override {
    if (name == registry_.failWriteOf) return false;
    registry_.writes.emplace_back(name);
    key_[std::wstring(name)] = {type, {data.begin(), data.end()}};
    return true;
  }

 private:
  MemoryRegistry& registry_;
  MemoryRegistry::Key& key_;
};

}  // namespace

std::unique_ptr<platform::RegistryKey> MemoryRegistry::CreateKey(std::wstring_view path) {
  if (failCreate) return nullptr;
  return std::make_unique<MemoryKey>(*this, keys[std::wstring(path)]);
}

std::string MemoryRegistry::Location(std::wstring_view path) const {
  return "memory:" + platform::Utf8FromWide(path);
}

}  // namespace lanternix::testing
