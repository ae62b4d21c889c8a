#pragma once
// Every setting once, a row each: its name on the command line and in --settings, where and
// how the store keeps it, how the settings form shows it, the values --set takes and how
// --settings tells it. --set, --help, --settings, loading, saving and filling the form all
// walk this table; the built-in values are the member initialisers of ServerConfig and
// HostSettings.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/host_settings.h"
#include "app/stored_text.h"
#include "platform/dialog.h"
#include "server/server_config.h"

namespace lanternix::app {

// The device's settings and the host's, as one record.
struct Settings {
  server::ServerConfig config;
  HostSettings host;
};

// Which key of the store holds a value: the device's (kSettingsKey) or the host's (kHostKey).
enum class StoreKey { kDevice, kHost };

struct SettingRow {
  const char* name;  // the FIELD of --set, and the setting's label in --settings
  StoreKey key;
  const wchar_t* storeName;  // the value's name in its key
  const wchar_t* failure;    // the message when the value cannot be written
  // The device's values are read and written in this order (a failed write stops there);
  // the host's in the table's order.
  int storeOrder;
  // The form's control (an edit, a list or the check box), 0 for a value the form does not
  // show; an edit's character limit, which Save reads up to.
  int control;
  std::size_t limit;
  // The values --set takes, spelt as the form spells them (the form's list holds them in this
  // order); empty for text, a number or a folder.
  std::vector<const char*> choices;
  // A number's range for --set; max 0: no number.
  std::int32_t min;
  std::int32_t max;

  StoredBytes (*store)(const SettingRow&, const Settings&);
  void (*load)(const SettingRow&, Settings&, const StoredBytes&);
  // Shows the value in the form; reads it back as Save does. Null when the form has no such
  // control, or (read) when Save leaves the value alone.
  void (*fill)(const SettingRow&, const Settings&, platform::Dialog&);
  void (*read)(const SettingRow&, platform::Dialog&, Settings&);
  // Takes a checked --set value that is not typed into the form (log and the host's values).
  void (*assign)(const SettingRow&, Settings&, const std::string&);
  // The value in --settings' words; defaultFiles names the folder used when files is empty.
  std::string (*describe)(const SettingRow&, const Settings&, const std::string& defaultFiles);
  // A host value: the text it is kept in.
  std::string HostSettings::*hostText = nullptr;
  // How --help names the values, where the choices or the range do not say enough.
  const char* what = nullptr;

  bool IsNumber() const { return max != 0; }
  // Typed into one of the form's edits.
  bool IsTyped() const { return control != 0 && choices.empty(); }
};

std::span<const SettingRow> SettingRows();
// The row of that --set name; null for any other.
const SettingRow* FindSetting(std::string_view name);
// The rows of one key, in the order its values are read and written.
std::vector<const SettingRow*> StoredRows(StoreKey key);

}  // namespace lanternix::app
