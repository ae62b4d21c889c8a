// Conversions between wide texts, ISO 8859-1 bytes and UTF-8.
#include "platform/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace lanternix {
namespace {

using platform::NarrowLatin1;
using platform::Utf8FromWide;
using platform::WideFromUtf8;
using platform::WidenLatin1;

TEST(Text, Latin1IsOneByteACharacterAndOtherCharactersBecomeAQuestionMark) {
  EXPECT_EQ(WidenLatin1(std::string_view("A\0\xe9\xff", 4)), std::wstring(L"A\0\u00e9\u00ff", 4));
  EXPECT_EQ(NarrowLatin1(L"A\u00e9\u00ff\u0100\u20ac\U0001F600"), "A\xe9\xff???");
}

TEST(Text, Utf8RoundTripsEveryLengthOfSequence) {
  const struct {
    std::wstring wide;
    std::string utf8;
  } cases[] = {
      {L"", ""},
      {std::wstring(L"a\0b", 3), std::string("a\0b", 3)},
      {L"\u007f\u0080", "\x7f\xc2\x80"},
      {L"\u07ff\u0800", "\xdf\xbf\xe0\xa0\x80"},
      {L"Ger\u00e4t \u20ac", "Ger\xc3\xa4t \xe2\x82\xac"},
      {L"\ud7ff\ue000\uffff", "\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf"},
      {L"\U00010000\U0001F600\U0010FFFF", "\xf0\x90\x80\x80\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(Utf8FromWide(c.wide), c.utf8);
    EXPECT_EQ(WideFromUtf8(c.utf8), c.wide);
  }
}

TEST(Text, WideCharactersThatAreNotUnicodeBecomeTheReplacementCharacter) {
  const auto unit = [](std::uint32_t code) { return static_cast<wchar_t>(code); };
  struct Case {
    std::wstring wide;
    std::string utf8;
  };
  // Surrogates that are not a high one followed by a low one, in any width of wchar_t.
  std::vector<Case> cases = {
      {{L'a', unit(0xDFFF), L'b'}, "a\xef\xbf\xbd" "b"},
      {{L'a', unit(0xD800), L'b'}, "a\xef\xbf\xbd" "b"},
      {{L'a', unit(0xDC00), unit(0xD800)}, "a\xef\xbf\xbd\xef\xbf\xbd"},
      {{L'a', unit(0xDBFF)}, "a\xef\xbf\xbd"},
  };
  if constexpr (sizeof(wchar_t) == 4) {
    // Where wide text is UTF-32 a surrogate pair is no character either, nor is a code
    // beyond U+10FFFF.
    cases.push_back({{L'a', unit(0xD800), unit(0xDFFF), unit(0x110000), L'b'},
                     "a\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" "b"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(Utf8FromWide(c.wide), c.utf8);
  }
}

TEST(Text, BytesThatAreNotUtf8AreRejected) {
  const char* const cases[] = {
      "\xc0\xaf",             // overlong '/'
      "\xc1\xbf",             // overlong 0x7F
      "\xe0\x9f\xbf",         // overlong 0x7FF
      "\xf0\x8f\xbf\xbf",     // overlong 0xFFFF
      "\xed\xa0\x80",         // surrogate D800
      "\xed\xbf\xbf",         // surrogate DFFF
      "\xf4\x90\x80\x80",     // beyond U+10FFFF
      "\xf8\x88\x80\x80\x80", // five-byte form
      "\xff",                 // never a lead byte
      "ab\xc3",               // truncated at the end
      "\xe2\x82",             // truncated at the end
      "\xe2\x82z",            // truncated before another character
      "\x80",                 // stray continuation
      "a\xbf" "b",            // stray continuation inside
  };
  for (const char* c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c)));
    EXPECT_EQ(WideFromUtf8(c), std::nullopt);
  }
}

}  // namespace
}  // namespace lanternix
