/*
 * Converts settings to and from the bytes of a store value, either as 16-bit little-endian
 * characters or as one byte per character, each ended by a zero.
 */
#include "app/stored_text.h"

namespace lanternix::app {

StoredBytes WideDecimal(std::int32_t value) {
  StoredBytes bytes;
  for (char c : std::to_string(value)) {
    bytes.push_back(static_cast<std::uint8_t>(c));
    bytes.push_back(0);
  }
  // Adds the two zero bytes of the closing zero character: 7 gives 37 00 00 00.
  bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

std::wstring WideText(const StoredBytes& bytes) {
  std::wstring text;
  // An odd trailing byte is never read, and a value with no zero pair is read to its end.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto c = static_cast<wchar_t>(bytes[i] | (bytes[i + 1] << 8));
    if (c == 0) break;
    text += c;
  }
  return text;
}

StoredBytes EightBitText(const std::string& text) {
  StoredBytes bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

std::string EightBitString(const StoredBytes& bytes) {
  std::string text;
  for (std::uint8_t byte : bytes) {
    // Without a zero byte, every byte becomes text.
    if (byte == 0) break;
    text += static_cast<char>(byte);
  }
  return text;
}

}  // namespace lanternix::app
