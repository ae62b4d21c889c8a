#pragma once
// The settings record and its store: loading at start, the built-in values, saving from the
// settings form and filling the form from the record.
#include "platform/dialog.h"
#include "platform/message_box.h"
#include "platform/registry.h"
#include "server/server_config.h"

namespace lanternix::app {

inline constexpr wchar_t kSettingsKey[] = L"Software\\Lanternix";
// The caption of the messages about saving settings.
inline constexpr wchar_t kSaveCaption[] = L"SaveConfiguration";

// The form's character limits, which Save reads up to.
inline constexpr std::size_t kFreqChars = 9;
inline constexpr std::size_t kNameChars = 10;
inline constexpr std::size_t kDisplayChars = 9;
inline constexpr std::size_t kPasswordChars = 16;

// Fills config from the store, creating the settings key when it is missing; what is not
// stored keeps config's value. Returns why the store could not be read whole, with where it
// is ("settings file /a/Lanternix.reg: lacks log"), or empty when all seven values were read
// or none is stored yet (the built-in settings).
std::string LoadConfiguration(platform::Registry& registry, server::ServerConfig& config);
// Where a key's store is and why it could not be read whole; empty when it could.
std::string StoreDamage(const platform::Registry& registry, std::wstring_view keyPath,
                        const platform::RegistryKey& key);
// Reads the form into config as Save does.
void ReadSettingsDialog(platform::Dialog& form, server::ServerConfig& config);
// Writes the seven values in order; a failure is shown with the caption "SaveConfiguration"
// and stops there. True when every value was written.
bool StoreConfiguration(const server::ServerConfig& config, platform::Registry& registry,
                        platform::MessageBox& messageBox);
// The form's Save: ReadSettingsDialog, then StoreConfiguration. config keeps the form's values
// whatever happens.
bool SaveConfiguration(platform::Dialog& form, server::ServerConfig& config,
                       platform::Registry& registry, platform::MessageBox& messageBox);
// Writes config into the form's controls and fills its two lists.
void FillSettingsDialog(const server::ServerConfig& config, platform::Dialog& form);

// How far the settings keep strangers out.
enum class Exposure {
  kProtected,        // a password of the user's own is asked
  kNoPassword,       // none is asked
  kEmptyPassword,    // an empty one is asked
  kBuiltInPassword,  // the built-in one is asked, which anyone can look up
};
Exposure PasswordExposure(const server::ServerConfig& config);

// Decimal text as the store and the form hold it: leading white space, an optional sign,
// then digits up to the first other character; 0 without digits. Saturates at the limits.
std::int32_t ParseDecimal(std::wstring_view text);

}  // namespace lanternix::app
