#include "base/text_encoding.h"

#include <gtest/gtest.h>

namespace velmoravad {
namespace {

TEST(TextEncoding, RoundTripsTextOutsideAscii) {
  // Latin, U+0800 (the first of three bytes), CJK and an emoji outside the
  // basic plane (a surrogate pair in UTF-16).
  const std::string utf8 = "Mikrofon \xC3\xBC \xE0\xA0\x80 \xE9\x9F\xB3 \xF0\x9F\x8E\xA4";
  const std::wstring wide = Utf8ToWide(utf8);
  EXPECT_EQ(wide.size(), sizeof(wchar_t) == 2 ? 17u : 16u);
  EXPECT_EQ(WideToUtf8(wide), utf8);
}

TEST(TextEncoding, ReplacesMalformedInputInsteadOfDroppingIt) {
  EXPECT_EQ(Utf8ToWide("a\xFF"
                       "b"),
            L"a\xFFFD"
            L"b");
  EXPECT_EQ(Utf8ToWide("a\xE2\x82"), L"a\xFFFD");
  // An overlong encoding of NUL: neither byte can begin a character.
  EXPECT_EQ(Utf8ToWide("\xC0\x80"), L"\xFFFD\xFFFD");
  // Overlong in three bytes, and an encoded surrogate: no character, only
  // replacements (how many, Windows and Wine count differently).
  for (const char* malformed : {"\xE0\x80\x80", "\xED\xA0\x80"}) {
    const std::wstring replaced = Utf8ToWide(malformed);
    EXPECT_GE(replaced.size(), 2u) << malformed;
    EXPECT_EQ(replaced.find_first_not_of(L'\xFFFD'), std::wstring::npos) << malformed;
  }
  // The edges of two and three bytes, each one character.
  EXPECT_EQ(Utf8ToWide("\xDF\xBF\xE0\xA0\x80"), L"\x07FF\x0800");
  std::wstring loneSurrogate = L"x";
  loneSurrogate += static_cast<wchar_t>(0xD800);
  EXPECT_EQ(WideToUtf8(loneSurrogate), "x\xEF\xBF\xBD");
}

}  // namespace
}  // namespace velmoravad
