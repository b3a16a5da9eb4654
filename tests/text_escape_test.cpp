// Control characters of names in the list outputs: the saved-list field
// escape, the terminal escape and JSON strings, with hostile bytes.
#include <gtest/gtest.h>

#include "listview/text_escape.h"

namespace {

// Reads a saved-list field back: \xHH is one byte, everything else itself.
std::string UnescapeListField(const std::string& field) {
  auto hex = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] == 'x' && isxdigit(field[i + 2]) &&
        isxdigit(field[i + 3])) {
      out += static_cast<char>(hex(field[i + 2]) * 16 + hex(field[i + 3]));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

// Whether a text holds a control character (C0, DEL, or C1 as UTF-8).
bool HasControl(const std::string& text, bool allowLayout) {
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (allowLayout && (c == '\n' || c == '\t')) continue;
    if (c < 0x20 || c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return true;
  }
  return false;
}

struct Case {
  std::string text;
  std::string listField;
  std::string terminal;
  std::string json;
};

const Case kCases[] = {
    {"plain.txt", "plain.txt", "plain.txt", "\"plain.txt\""},
    {"R\xC3\xA9sum\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x93\xB7", "R\xC3\xA9sum\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x93\xB7",
     "R\xC3\xA9sum\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x93\xB7",
     "\"R\xC3\xA9sum\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x93\xB7\""},
    {"a\r\nb.txt", "a\\x0d\\x0ab.txt", "a\\x0d\nb.txt", "\"a\\r\\nb.txt\""},
    {"tab\there", "tab\\x09here", "tab\there", "\"tab\\there\""},
    {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m", "\\x1b[31mred\\x1b[0m", "\"\\u001b[31mred\\u001b[0m\""},
    {std::string("nul\0bel\a", 8), "nul\\x00bel\\x07", "nul\\x00bel\\x07", "\"nul\\u0000bel\\u0007\""},
    {"bs\b ff\f del\x7F", "bs\\x08 ff\\x0c del\\x7f", "bs\\x08 ff\\x0c del\\x7f", "\"bs\\b ff\\f del\\u007f\""},
    // C1 controls (U+009B is a one-byte CSI for some terminals); U+00A0 is not one.
    {"csi\xC2\x9B" "2J nbsp\xC2\xA0", "csi\\xc2\\x9b2J nbsp\xC2\xA0", "csi\\xc2\\x9b2J nbsp\xC2\xA0",
     "\"csi\\u009b2J nbsp\xC2\xA0\""},
    // Bytes that are not UTF-8: a lone continuation, a cut sequence, an
    // overlong slash, a surrogate, a lead byte past U+10FFFF.
    {"a\x80z \xE2\x82 \xC0\xAF \xED\xA0\x80 \xF5", "a\\x80z \\xe2\\x82 \\xc0\\xaf \\xed\\xa0\\x80 \\xf5",
     "a\\x80z \\xe2\\x82 \\xc0\\xaf \\xed\\xa0\\x80 \\xf5", "\"a\\ufffdz \\ufffd\\ufffd \\ufffd\\ufffd \\ufffd\\ufffd\\ufffd \\ufffd\""},
    // Backslashes: path separators stay; one that would read as an escape is escaped itself.
    {"C:\\docs\\old\\", "C:\\docs\\old\\", "C:\\docs\\old\\", "\"C:\\\\docs\\\\old\\\\\""},
    {"C:\\x41\\xmas\\X41\\x4", "C:\\x5cx41\\xmas\\X41\\x4", "C:\\x41\\xmas\\X41\\x4",
     "\"C:\\\\x41\\\\xmas\\\\X41\\\\x4\""},
    {"quote\"", "quote\"", "quote\"", "\"quote\\\"\""},
    {"", "", "", "\"\""},
};

}  // namespace

TEST(TextEscape, ListFieldTerminalAndJson) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(EscapeListField(c.text), c.listField);
    EXPECT_EQ(EscapeForTerminal(c.text), c.terminal);
    EXPECT_EQ(JsonString(c.text), c.json);
  }
}

// What a list field holds is unambiguous: reading the escapes back gives the
// name, and the field itself holds no control character.
TEST(TextEscape, ListFieldReadsBackAndHoldsNoControl) {
  std::vector<std::string> texts;
  for (const Case& c : kCases) texts.push_back(c.text);
  std::string everyByte;
  for (int b = 0; b < 256; ++b) everyByte += static_cast<char>(b);
  texts.push_back(everyByte);
  texts.push_back("\\x5c\\\\x00x");
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const std::string field = EscapeListField(text);
    EXPECT_EQ(UnescapeListField(field), text);
    EXPECT_FALSE(HasControl(field, false));
    EXPECT_FALSE(HasControl(EscapeForTerminal(text), true));
    EXPECT_FALSE(HasControl(JsonString(text), false));
  }
}
