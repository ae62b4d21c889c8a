#include "platform/keys/us_layout.h"

namespace lanternix::platform {

namespace {

struct Punctuation {
  std::uint8_t virtualKey;
  char plain;
  char shifted;
};

constexpr Punctuation kPunctuation[] = {
    {0xBA, ';', ':'}, {0xBB, '=', '+'}, {0xBC, ',', '<'}, {0xBD, '-', '_'},
    {0xBE, '.', '>'}, {0xBF, '/', '?'}, {0xC0, '`', '~'}, {0xDB, '[', '{'},
    {0xDC, '\\', '|'}, {0xDD, ']', '}'}, {0xDE, '\'', '"'},
    // The keypad's operators, whatever Shift says.
    {0x6A, '*', '*'}, {0x6B, '+', '+'}, {0x6D, '-', '-'}, {0x6E, '.', '.'}, {0x6F, '/', '/'},
};

constexpr char kShiftedDigits[] = ")!@#$%^&*(";

}  // namespace

char32_t UsLayoutCharacter(std::uint8_t virtualKey, bool shift, bool capsLock) {
  if (virtualKey == 0x20) return U' ';
  if (virtualKey >= 0x30 && virtualKey <= 0x39) {
    return shift ? static_cast<char32_t>(kShiftedDigits[virtualKey - 0x30]) : virtualKey;
  }
  if (virtualKey >= 0x41 && virtualKey <= 0x5A) {
    return shift != capsLock ? virtualKey : virtualKey - 0x41 + U'a';
  }
  if (virtualKey >= 0x60 && virtualKey <= 0x69) return virtualKey - 0x60 + U'0';
  for (const Punctuation& p : kPunctuation) {
    if (p.virtualKey == virtualKey) return static_cast<char32_t>(shift ? p.shifted : p.plain);
  }
  return 0;
}

}  // namespace lanternix::platform
