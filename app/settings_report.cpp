/*
 * Builds the text for --settings: a heading naming where the device settings are kept, then one
 * indented line per table row in the table's order, with a Host heading naming the host key placed
 * once before the first host row. Each value's words come from its row's describe function, which
 * is given the default files folder.
 */
#include "app/settings_report.h"

#include <algorithm>

#include "app/configuration.h"
#include "app/settings_table.h"

namespace lanternix::app {

std::string DescribeSettings(const server::ServerConfig& config, const HostSettings& host,
                             const platform::Registry& registry, const std::string& defaultFiles) {
  const Settings settings{config, host};
  std::string text = "Lanternix settings (" + registry.Location(kSettingsKey) + ")\n";
  bool hostShown = false;
  for (const SettingRow& row : SettingRows()) {
    if (row.key == StoreKey::kHost && !hostShown) {
      text += "Host (" + registry.Location(kHostKey) + ")\n";
      hostShown = true;
    }
    std::string label = row.name;
    // Pads the label to at least 10 characters and always one space past the name: "pwd" gets
    // seven spaces, "maxviewers" gets one.
    label.resize(std::max<std::size_t>(10, label.size() + 1), ' ');
    text += "  " + label + row.describe(row, settings, defaultFiles) + "\n";
  }
  return text;
}

}  // namespace lanternix::app
