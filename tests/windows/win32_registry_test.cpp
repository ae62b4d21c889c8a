// The settings store on Windows: the real registry (of the Wine prefix, under Wine), values
// kept as exactly the bytes written, the machine's key unless the user's own exists.
#include "platform/win32/win32_registry.h"

#include <gtest/gtest.h>

#include <string>

#include "app/configuration.h"
#include "app/stored_text.h"
#include "platform/win32/windows_api.h"

namespace lanternix {
namespace {

class Win32RegistryTest : public ::testing::Test {
 protected:
  ~Win32RegistryTest() override {
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, path_.c_str());
    ::RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
  }

  // The raw bytes of a value as the system keeps it under root.
  static std::optional<std::vector<std::uint8_t>> SystemValue(HKEY root, const std::wstring& path,
                                                              const wchar_t* name, DWORD* type) {
    DWORD size = 0;
    if (::RegGetValueW(root, path.c_str(), name, RRF_RT_ANY | RRF_NOEXPAND, type, nullptr,
                       &size) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    std::vector<std::uint8_t> data(size);
    HKEY key = nullptr;
    if (::RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
    const LONG result = ::RegQueryValueExW(key, name, nullptr, type, data.data(), &size);
    ::RegCloseKey(key);
    if (result != ERROR_SUCCESS) return std::nullopt;
    data.resize(size);
    return data;
  }

  const std::wstring path_ =
      L"Software\\LanternixTest" + std::to_wstring(::GetCurrentProcessId());
  platform::Win32Registry registry_;
};

// REG_SZ values hold whatever bytes are given, odd lengths and 8-bit text included, and read
// back unchanged: the system adds no terminator and drops no byte.
TEST_F(Win32RegistryTest, KeepsExactlyTheBytesWrittenUnderTheMachineKey) {
  const struct {
    const wchar_t* name;
    app::StoredBytes bytes;
  } cases[] = {
      {L"Name", app::EightBitText("RUv5000")},
      {L"Odd", app::EightBitText("ab")},
      {L"Freq", app::WideDecimal(100)},
      {L"Empty", {}},
      {L"Binary", {0xFF, 0x00, 0x80, 0x00, 0x7F}},
  };
  {
    const auto key = registry_.CreateKey(path_);
    ASSERT_TRUE(key);
    for (const auto& c : cases) {
      EXPECT_TRUE(key->Write(c.name, platform::kRegistryString, c.bytes));
    }
    EXPECT_EQ(key->Damage(), "");
  }
  const auto key = registry_.CreateKey(path_);
  ASSERT_TRUE(key);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes.size()) + " bytes");
    EXPECT_EQ(key->ValueSize(c.name), c.bytes.size());
    const auto value = key->Read(c.name);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->type, platform::kRegistryString);
    EXPECT_EQ(value->data, c.bytes);
    DWORD type = 0;
    EXPECT_EQ(SystemValue(HKEY_LOCAL_MACHINE, path_, c.name, &type), c.bytes);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  }
  EXPECT_FALSE(key->ValueSize(L"Missing"));
  EXPECT_FALSE(key->Read(L"Missing"));
  EXPECT_EQ(registry_.Location(path_), "HKEY_LOCAL_MACHINE\\" + std::string(path_.begin(), path_.end()));
}

// A user who could not write the machine's key saved under their own: that is what is read
// and written from then on, and the machine's values stand only for those it lacks.
TEST_F(Win32RegistryTest, TheUsersOwnKeyIsReadFirstWhenItExists) {
  {
    const auto machine = registry_.CreateKey(path_);
    ASSERT_TRUE(machine);
    ASSERT_TRUE(machine->Write(L"Name", platform::kRegistryString, app::WideDecimal(1)));
    ASSERT_TRUE(machine->Write(L"Display", platform::kRegistryString, app::WideDecimal(3)));
  }
  HKEY user = nullptr;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                              &user, nullptr),
            ERROR_SUCCESS);
  const app::StoredBytes mine = app::WideDecimal(2);
  ::RegSetValueExW(user, L"Name", 0, REG_SZ, mine.data(), static_cast<DWORD>(mine.size()));
  ::RegCloseKey(user);

  const auto key = registry_.CreateKey(path_);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->Read(L"Name")->data, mine);
  EXPECT_EQ(key->ValueSize(L"Name"), mine.size());
  EXPECT_EQ(key->Read(L"Display")->data, app::WideDecimal(3)) << "the machine's, which the user's lacks";
  EXPECT_TRUE(key->Write(L"Freq", platform::kRegistryString, app::WideDecimal(250)));
  DWORD type = 0;
  EXPECT_EQ(SystemValue(HKEY_CURRENT_USER, path_, L"Freq", &type), app::WideDecimal(250));
  EXPECT_FALSE(SystemValue(HKEY_LOCAL_MACHINE, path_, L"Freq", &type));
  EXPECT_EQ(registry_.Location(path_).rfind("HKEY_CURRENT_USER\\", 0), 0u);
}

}  // namespace
}  // namespace lanternix
