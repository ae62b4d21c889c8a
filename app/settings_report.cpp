#include "app/settings_report.h"

#include "app/configuration.h"
#include "platform/text.h"

namespace lanternix::app {

namespace {

std::string SecurityName(int security) {
  if (security == server::kSecurityNone) return "None";
  if (security == server::kSecurityVncAuth) return "Pwd";
  return std::to_string(security);
}

// The 8-bit name as the terminal's UTF-8, with control characters shown as '?' so that a
// damaged store cannot steer the terminal.
std::string TerminalText(const std::string& eightBit) {
  std::wstring text = platform::WidenLatin1(eightBit);
  for (wchar_t& c : text) {
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) c = L'?';
  }
  return platform::Utf8FromWide(text);
}

std::string EncodingName(int encoding) {
  if (encoding == server::kEncodingHextile) return "Hextile";
  if (encoding == server::kEncodingRaw) return "Raw";
  return std::to_string(encoding);
}

}  // namespace

std::string DescribeSettings(const server::ServerConfig& config, const HostSettings& host,
                             const platform::Registry& registry, const std::string& defaultFiles) {
  const std::string port = std::to_string(server::kBasePort + static_cast<long long>(config.display));
  std::string text = "Lanternix settings (" + registry.Location(kSettingsKey) + ")\n";
  text += "  name      " + TerminalText(config.name) + "\n";
  text += "  display   " + std::to_string(config.display) + " (TCP port " + port + ")\n";
  text += "  freq      " + std::to_string(config.ufreq) + " ms\n";
  text += "  encoding  " + EncodingName(config.encoding) + "\n";
  text += "  security  " + SecurityName(config.security) + "\n";
  text += std::string("  pwd       ") + (config.password.empty() ? "(empty)" : "(set)") + "\n";
  text += std::string("  log       ") + (config.log ? "on (lanternix2.txt)" : "off") + "\n";
  text += "Host (" + registry.Location(kHostKey) + ")\n";
  text += "  device    " + host.device + "\n";
  text += "  files     " + (host.files.empty() ? defaultFiles + " (default)" : host.files) + "\n";
  text += "  maxviewers " + host.maxViewers + "\n";
  return text;
}

}  // namespace lanternix::app
