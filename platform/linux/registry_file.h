#pragma once
// The text of one key's file in the settings store, laid out as a Windows registry export so
// that a person can read it:
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_LOCAL_MACHINE\Software\Lanternix]
//   "ufreq"=hex(1):31,00,30,00,30,00,00,00
//
// One line per value, in the order the values were first written; the data are the value's
// exact bytes. The type number is hexadecimal, as in an export.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/registry.h"

namespace lanternix::platform {

struct RegistryEntry {
  std::wstring name;
  RegistryValue value;
};

struct RegistryFile {
  std::wstring keyPath;  // below HKEY_LOCAL_MACHINE
  std::vector<RegistryEntry> entries;
};

// UTF-8 text of the file.
std::string FormatRegistryFile(const RegistryFile& file);

// How many problems a parse lists; the rest are only counted, so that a large damaged file
// gives a short report.
inline constexpr std::size_t kListedProblems = 8;

struct ParsedRegistryFile {
  RegistryFile file;
  // What could not be read (one line per problem, the first kListedProblems); the entries
  // hold what could.
  std::vector<std::string> problems;
  std::size_t unlistedProblems = 0;
};
// Reads what it can; a text that is not such a file at all gives no entries and a problem.
ParsedRegistryFile ParseRegistryFile(std::string_view text);

}  // namespace lanternix::platform
