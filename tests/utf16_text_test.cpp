// UTF-16 names as UTF-8: the conversion and the one counter of UTF-16 units,
// on well-formed and malformed text.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "base/utf16_text.h"

TEST(Utf16Units, WellFormedAndMalformedText) {
  const std::pair<std::string, size_t> cases[] = {
      {"", 0},
      {"D:\\", 3},
      {"\xC3\xA9", 1},                      // é
      {"\xE2\x82\xAC", 1},                  // €
      {"\xF0\x9F\x98\x80", 2},              // beyond U+FFFF: a surrogate pair
      {"a\xF0\x9F\x98\x80z", 4},
      // Each byte of a malformed sequence counts one unit.
      {"\xFF", 1},                          // never starts a character
      {"\xF8\x88\x80\x80\x80", 5},          // five-byte forms do not exist
      {"\xC3", 1},                          // lead byte at the end
      {"\xE2\x82", 2},                      // three-byte lead with one continuation
      {"\xF0\x9F\x98", 3},                  // four-byte lead cut short
      {"\x80", 1},                          // stray continuation byte
      {"\x80\x80\x80", 3},
      {"\xC3" "A", 2},                      // lead byte followed by ASCII
      {"\xE2\x82" "A\xC3\xA9", 4},
  };
  for (const auto& [text, units] : cases) EXPECT_EQ(Utf16Units(text), units) << text;
}

TEST(Utf16Units, CountsWhatTheConversionMakes) {
  const std::u16string names[] = {
      u"",
      u"report.doc",
      u"\u00e9t\u00e9",
      u"\U0001F600 smile",
      u"lone \xD800 high",     // a lone surrogate becomes U+FFFD: one unit
      u"lone \xDC00 low",
      u"\xDBFF\xDFFF",          // the last pair
  };
  for (const std::u16string& name : names) EXPECT_EQ(Utf16Units(Utf16ToUtf8(name)), name.size());
}
