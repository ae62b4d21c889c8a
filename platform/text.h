#pragma once
// Conversions between the program's wide texts, its 8-bit texts and UTF-8.
#include <optional>
#include <string>
#include <string_view>

namespace lanternix::platform {

// Each byte as the character of that code (ISO 8859-1).
std::wstring WidenLatin1(std::string_view text);
// Each character as its ISO 8859-1 byte; characters with no such byte become '?'.
std::string NarrowLatin1(std::wstring_view text);
// Characters that are not Unicode scalar values become U+FFFD.
std::string Utf8FromWide(std::wstring_view text);
// Nothing when the bytes are not UTF-8.
std::optional<std::wstring> WideFromUtf8(std::string_view text);
// The value of a hexadecimal digit of either case; -1 for any other character.
int HexDigit(char c);

}  // namespace lanternix::platform
