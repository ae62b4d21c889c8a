#include "app/host_settings.h"

#include "app/configuration.h"
#include "app/stored_text.h"

namespace lanternix::app {

namespace {

struct HostValue {
  const wchar_t* name;
  const wchar_t* failure;
  std::string HostSettings::*field;
};

constexpr HostValue kValues[] = {
    {L"device", L"Could not set device value", &HostSettings::device},
    {L"files", L"Could not set files value", &HostSettings::files},
    {L"maxviewers", L"Could not set maxviewers value", &HostSettings::maxViewers},
};

}  // namespace

std::string LoadHostSettings(platform::Registry& registry, HostSettings& settings) {
  std::unique_ptr<platform::RegistryKey> key = registry.CreateKey(kHostKey);
  if (!key) return {};
  for (const HostValue& value : kValues) {
    if (std::optional<platform::RegistryValue> stored = key->Read(value.name)) {
      settings.*value.field = EightBitString(stored->data);
    }
  }
  return StoreDamage(registry, kHostKey, *key);
}

bool SaveHostSettings(const HostSettings& settings, platform::Registry& registry,
                      platform::MessageBox& messageBox) {
  std::unique_ptr<platform::RegistryKey> key = registry.CreateKey(kHostKey);
  if (!key) {
    messageBox.Show(L"Could not create registry key", kSaveCaption);
    return false;
  }
  for (const HostValue& value : kValues) {
    if (!key->Write(value.name, platform::kRegistryString, EightBitText(settings.*value.field))) {
      messageBox.Show(value.failure, kSaveCaption);
      return false;
    }
  }
  return true;
}

}  // namespace lanternix::app
