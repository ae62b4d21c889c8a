#pragma once
// A dialog resource of a module read back as its fields, to hold it against the template the
// program's forms are described by.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/win32/windows_api.h"

namespace lanternix::testing {

// A class, text or menu of a template: a name, or a number (an ordinal).
struct NameOrNumber {
  std::wstring name;
  int number = -1;  // -1 when it is a name (or nothing)
  bool operator==(const NameOrNumber&) const = default;
};
// For GoogleTest's failure messages.
void PrintTo(const NameOrNumber& value, std::ostream* out);

struct DialogItem {
  DWORD style = 0, exStyle = 0;
  int x = 0, y = 0, width = 0, height = 0;
  int id = 0;
  NameOrNumber windowClass, text;
};

struct DialogResource {
  DWORD style = 0, exStyle = 0;
  int x = 0, y = 0, width = 0, height = 0;
  std::wstring title;
  int pointSize = 0;
  std::wstring typeface;
  std::vector<DialogItem> items;
};

// The extended template (DIALOGEX) of that id; nullopt when there is none or it is cut short.
std::optional<DialogResource> ReadDialogResource(HMODULE module, int id);

}  // namespace lanternix::testing
