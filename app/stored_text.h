#pragma once
// How settings are kept as the bytes of a store value.
#include <cstdint>
#include <string>
#include <vector>

namespace lanternix::app {

using StoredBytes = std::vector<std::uint8_t>;

// The value in decimal as 16-bit little-endian characters and one zero character
// (100 -> 31 00 30 00 30 00 00 00).
StoredBytes WideDecimal(std::int32_t value);
// The characters up to the first zero character.
std::wstring WideText(const StoredBytes& bytes);
// The characters one byte each and one zero byte ("RUv5000" -> 52 55 76 35 30 30 30 00).
StoredBytes EightBitText(const std::string& text);
// The bytes up to the first zero byte, unchanged.
std::string EightBitString(const StoredBytes& bytes);

}  // namespace lanternix::app
