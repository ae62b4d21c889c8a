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

// Fills config from the store, creating the settings key when it is missing. True when all
// seven values were read; on false some fields may already hold stored values.
bool LoadConfiguration(platform::Registry& registry, server::ServerConfig& config);
// The built-in values of every setting but the trace switch, which keeps its own.
void ApplyDefaults(server::ServerConfig& config);
// Reads the form into config, then writes the seven values in order; a failure is shown with
// the caption "SaveConfiguration" and stops there. config keeps the form's values whatever
// happens. True when every value was written.
bool SaveConfiguration(platform::Dialog& form, server::ServerConfig& config,
                       platform::Registry& registry, platform::MessageBox& messageBox);
// Writes config into the form's controls and fills its two lists.
void FillSettingsDialog(const server::ServerConfig& config, platform::Dialog& form);

// Decimal text as the store and the form hold it: leading white space, an optional sign,
// then digits up to the first other character; 0 without digits. Saturates at the limits.
std::int32_t ParseDecimal(std::wstring_view text);

}  // namespace lanternix::app
