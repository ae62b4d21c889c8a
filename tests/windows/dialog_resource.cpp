/*
 * Reads a dialog's extended template (DIALOGEX) out of a module's resources, field by field.
 * TemplateReader walks the locked resource bytes with one cursor. Each read copies a value and
 * advances the cursor; a read that would pass the end marks the reader failed and returns zero
 * instead. ReadDialogResource can therefore read the header and each item in template order, stop
 * the item loop on failure, and reject the whole result once at the end. Either decodes the fields
 * that may hold a name or an ordinal, and PrintTo formats those for GoogleTest messages.
 */
#include "dialog_resource.h"

#include <cstring>

namespace lanternix::testing {

namespace {

// Reads the template's words in order, each within its size; failed once it runs past it.
class TemplateReader {
 public:
  TemplateReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool failed() const { return failed_; }

  template <typename T>
  T Next() {
    T value{};
    // A failed read leaves the value zero and the cursor where it was, so every later read of that
    // size fails too.
    if (offset_ + sizeof value > size_) {
      failed_ = true;
      return value;
    }
    std::memcpy(&value, data_ + offset_, sizeof value);
    offset_ += sizeof value;
    return value;
  }
  std::wstring Text() {
    std::wstring text;
    // The terminating zero is consumed, so the cursor ends just past the string.
    for (wchar_t c = Next<wchar_t>(); c != L'\0' && !failed_; c = Next<wchar_t>()) text += c;
    return text;
  }
  NameOrNumber Either() {
    const std::uint16_t first = Next<std::uint16_t>();
    // A zero word means the field is absent: an empty name with number -1.
    if (first == 0) return {};
    if (first == 0xFFFF) return {L"", Next<std::uint16_t>()};
    // Any other first word is already the name's first character, so the cursor steps back and
    // Text reads the whole name.
    offset_ -= sizeof first;
    return {Text(), -1};
  }
  // Rounds the cursor up to a multiple of bytes. For example, 37 with 4 gives 40, and 40 stays 40.
  void AlignTo(std::size_t bytes) { offset_ = (offset_ + bytes - 1) / bytes * bytes; }
  // Skip is unchecked; running past the end shows up as a failure on the next read.
  void Skip(std::size_t bytes) { offset_ += bytes; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t offset_ = 0;
  bool failed_ = false;
};

}  // namespace

void PrintTo(const NameOrNumber& value, std::ostream* out) {
  if (value.number >= 0) {
    *out << "#" << value.number;
  } else {
    *out << '"' << std::string(value.name.begin(), value.name.end()) << '"';
  }
}

std::optional<DialogResource> ReadDialogResource(HMODULE module, int id) {
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(5));  // RT_DIALOG
  HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
  if (loaded == nullptr) return std::nullopt;
  TemplateReader reader(static_cast<const std::uint8_t*>(LockResource(loaded)),
                        SizeofResource(module, found));
  DialogResource dialog;
  // A DIALOGEX starts with version 1 and then 0xFFFF; anything else returns nullopt.
  if (reader.Next<std::uint16_t>() != 1 || reader.Next<std::uint16_t>() != 0xFFFF) {
    return std::nullopt;
  }
  reader.Next<DWORD>();  // help id
  dialog.exStyle = reader.Next<DWORD>();
  dialog.style = reader.Next<DWORD>();
  const int count = reader.Next<std::uint16_t>();
  dialog.x = reader.Next<std::int16_t>();
  dialog.y = reader.Next<std::int16_t>();
  dialog.width = reader.Next<std::int16_t>();
  dialog.height = reader.Next<std::int16_t>();
  reader.Either();  // menu
  reader.Either();  // class
  dialog.title = reader.Text();
  // The font fields are present only when the style asks for a font.
  if (dialog.style & (DS_SETFONT | DS_SHELLFONT)) {
    dialog.pointSize = reader.Next<std::uint16_t>();
    reader.Next<std::uint16_t>();  // weight
    reader.Next<std::uint16_t>();  // italic, character set
    dialog.typeface = reader.Text();
  }
  for (int i = 0; i < count && !reader.failed(); ++i) {
    // Each item starts on a DWORD boundary.
    reader.AlignTo(sizeof(DWORD));
    DialogItem item;
    reader.Next<DWORD>();  // help id
    item.exStyle = reader.Next<DWORD>();
    item.style = reader.Next<DWORD>();
    item.x = reader.Next<std::int16_t>();
    item.y = reader.Next<std::int16_t>();
    item.width = reader.Next<std::int16_t>();
    item.height = reader.Next<std::int16_t>();
    item.id = reader.Next<std::int32_t>();
    item.windowClass = reader.Either();
    item.text = reader.Either();
    // The creation-data word is a byte count, and those bytes are skipped.
    reader.Skip(reader.Next<std::uint16_t>());  // creation data
    dialog.items.push_back(item);
  }
  // One read past the end anywhere makes the whole template nullopt.
  if (reader.failed()) return std::nullopt;
  return dialog;
}

}  // namespace lanternix::testing
