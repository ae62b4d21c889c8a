/*
 * Defines the single table of setting rows and the lookups over it. Each row carries function
 * pointers that move its value between the in-memory Settings record, the store's bytes, the
 * settings form and the --settings text. Device rows reach ServerConfig fields through their own
 * lambdas; host rows share one set of helpers that reach a HostSettings string through the row's
 * member pointer. Numbers go to the store as decimal text through WideDecimal and come back
 * through ParseDecimal, and 8-bit text is stored as it is. StoredRows orders one key's rows by
 * storeOrder, stably, so the host rows, all 0, keep the table's order.
 */
#include "app/settings_table.h"

#include <algorithm>

#include "app/configuration.h"
#include "app/settings_template.h"
#include "platform/text.h"
#include "platform/trace_log.h"
#include "server/file_transfer_dialect.h"

namespace lanternix::app {

namespace {

using platform::Dialog;
using server::ServerConfig;
using Bytes = StoredBytes;

// The highest display whose port exists.
constexpr std::int32_t kMaxDisplay = 0xFFFF - server::kBasePort;
// Updates more often than this only burn the processor; less often than this the screen
// looks frozen.
constexpr std::int32_t kMinFreq = 10;
// Together with kMinFreq this is the freq row's range, in milliseconds as its describe shows.
constexpr std::int32_t kMaxFreq = 60000;
// Each viewer holds a thread and a socket.
constexpr std::int32_t kMaxViewers = 10000;

// The 8-bit text as the terminal's UTF-8, with control characters shown as '?' so that a
// damaged store cannot steer the terminal.
std::string TerminalText(const std::string& eightBit) {
  // Widening Latin-1 maps each byte to the code point of the same value, so bytes 0x80 to 0x9F
  // become the C1 controls checked below.
  std::wstring text = platform::WidenLatin1(eightBit);
  for (wchar_t& c : text) {
    // C0 controls, DEL and C1 controls become '?': an ESC byte (0x1B) prints as '?', while 0xE9
    // stays a letter and becomes two UTF-8 bytes.
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) c = L'?';
  }
  return platform::Utf8FromWide(text);
}

// The row's choice that a stored number stands for (numbers[i] for choices[i]), or the
// number itself when it is none of them.
std::string ChoiceName(const SettingRow& row, std::int32_t value,
                       std::initializer_list<std::int32_t> numbers) {
  // Stops at the shorter of the two lists. For encoding, a value equal to kEncodingRaw prints
  // "Raw", and a value matching neither prints as its digits, such as "7".
  for (std::size_t i = 0; i < numbers.size() && i < row.choices.size(); ++i) {
    if (value == numbers.begin()[i]) return row.choices[i];
  }
  return std::to_string(value);
}

void AddChoices(const SettingRow& row, Dialog& form) {
  // Added in the table's order, so list index i is choices[i]; the index constants below rely on
  // this.
  for (const char* choice : row.choices) form.AddString(row.control, platform::WidenLatin1(choice));
}

std::int32_t ReadNumber(const SettingRow& row, Dialog& form) {
  // Reads at most the row's character limit before parsing.
  return ParseDecimal(form.GetText(row.control, row.limit));
}

std::string ReadEightBit(const SettingRow& row, Dialog& form) {
  // The edit's wide text is narrowed back to the 8-bit form the store keeps.
  return platform::NarrowLatin1(form.GetText(row.control, row.limit));
}

// One overload turns a number into stored bytes, and the other turns stored bytes back into a
// number.
Bytes Decimal(std::int32_t value) { return WideDecimal(value); }
std::int32_t Decimal(const Bytes& bytes) { return ParseDecimal(WideText(bytes)); }

// Positions in the encoding and security lists, matching the order of those rows' choices.
constexpr int kHextileIndex = 0;
constexpr int kRawIndex = 1;
constexpr int kNoneIndex = 0;
constexpr int kPwdIndex = 1;

// A host value is 8-bit text in the store, taken by --set as it is given.
Bytes StoreHostText(const SettingRow& row, const Settings& s) { return EightBitText(s.host.*row.hostText); }
// The host helpers work for any row whose hostText points at a HostSettings string; rows without
// one must not use them.
void LoadHostText(const SettingRow& row, Settings& s, const Bytes& b) {
  s.host.*row.hostText = EightBitString(b);
}
void AssignHostText(const SettingRow& row, Settings& s, const std::string& value) {
  s.host.*row.hostText = value;
}
std::string DescribeHostText(const SettingRow& row, const Settings& s, const std::string&) {
  return TerminalText(s.host.*row.hostText);
}

// The order here is the --settings order; device rows come first because DescribeSettings puts
// every row after the first host row under the Host heading.
const SettingRow kRows[] = {
    {.name = "name", .key = StoreKey::kDevice, .storeName = L"sname",
     .failure = L"Could not set sName value", .storeOrder = 1, .control = kIdName,
     .limit = kNameChars, .choices = {}, .min = 0, .max = 0,
     .store = [](const SettingRow&, const Settings& s) { return EightBitText(s.config.name); },
     .load = [](const SettingRow&, Settings& s, const Bytes& b) { s.config.name = EightBitString(b); },
     .fill = [](const SettingRow& row, const Settings& s, Dialog& form) {
       // The name is kept as 8-bit text and widened byte for byte for the edit.
       form.SetText(row.control, platform::WidenLatin1(s.config.name));
     },
     .read = [](const SettingRow& row, Dialog& form, Settings& s) {
       s.config.name = ReadEightBit(row, form);
     },
     .assign = nullptr,
     .describe = [](const SettingRow&, const Settings& s, const std::string&) { return TerminalText(s.config.name); }},

    {.name = "display", .key = StoreKey::kDevice, .storeName = L"port",
     .failure = L"Could not set port value", .storeOrder = 2, .control = kIdDisplay,
     .limit = kDisplayChars, .choices = {}, .min = 0, .max = kMaxDisplay,
     .store = [](const SettingRow&, const Settings& s) { return Decimal(s.config.display); },
     .load = [](const SettingRow&, Settings& s, const Bytes& b) { s.config.display = Decimal(b); },
     .fill = [](const SettingRow& row, const Settings& s, Dialog& form) {
       form.SetText(row.control, std::to_wstring(s.config.display));
     },
     .read = [](const SettingRow& row, Dialog& form, Settings& s) {
       s.config.display = ReadNumber(row, form);
     },
     .assign = nullptr,
     .describe = [](const SettingRow&, const Settings& s, const std::string&) {
       // Shows the display number together with the TCP port that PortOfDisplay maps it to.
       return std::to_string(s.config.display) + " (TCP port " +
              std::to_string(server::PortOfDisplay(s.config.display)) + ")";
     }},

    {.name = "freq", .key = StoreKey::kDevice, .storeName = L"ufreq",
     .failure = L"Could not set uFreq value", .storeOrder = 0, .control = kIdFreq,
     .limit = kFreqChars, .choices = {}, .min = kMinFreq, .max = kMaxFreq,
     .store = [](const SettingRow&, const Settings& s) { return Decimal(s.config.ufreq); },
     .load = [](const SettingRow&, Settings& s, const Bytes& b) { s.config.ufreq = Decimal(b); },
     .fill = [](const SettingRow& row, const Settings& s, Dialog& form) {
       form.SetText(row.control, std::to_wstring(s.config.ufreq));
     },
     .read = [](const SettingRow& row, Dialog& form, Settings& s) {
       s.config.ufreq = ReadNumber(row, form);
     },
     .assign = nullptr,
     .describe = [](const SettingRow&, const Settings& s, const std::string&) {
       return std::to_string(s.config.ufreq) + " ms";
     }},

    {.name = "encoding", .key = StoreKey::kDevice, .storeName = L"encoding",
     .failure = L"Could not set encoding value", .storeOrder = 4, .control = kIdEncoding,
     .limit = 0, .choices = {"Hextile", "Raw"}, .min = 0, .max = 0,
     .store = [](const SettingRow&, const Settings& s) { return Decimal(s.config.encoding); },
     .load = [](const SettingRow&, Settings& s, const Bytes& b) { s.config.encoding = Decimal(b); },
     .fill = [](const SettingRow& row, const Settings& s, Dialog& form) {
       // The list is filled before the selection is set, so the index refers to the entries just
       // added.
       AddChoices(row, form);
       // A stored value that is neither encoding leaves the list without a selection.
       form.SetSelection(row.control, s.config.encoding == encoding::kEncodingHextile ? kHextileIndex
                                      : s.config.encoding == encoding::kEncodingRaw   ? kRawIndex
                                                                                    : platform::kNoSelection);
     },
     .read = [](const SettingRow& row, Dialog& form, Settings& s) {
       // Any selection other than Hextile, none included, saves as Raw.
       s.config.encoding = form.GetSelection(row.control) == kHextileIndex ? encoding::kEncodingHextile
                                                                           : encoding::kEncodingRaw;
     },
     .assign = nullptr,
     .describe = [](const SettingRow& row, const Settings& s, const std::string&) {
       return ChoiceName(row, s.config.encoding, {encoding::kEncodingHextile, encoding::kEncodingRaw});
     }},

    {.name = "security", .key = StoreKey::kDevice, .storeName = L"security",
     .failure = L"Could not set security value", .storeOrder = 3, .control = kIdSecurity,
     .limit = 0, .choices = {"None", "Pwd"}, .min = 0, .max = 0,
     .store = [](const SettingRow&, const Settings& s) { return Decimal(s.config.security); },
     .load = [](const SettingRow&, Settings& s, const Bytes& b) { s.config.security = Decimal(b); },
     .fill = [](const SettingRow& row, const Settings& s, Dialog& form) {
       AddChoices(row, form);
       // Anything but None shows as Pwd: the form never offers less protection than stored.
       form.SetSelection(row.control,
                         s.config.security == server::kSecurityNone ? kNoneIndex : kPwdIndex);
     },
     .read = [](const SettingRow& row, Dialog& form, Settings& s) {
       // Stores the selected index plus one: None (0) becomes 1 and Pwd (1) becomes 2.
       s.config.security = form.GetSelection(row.control) + 1;
     },
     .assign = nullptr,
     .describe = [](const SettingRow& row, const Settings& s, const std::string&) {
       return ChoiceName(row, s.config.security, {server::kSecurityNone, server::kSecurityVncAuth});
     }},

    {.name = "pwd", .key = StoreKey::kDevice, .storeName = L"password",
     .failure = L"Could not set password value", .storeOrder = 5, .control = kIdPassword,
     .limit = kPasswordChars, .choices = {}, .min = 0, .max = 0,
     .store = [](const SettingRow&, const Settings& s) { return EightBitText(s.config.password); },
     .load = [](const SettingRow&, Settings& s, const Bytes& b) { s.config.password = EightBitString(b); },
     .fill = [](const SettingRow& row, const Settings& s, Dialog& form) {
       form.SetText(row.control, platform::WidenLatin1(s.config.password));
     },
     .read = [](const SettingRow& row, Dialog& form, Settings& s) {
       s.config.password = ReadEightBit(row, form);
     },
     .assign = nullptr,
     .describe = [](const SettingRow&, const Settings& s, const std::string&) {
       // Tells only whether a password is set, never the password.
       return std::string(s.config.password.empty() ? "(empty)" : "(set)");
     }},

    // The form's check box follows the trace; Save leaves the stored switch alone. "1" on,
    // "0" off; anything stored above 0 reads as on.
    {.name = "log", .key = StoreKey::kDevice, .storeName = L"log",
     .failure = L"Could not set log value", .storeOrder = 6, .control = kIdLog, .limit = 0,
     .choices = {"on", "off"}, .min = 0, .max = 0,
     .store = [](const SettingRow&, const Settings& s) { return Decimal(s.config.log ? 1 : 0); },
     .load = [](const SettingRow&, Settings& s, const Bytes& b) { s.config.log = Decimal(b) > 0; },
     .fill = [](const SettingRow& row, const Settings& s, Dialog& form) {
       // Only ever checks the box; nothing here clears it.
       if (s.config.log) form.SetCheck(row.control, true);
     },
     .read = nullptr,
     .assign = [](const SettingRow&, Settings& s, const std::string& v) { s.config.log = v == "on"; },
     .describe = [](const SettingRow&, const Settings& s, const std::string&) {
       // When on, also names the trace file.
       return s.config.log ? std::string("on (") + platform::kTraceFileName + ")" : "off";
     }},

    {.name = "device", .key = StoreKey::kHost, .storeName = L"device",
     .failure = L"Could not set device value", .storeOrder = 0, .control = 0, .limit = 0,
     .choices = {"auto", "fbdev", "x11", "virtual"}, .min = 0, .max = 0,
     .store = StoreHostText, .load = LoadHostText, .fill = nullptr, .read = nullptr,
     .assign = AssignHostText,
     .describe = DescribeHostText, .hostText = &HostSettings::device},

    // The folder of the device's files: absolute, so it does not depend on where we start.
    {.name = "files", .key = StoreKey::kHost, .storeName = L"files",
     .failure = L"Could not set files value", .storeOrder = 0, .control = 0, .limit = 0,
     .choices = {}, .min = 0, .max = 0,
     .store = StoreHostText, .load = LoadHostText, .fill = nullptr, .read = nullptr,
     .assign = AssignHostText,
     .describe = [](const SettingRow&, const Settings& s, const std::string& defaultFiles) {
       // An empty value shows the default folder, marked as such.
       return s.host.files.empty() ? defaultFiles + " (default)" : TerminalText(s.host.files);
     },
     .hostText = &HostSettings::files},

    {.name = "ftdialect", .key = StoreKey::kHost, .storeName = L"ftdialect",
     .failure = L"Could not set ftdialect value", .storeOrder = 0, .control = 0, .limit = 0,
     .choices = {server::kDeviceDialect.name.data(), server::kJavaDialect.name.data()},
     .min = 0, .max = 0,
     .store = StoreHostText, .load = LoadHostText, .fill = nullptr, .read = nullptr,
     .assign = AssignHostText,
     .describe = DescribeHostText, .hostText = &HostSettings::ftDialect},

    {.name = "maxviewers", .key = StoreKey::kHost, .storeName = L"maxviewers",
     .failure = L"Could not set maxviewers value", .storeOrder = 0, .control = 0, .limit = 0,
     .choices = {}, .min = 1, .max = kMaxViewers,
     .store = StoreHostText, .load = LoadHostText, .fill = nullptr, .read = nullptr,
     .assign = AssignHostText,
     .describe = DescribeHostText, .hostText = &HostSettings::maxViewers},

    {.name = "httpport", .key = StoreKey::kHost, .storeName = L"httpport",
     .failure = L"Could not set httpport value", .storeOrder = 0, .control = 0, .limit = 0,
     .choices = {}, .min = 0, .max = 0xFFFF,
     .store = StoreHostText, .load = LoadHostText, .fill = nullptr, .read = nullptr,
     .assign = AssignHostText,
     .describe = [](const SettingRow&, const Settings& s, const std::string&) {
       // WebPort gives the port browsers are actually served on, whether set or derived; 0 means
       // none.
       const int port = WebPort(s.host, s.config.display);
       // The note marks a port worked out from the display rather than stored.
       return (port == 0 ? std::string("0 (no browsers)") : std::to_string(port)) +
              (s.host.httpPort.empty() ? " (5800 + display)" : "");
     },
     .hostText = &HostSettings::httpPort,
     .what = "a port for browsers, 0 for none (5800 + display when not set)"},

    {.name = "tlscert", .key = StoreKey::kHost, .storeName = L"tlscert",
     .failure = L"Could not set tlscert value", .storeOrder = 0, .control = 0, .limit = 0,
     .choices = {}, .min = 0, .max = 0,
     .store = StoreHostText, .load = LoadHostText, .fill = nullptr, .read = nullptr,
     .assign = AssignHostText,
     .describe = [](const SettingRow&, const Settings& s, const std::string&) {
       // Without a certificate the browsers' port serves plain http.
       return s.host.tlsCert.empty() ? std::string("(none: plain http)") : TerminalText(s.host.tlsCert);
     },
     .hostText = &HostSettings::tlsCert,
     .what = "an absolute PEM file, or empty: https on the browsers' port"},

    {.name = "tlskey", .key = StoreKey::kHost, .storeName = L"tlskey",
     .failure = L"Could not set tlskey value", .storeOrder = 0, .control = 0, .limit = 0,
     .choices = {}, .min = 0, .max = 0,
     .store = StoreHostText, .load = LoadHostText, .fill = nullptr, .read = nullptr,
     .assign = AssignHostText,
     .describe = [](const SettingRow&, const Settings& s, const std::string&) {
       return s.host.tlsKey.empty() ? std::string("(none)") : TerminalText(s.host.tlsKey);
     },
     .hostText = &HostSettings::tlsKey,
     .what = "an absolute PEM file, or empty: the key of tlscert"},
};

}  // namespace

// A span over the static table, so it stays valid for the whole program.
std::span<const SettingRow> SettingRows() { return kRows; }

// A linear, exact and case-sensitive match against each row's name.
const SettingRow* FindSetting(std::string_view name) {
  for (const SettingRow& row : kRows) {
    if (name == row.name) return &row;
  }
  return nullptr;
}

std::vector<const SettingRow*> StoredRows(StoreKey key) {
  std::vector<const SettingRow*> rows;
  for (const SettingRow& row : kRows) {
    if (row.key == key) rows.push_back(&row);
  }
  // Device rows come out as freq 0, name 1, display 2, security 3, encoding 4, pwd 5, log 6; equal
  // orders keep the table's order.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const SettingRow* a, const SettingRow* b) { return a->storeOrder < b->storeOrder; });
  return rows;
}

}  // namespace lanternix::app
