#include "platform/win32/win32_registry.h"

#include "platform/win32/windows_api.h"

#include <string>
#include <vector>

#include "platform/text.h"

namespace lanternix::platform {

namespace {

// Values as one key, or two: the user's, read first and written, over the machine's, read
// only, that stands for the values the user's lacks.
class Win32RegistryKey : public RegistryKey {
 public:
  Win32RegistryKey(HKEY key, HKEY fallback) : key_(key), fallback_(fallback) {}
  ~Win32RegistryKey() override {
    ::RegCloseKey(key_);
    if (fallback_ != nullptr) ::RegCloseKey(fallback_);
  }

  std::optional<std::size_t> ValueSize(std::wstring_view name) override {
    const std::wstring valueName(name);
    for (HKEY key : {key_, fallback_}) {
      DWORD size = 0;
      if (key != nullptr && ::RegQueryValueExW(key, valueName.c_str(), nullptr, nullptr, nullptr,
                                               &size) == ERROR_SUCCESS) {
        return size;
      }
    }
    return std::nullopt;
  }

  std::optional<RegistryValue> Read(std::wstring_view name) override {
    const std::wstring valueName(name);
    for (HKEY key : {key_, fallback_}) {
      if (key == nullptr) continue;
      LONG failure = ERROR_SUCCESS;
      if (std::optional<RegistryValue> value = ReadValue(key, valueName, failure)) return value;
      // A value that is there but cannot be read is damage, not absence: taken as absent, a
      // store whose every value failed would serve with the built-in settings.
      if (failure != ERROR_FILE_NOT_FOUND) {
        if (damage_.empty()) {
          damage_ = Utf8FromWide(valueName) + " cannot be read (error " +
                    std::to_string(failure) + ")";
        }
        return std::nullopt;
      }
    }
    return std::nullopt;
  }

  bool Write(std::wstring_view name, std::uint32_t type,
             std::span<const std::uint8_t> data) override {
    // The bytes as they are: an 8-bit text is kept under REG_SZ unchanged, as the device does.
    // For a string whose last character is not zero the system looks one wide character past
    // the data, and when that reads zero it stores that too as the terminator it takes to be
    // missing: what follows the data here is never zero, so exactly these bytes are stored.
    std::vector<std::uint8_t> bytes(data.begin(), data.end());
    bytes.insert(bytes.end(), {0xFF, 0xFF, 0xFF});
    return ::RegSetValueExW(key_, std::wstring(name).c_str(), 0, type, bytes.data(),
                            static_cast<DWORD>(data.size())) == ERROR_SUCCESS &&
           ::RegFlushKey(key_) == ERROR_SUCCESS;
  }

  // The system keeps its registry whole; what it could not give is said here.
  std::string Damage() const override { return damage_; }

 private:
  // The value, or nothing with the system's reason in failure.
  static std::optional<RegistryValue> ReadValue(HKEY key, const std::wstring& name,
                                                LONG& failure) {
    // The value may grow between asking its size and reading it: ask again then.
    failure = ERROR_MORE_DATA;
    for (int attempt = 0; attempt < 4 && failure == ERROR_MORE_DATA; ++attempt) {
      DWORD size = 0;
      failure = ::RegQueryValueExW(key, name.c_str(), nullptr, nullptr, nullptr, &size);
      if (failure != ERROR_SUCCESS) return std::nullopt;
      RegistryValue value;
      value.data.resize(size);
      DWORD type = 0;
      failure = ::RegQueryValueExW(key, name.c_str(), nullptr, &type, value.data.data(), &size);
      if (failure != ERROR_SUCCESS) continue;
      value.type = type;
      value.data.resize(size);
      return value;
    }
    return std::nullopt;
  }

  HKEY key_;
  HKEY fallback_;  // null when there is none
  std::string damage_;  // the first value the system could not give
};

// The user's own key when it exists: a store that once fell back to it stays there.
bool UserKeyExists(const std::wstring& path) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return false;
  }
  ::RegCloseKey(key);
  return true;
}

HKEY Create(HKEY root, const std::wstring& path) {
  HKEY key = nullptr;
  if (::RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
    return nullptr;
  }
  return key;
}

}  // namespace

std::unique_ptr<RegistryKey> Win32Registry::CreateKey(std::wstring_view path) {
  const std::wstring name(path);
  if (!UserKeyExists(name)) {
    if (HKEY machine = Create(HKEY_LOCAL_MACHINE, name)) {
      return std::make_unique<Win32RegistryKey>(machine, nullptr);
    }
  }
  HKEY user = Create(HKEY_CURRENT_USER, name);
  if (user == nullptr) return nullptr;
  HKEY machine = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, name.c_str(), 0, KEY_READ, &machine) != ERROR_SUCCESS) {
    machine = nullptr;
  }
  return std::make_unique<Win32RegistryKey>(user, machine);
}

std::string Win32Registry::Location(std::wstring_view path) const {
  const std::wstring name(path);
  return std::string(UserKeyExists(name) ? "HKEY_CURRENT_USER\\" : "HKEY_LOCAL_MACHINE\\") +
         Utf8FromWide(name);
}

}  // namespace lanternix::platform
