#pragma once
// Big-endian integers into and out of byte buffers, as RFB puts them on the wire.
#include <cstdint>

namespace lanternix::server {

inline void PutU16(std::uint8_t* out, std::uint32_t value) {
  out[0] = static_cast<std::uint8_t>(value >> 8);
  out[1] = static_cast<std::uint8_t>(value);
}

inline void PutU32(std::uint8_t* out, std::uint32_t value) {
  PutU16(out, value >> 16);
  PutU16(out + 2, value);
}

inline std::uint16_t GetU16(const std::uint8_t* in) {
  return static_cast<std::uint16_t>(in[0] << 8 | in[1]);
}

inline std::uint32_t GetU32(const std::uint8_t* in) {
  return std::uint32_t{in[0]} << 24 | std::uint32_t{in[1]} << 16 | std::uint32_t{in[2]} << 8 | in[3];
}

}  // namespace lanternix::server
