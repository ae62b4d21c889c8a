/*
 * Converts between a RegistryFile and text laid out as a registry export. Formatting writes the
 * header, a blank line and one key line. It then writes one line per entry, with the type in hex
 * and the data as comma-separated two-digit hex bytes. Parsing drops a UTF-8 byte order mark,
 * splits lines, requires the header, then takes one key line and the value lines after it. Lines
 * that cannot be read become problems, of which only the first kListedProblems are kept as text.
 */
#include "platform/linux/registry_file.h"

#include <cstdio>

#include "platform/text.h"

namespace lanternix::platform {

namespace {

// Must match the first line exactly, after the byte order mark and a carriage return are removed.
constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view kRoot = "HKEY_LOCAL_MACHINE\\";

// Names are quoted with backslash and quote escaped, as an export writes them.
std::string QuoteName(std::wstring_view name) {
  std::string quoted = "\"";
  for (char c : Utf8FromWide(name)) {
    // For example, a"b becomes "a\"b".
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// Sets end just past the closing quote. A backslash takes the next character literally; text with
// no closing quote, or a name that is not valid UTF-8, gives nothing.
std::optional<std::wstring> UnquoteName(std::string_view text, std::size_t& end) {
  if (text.empty() || text[0] != '"') return std::nullopt;
  std::string name;
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      name += text[++i];
    } else if (text[i] == '"') {
      end = i + 1;
      return WideFromUtf8(name);
    } else {
      name += text[i];
    }
  }
  return std::nullopt;
}

std::optional<std::uint32_t> ParseType(std::string_view digits) {
  // At most 8 hex digits, so the value fits 32 bits: "1" gives 1 and "ffffffff" gives the largest
  // value.
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  std::uint32_t type = 0;
  for (char c : digits) {
    const int digit = HexDigit(c);
    if (digit < 0) return std::nullopt;
    type = type * 16 + static_cast<std::uint32_t>(digit);
  }
  return type;
}

// Empty text is valid and gives no bytes. For "31,00": at i=0 it reads 0x31 and finds a comma; at
// i=3 it reads 0x00 and stops at the end. "31," fails because 3+2 is past the end.
std::optional<std::vector<std::uint8_t>> ParseBytes(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  if (text.empty()) return bytes;
  for (std::size_t i = 0;; i += 3) {
    if (i + 2 > text.size()) return std::nullopt;
    const int high = HexDigit(text[i]);
    const int low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    if (i + 2 == text.size()) return bytes;
    if (text[i + 2] != ',') return std::nullopt;
  }
}

// "name"=hex(N):bytes
std::optional<RegistryEntry> ParseValueLine(std::string_view line) {
  std::size_t end = 0;
  std::optional<std::wstring> name = UnquoteName(line, end);
  if (!name) return std::nullopt;
  line.remove_prefix(end);
  constexpr std::string_view kHex = "=hex(";
  if (line.substr(0, kHex.size()) != kHex) return std::nullopt;
  line.remove_prefix(kHex.size());
  // The type digits lie between "=hex(" and the first "):"; the bytes follow it.
  const std::size_t close = line.find("):");
  if (close == std::string_view::npos) return std::nullopt;
  std::optional<std::uint32_t> type = ParseType(line.substr(0, close));
  std::optional<std::vector<std::uint8_t>> bytes = ParseBytes(line.substr(close + 2));
  if (!type || !bytes) return std::nullopt;
  return RegistryEntry{*name, RegistryValue{*type, std::move(*bytes)}};
}

void AddProblem(ParsedRegistryFile& parsed, std::string problem) {
  if (parsed.problems.size() < kListedProblems) {
    parsed.problems.push_back(std::move(problem));
  } else {
    ++parsed.unlistedProblems;
  }
}

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    // Removing a trailing carriage return lets text with CRLF line ends parse.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // Text ending in a newline adds no final empty line, because the loop stops once the text is
    // used up.
    if (newline == std::string_view::npos) break;
    text.remove_prefix(newline + 1);
  }
  return lines;
}

}  // namespace

std::string FormatRegistryFile(const RegistryFile& file) {
  std::string text = std::string(kHeader) + "\n\n[" + std::string(kRoot) +
                     Utf8FromWide(file.keyPath) + "]\n";
  for (const RegistryEntry& entry : file.entries) {
    char type[16];
    // Lowercase hex with no leading zeros, for example type 1 gives "1".
    std::snprintf(type, sizeof type, "%x", entry.value.type);
    text += QuoteName(entry.name) + "=hex(" + type + "):";
    for (std::size_t i = 0; i < entry.value.data.size(); ++i) {
      char byte[4];
      // The first byte has no comma in front of it, which is the layout ParseBytes expects.
      std::snprintf(byte, sizeof byte, i == 0 ? "%02x" : ",%02x", entry.value.data[i]);
      text += byte;
    }
    text += "\n";
  }
  return text;
}

ParsedRegistryFile ParseRegistryFile(std::string_view text) {
  ParsedRegistryFile parsed;
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(3);
  const std::vector<std::string_view> lines = Lines(text);
  if (lines.empty() || lines[0] != kHeader) {
    AddProblem(parsed,
               "not a settings file (its first line is not \"" + std::string(kHeader) + "\")");
    return parsed;
  }
  bool inKey = false;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (line.empty()) continue;
    // Numbers count from 1, including the header, so index i is line i+1.
    const std::string where = "line " + std::to_string(i + 1) + ": ";
    if (line.front() == '[') {
      // The key keeps its closing ']', which is removed when the path is cut out below.
      const std::string_view key = line.substr(1, line.size() - 1);
      // Only one key line is accepted; a second one is a problem.
      if (inKey || line.back() != ']' || key.substr(0, kRoot.size()) != kRoot) {
        AddProblem(parsed, where + "unexpected key line");
        continue;
      }
      std::optional<std::wstring> path =
          WideFromUtf8(key.substr(kRoot.size(), key.size() - kRoot.size() - 1));
      // A path that is not valid UTF-8 leaves keyPath empty, but the key still counts as read.
      if (path) parsed.file.keyPath = *path;
      inKey = true;
    } else if (std::optional<RegistryEntry> entry = ParseValueLine(line); entry && inKey) {
      parsed.file.entries.push_back(std::move(*entry));
    } else {
      AddProblem(parsed, where + "not a value");
    }
  }
  return parsed;
}

}  // namespace lanternix::platform
